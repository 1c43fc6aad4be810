/*
 * Simulates a window thread's message loop on a virtual millisecond clock that moves only through
 * Sleep, Advance and the ticks they deliver. Posts and sends from any thread join one FIFO queue
 * under mutex_, and live_ tells other threads which handles still exist; windows_, timers_ and the
 * clock are used without the lock, so only from the thread that built the loop. A sender off that
 * thread blocks on a promise, answered with the handler's result, or with 0 when its entry is
 * destroyed undelivered.
 */
#include "platform/testing/virtual_message_loop.h"

#include <algorithm>
#include <future>

namespace vireo::platform {

// A sender from another thread waits on this until its message was handled,
// dropped, or the loop went away.
struct VirtualMessageLoop::Waiter {
  std::promise<std::intptr_t> result;
};

struct VirtualMessageLoop::Pending {
  WindowHandle window;
  Message message;
  std::shared_ptr<Waiter> waiter;  // null for posted messages
  Pending(WindowHandle w, Message m, std::shared_ptr<Waiter> wt)
      : window(w), message(std::move(m)), waiter(std::move(wt)) {}
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  // Any entry destroyed unanswered, because the queue was cleared or its window unregistered, lets
  // the blocked sender's get() return 0.
  ~Pending() {
    if (waiter) waiter->result.set_value(0);  // never delivered
  }
  // Resetting the waiter after answering keeps the destructor from setting the promise a second
  // time, which std::promise does not allow.
  void Answer(std::intptr_t value) {
    if (waiter) waiter->result.set_value(value);
    waiter.reset();
  }
};

WallTime VirtualMessageLoop::DefaultStart() {
  return WallTime(std::chrono::seconds(1767225600));  // 2026-01-01T00:00:00Z
}

VirtualMessageLoop::VirtualMessageLoop(WallTime start)
    : windowThread_(std::this_thread::get_id()), start_(start) {}

// Clearing live_ as well makes later posts return false and later sends return 0 at once.
VirtualMessageLoop::~VirtualMessageLoop() {
  std::lock_guard lock(mutex_);
  queue_.clear();  // releases waiting senders
  live_.clear();
}

// Only live_ is locked, since it is the one map that other threads read, in PostMessage and
// SendMessage.
WindowHandle VirtualMessageLoop::Register(MessageHandler handler) {
  const WindowHandle handle = nextHandle_++;
  windows_[handle] = std::make_shared<MessageHandler>(std::move(handler));
  std::lock_guard lock(mutex_);
  live_[handle] = true;
  return handle;
}

// Matching entries are moved out under the lock; their destructors, which wake senders, run only
// after it is released.
void VirtualMessageLoop::Unregister(WindowHandle window) {
  windows_.erase(window);
  timers_.KillAll(window);
  std::deque<std::unique_ptr<Pending>> dropped;
  {
    std::lock_guard lock(mutex_);
    live_.erase(window);
    for (auto it = queue_.begin(); it != queue_.end();) {
      if ((*it)->window == window) {
        dropped.push_back(std::move(*it));
        it = queue_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // `dropped` releases its senders here, outside the lock.
}

// The period counts from the current virtual time, so setting a running timer again restarts it.
void VirtualMessageLoop::SetTimer(WindowHandle window, unsigned id, Millis periodMs) {
  if (windows_.contains(window)) timers_.Set(window, id, periodMs, now_);
}

bool VirtualMessageLoop::KillTimer(WindowHandle window, unsigned id) {
  return timers_.Kill(window, id);
}

void VirtualMessageLoop::Sleep(Millis ms) {
  // The window thread is blocked: time passes, nothing is delivered. Timers
  // that fall due meanwhile fire once when the loop next runs.
  if (ms > 0) {
    now_ += ms;
    slept_ += ms;
  }
}

bool VirtualMessageLoop::PostMessage(WindowHandle window, Message message) {
  auto pending = std::make_unique<Pending>(window, std::move(message), nullptr);
  {
    std::lock_guard lock(mutex_);
    if (!live_.contains(window)) return false;
    queue_.push_back(std::move(pending));
  }
  posted_.notify_all();
  return true;
}

std::intptr_t VirtualMessageLoop::SendMessage(WindowHandle window, Message message) {
  // On the window thread a send skips the queue; queuing it there would deadlock, since only this
  // thread drains the queue.
  if (OnWindowThread()) return Dispatch(window, message);
  auto waiter = std::make_shared<Waiter>();
  auto result = waiter->result.get_future();
  {
    std::lock_guard lock(mutex_);
    if (!live_.contains(window)) return 0;
    queue_.push_back(std::make_unique<Pending>(window, std::move(message), waiter));
  }
  posted_.notify_all();
  return result.get();
}

bool VirtualMessageLoop::OnWindowThread() const {
  return std::this_thread::get_id() == windowThread_;
}

Millis VirtualMessageLoop::TickCount() const { return now_; }

WallTime VirtualMessageLoop::Now() const { return start_ + std::chrono::milliseconds(now_); }

std::intptr_t VirtualMessageLoop::Dispatch(WindowHandle window, Message& message) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return 0;
  auto handler = it->second;  // the handler may unregister its own window
  return (*handler)(message);
}

bool VirtualMessageLoop::DeliverOnePosted() {
  std::unique_ptr<Pending> pending;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return false;
    pending = std::move(queue_.front());
    queue_.pop_front();
  }
  pending->Answer(Dispatch(pending->window, pending->message));
  return true;
}

bool VirtualMessageLoop::DeliverOneTick(Millis limit) {
  const auto due = timers_.NextDue();
  // Comparing with max(limit, now_) lets a tick that fell due during a Sleep still fire: due 1000,
  // now_ 10000 after a 10 s sleep, and it is delivered at 10000 with the clock left there.
  if (!due || *due > std::max(limit, now_)) return false;
  now_ = std::max(now_, *due);
  const auto tick = timers_.TakeDue(now_);
  if (!tick) return false;
  Message message{WM_TIMER, tick->id, 0, {}};
  Dispatch(tick->window, message);
  return true;
}

void VirtualMessageLoop::RunPending() {
  // Posted messages always go before a due tick, and the limit now_ lets no virtual time pass.
  while (DeliverOnePosted() || DeliverOneTick(now_)) {
  }
}

void VirtualMessageLoop::Advance(Millis ms) {
  // A negative step counts as zero; from now_ 500, Advance(2100) delivers every tick due up to
  // 2600 and ends with the clock at 2600.
  const Millis target = now_ + std::max<Millis>(ms, 0);
  for (;;) {
    // Every queued message is delivered before each tick, including those the previous tick's
    // handler posted.
    while (DeliverOnePosted()) {
    }
    if (!DeliverOneTick(target)) break;
  }
  now_ = std::max(now_, target);
}

bool VirtualMessageLoop::PumpUntil(const std::function<bool()>& done,
                                   std::chrono::milliseconds realBound) {
  const auto deadline = std::chrono::steady_clock::now() + realBound;
  for (;;) {
    RunPending();
    if (done()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // `done` may turn true by another thread's work that posts nothing (a
    // sender storing its answer), so look again at least every few ms.
    std::unique_lock lock(mutex_);
    // The wait ends early as soon as something is queued.
    posted_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(5)),
                       [this] { return !queue_.empty(); });
  }
}

bool VirtualMessageLoop::AdvanceUntil(const std::function<bool()>& done, Millis maxMs,
                                      Millis stepMs) {
  const Millis end = now_ + maxMs;
  while (!done()) {
    if (now_ >= end) return false;
    // The last step is clipped to the end: maxMs 2500 with stepMs 1000 advances 1000, 1000, then
    // 500.
    Advance(std::min(stepMs, end - now_));
    // Give real threads a moment to answer what the step set off.
    PumpUntil(done, std::chrono::milliseconds(1));
  }
  return true;
}

bool VirtualMessageLoop::IsTimerRunning(WindowHandle window, unsigned id) const {
  return timers_.IsRunning(window, id);
}

std::size_t VirtualMessageLoop::QueuedCount() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace vireo::platform
