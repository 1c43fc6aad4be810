/*
 * Runs window message handlers on the thread that built the loop, and carries posted and sent
 * messages from any thread to them as Qt events for one Receiver object, which calls Dispatch. A
 * send from another thread blocks on a QtMessageWaiter's promise. That waiter is answered once: by
 * the handler's result, by the event's destructor, or with 0 by Unregister or the loop's
 * destructor. Window timers live in a TimerTable; the single-shot wake_ timer runs PostDueTicks,
 * which posts each due tick and rearms for the next due time. live_ and waiting_ are shared with
 * other threads under mutex_, while windows_, timers_ and nextHandle_ are used without that lock.
 */
#include "platform/qt/qt_message_loop.h"

#include <QCoreApplication>
#include <QEvent>
#include <future>

namespace vireo::platform {
namespace {

// Each registerEventType call returns a distinct id, which is how Receiver::event tells message
// events from tick events.
const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kTickEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

// Answered once: by the handler, or with 0 when its window or loop goes first.
struct QtMessageWaiter {
  // The flag checked under the lock turns every later Answer into a no-op, so set_value never runs
  // a second time, which would throw std::future_error.
  void Answer(std::intptr_t value) {
    std::lock_guard lock(mu);
    if (answered) return;
    answered = true;
    result.set_value(value);
  }
  std::mutex mu;
  bool answered = false;
  std::promise<std::intptr_t> result;
};

namespace {

using Waiter = QtMessageWaiter;

class MessageEvent : public QEvent {
 public:
  MessageEvent(WindowHandle w, Message m, std::shared_ptr<Waiter> waiter)
      : QEvent(kMessageEvent), window(w), message(std::move(m)), waiter_(std::move(waiter)) {}
  // An event destroyed undelivered (its loop went away) releases its sender.
  ~MessageEvent() override { Answer(0); }
  // Resetting waiter_ after the first answer makes the destructor's Answer(0) do nothing once the
  // event was delivered; a posted message has no waiter at all.
  void Answer(std::intptr_t value) {
    if (waiter_) waiter_->Answer(value);
    waiter_.reset();
  }
  WindowHandle window;
  Message message;

 private:
  std::shared_ptr<Waiter> waiter_;
};

class TickEvent : public QEvent {
 public:
  TickEvent(WindowHandle w, unsigned timerId) : QEvent(kTickEvent), window(w), id(timerId) {}
  WindowHandle window;
  unsigned id;
};

}  // namespace

class QtMessageLoop::Receiver : public QObject {
 public:
  explicit Receiver(QtMessageLoop& loop) : loop_(loop) {}
  bool event(QEvent* e) override {
    if (e->type() == kMessageEvent) {
      auto* m = static_cast<MessageEvent*>(e);
      m->Answer(loop_.Dispatch(m->window, m->message));
      // Answered entries are dropped from waiting_ so the multimap does not grow, while other
      // unanswered senders to the same window stay.
      loop_.ForgetAnswered(m->window);
      return true;
    }
    if (e->type() == kTickEvent) {
      auto* t = static_cast<TickEvent*>(e);
      // A timer killed after its tick was queued gets no tick.
      if (loop_.timers_.IsRunning(t->window, t->id)) {
        // The timer id travels in the second field of the tick message.
        Message tick{WM_TIMER, t->id, 0, {}};
        loop_.Dispatch(t->window, tick);
      }
      return true;
    }
    return QObject::event(e);
  }

 private:
  QtMessageLoop& loop_;
};

// The constructing thread becomes the window thread that OnWindowThread compares against.
QtMessageLoop::QtMessageLoop()
    : windowThread_(std::this_thread::get_id()),
      epoch_(std::chrono::steady_clock::now()),
      receiver_(std::make_unique<Receiver>(*this)) {
  wake_.setSingleShot(true);
  wake_.setTimerType(Qt::PreciseTimer);
  // With receiver_ as the context object, the lambda runs on the receiver's thread.
  QObject::connect(&wake_, &QTimer::timeout, receiver_.get(), [this] { PostDueTicks(); });
}

QtMessageLoop::~QtMessageLoop() {
  {
    std::lock_guard lock(mutex_);
    // Emptying live_ first makes any later PostMessage return false and SendMessage return 0,
    // instead of queueing for a dying loop.
    live_.clear();
    for (auto& [window, waiter] : waiting_) waiter->Answer(0);
    waiting_.clear();
  }
  wake_.stop();
  // Undelivered events die with their receiver and release waiting senders.
  QCoreApplication::removePostedEvents(receiver_.get());
}

WindowHandle QtMessageLoop::Register(MessageHandler handler) {
  const WindowHandle handle = nextHandle_++;
  // The handler is held in a shared_ptr so Dispatch can keep its own copy alive while the map
  // entry is erased.
  windows_[handle] = std::make_shared<MessageHandler>(std::move(handler));
  // live_ gains the handle only after windows_ holds its handler, so no other thread can address a
  // window before it exists.
  std::lock_guard lock(mutex_);
  live_.insert(handle);
  return handle;
}

void QtMessageLoop::Unregister(WindowHandle window) {
  {
    // A sender waiting for this window is released now: the thread that
    // unregisters may go on to wait for that sender (joining its thread).
    std::lock_guard lock(mutex_);
    live_.erase(window);
    auto [first, last] = waiting_.equal_range(window);
    for (auto it = first; it != last; ++it) it->second->Answer(0);
    waiting_.erase(first, last);
  }
  windows_.erase(window);
  timers_.KillAll(window);
  // Killing the window's timers may change the next due time, so the wake timer is recomputed.
  Rearm();
}

void QtMessageLoop::SetTimer(WindowHandle window, unsigned id, Millis periodMs) {
  // A timer for an unregistered window is ignored.
  if (!windows_.contains(window)) return;
  timers_.Set(window, id, periodMs, TickCount());
  Rearm();
}

bool QtMessageLoop::KillTimer(WindowHandle window, unsigned id) {
  const bool wasRunning = timers_.Kill(window, id);
  Rearm();
  return wasRunning;
}

void QtMessageLoop::Sleep(Millis ms) {
  // A zero or negative duration returns at once.
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool QtMessageLoop::PostMessage(WindowHandle window, Message message) {
  std::lock_guard lock(mutex_);
  if (!live_.contains(window)) return false;
  // With no waiter, the handler's result is discarded.
  QCoreApplication::postEvent(receiver_.get(), new MessageEvent(window, std::move(message), {}));
  return true;
}

std::intptr_t QtMessageLoop::SendMessage(WindowHandle window, Message message) {
  // On the window thread, posting and then waiting would block the very thread that must process
  // the event, so the handler is called directly.
  if (OnWindowThread()) return Dispatch(window, message);
  auto waiter = std::make_shared<Waiter>();
  auto result = waiter->result.get_future();
  {
    // Checking live_ and adding the waiter under the same lock as Unregister means either
    // Unregister finds and answers this waiter, or this send sees the window gone and returns 0.
    std::lock_guard lock(mutex_);
    if (!live_.contains(window)) return 0;
    waiting_.emplace(window, waiter);
    QCoreApplication::postEvent(receiver_.get(),
                                new MessageEvent(window, std::move(message), waiter));
  }
  // Blocks until the handler answers, the event is destroyed undelivered, or the window or loop
  // releases the sender.
  return result.get();
}

std::size_t QtMessageLoop::WaitingSenders() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& [window, waiter] : waiting_) {
    std::lock_guard answered(waiter->mu);
    // Waiters already answered but not yet forgotten are not counted.
    if (!waiter->answered) ++count;
  }
  return count;
}

void QtMessageLoop::ForgetAnswered(WindowHandle window) {
  std::lock_guard lock(mutex_);
  auto [first, last] = waiting_.equal_range(window);
  for (auto it = first; it != last;) {
    bool answered;
    {
      std::lock_guard guard(it->second->mu);
      answered = it->second->answered;
    }
    // erase returns the following iterator, which keeps the walk valid after a removal.
    it = answered ? waiting_.erase(it) : std::next(it);
  }
}

bool QtMessageLoop::OnWindowThread() const { return std::this_thread::get_id() == windowThread_; }

Millis QtMessageLoop::TickCount() const {
  // steady_clock makes the count immune to wall-clock changes; it counts milliseconds since
  // construction.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               epoch_)
      .count();
}

WallTime QtMessageLoop::Now() const { return std::chrono::system_clock::now(); }

std::intptr_t QtMessageLoop::Dispatch(WindowHandle window, Message& message) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return 0;
  auto handler = it->second;  // the handler may unregister its own window
  return (*handler)(message);
}

void QtMessageLoop::PostDueTicks() {
  const Millis now = TickCount();
  while (const auto due = timers_.TakeDue(now)) {
    QCoreApplication::postEvent(receiver_.get(), new TickEvent(due->window, due->id),
                                Qt::LowEventPriority);
  }
  Rearm();
}

void QtMessageLoop::Rearm() {
  const auto next = timers_.NextDue();
  if (!next) {
    wake_.stop();
    return;
  }
  // An overdue timer is clamped to a zero delay: with the next due time at 1000 and now at 1030,
  // the result is -30, which becomes 0, so it fires on the next pass of the loop.
  wake_.start(static_cast<int>(std::max<Millis>(0, *next - TickCount())));
}

}  // namespace vireo::platform
