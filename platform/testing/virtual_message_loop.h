// A MessageLoop in virtual time, for tests. Time moves only when the test
// advances it; due timers then run in order, each after the messages already
// posted. Messages posted from real threads (port readers, the dial notifier)
// wait in a queue until the test pumps them, with a real-time bound.
//
// The window thread is the thread that created the loop; the test drives the
// loop from it.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/message_loop.h"
#include "platform/timer_table.h"

namespace vireo::platform {

class VirtualMessageLoop : public MessageLoop {
 public:
  explicit VirtualMessageLoop(WallTime start = DefaultStart());
  ~VirtualMessageLoop() override;

  // 2026-01-01 00:00:00 UTC: a fixed, arbitrary start so runs repeat.
  static WallTime DefaultStart();

  WindowHandle Register(MessageHandler handler) override;
  void Unregister(WindowHandle window) override;
  void SetTimer(WindowHandle window, unsigned id, Millis periodMs) override;
  bool KillTimer(WindowHandle window, unsigned id) override;
  void Sleep(Millis ms) override;
  bool PostMessage(WindowHandle window, Message message) override;
  std::intptr_t SendMessage(WindowHandle window, Message message) override;
  bool OnWindowThread() const override;
  Millis TickCount() const override;
  WallTime Now() const override;

  // Test driving, on the window thread.
  // Moves virtual time forward by `ms`, delivering posted messages and every
  // timer tick that falls due on the way, in time order.
  void Advance(Millis ms);
  // Delivers the queued messages and the ticks due now, without moving time.
  void RunPending();
  // Delivers messages as real threads post them until `done` holds or
  // `realBound` of real time has passed; virtual time stands still.
  // Returns done().
  bool PumpUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds realBound = std::chrono::seconds(10));
  // Advances virtual time in steps of `stepMs`, pumping real messages at every
  // step, until `done` holds or `maxMs` of virtual time have passed.
  bool AdvanceUntil(const std::function<bool()>& done, Millis maxMs, Millis stepMs = 10);

  bool IsTimerRunning(WindowHandle window, unsigned id) const;
  // Total virtual time spent in Sleep, so tests can check a pause happened.
  Millis SleptMs() const { return slept_; }
  // Messages waiting for delivery (posted or sent from any thread).
  std::size_t QueuedCount() const;

 private:
  struct Pending;
  struct Waiter;
  bool DeliverOnePosted();
  bool DeliverOneTick(Millis limit);
  std::intptr_t Dispatch(WindowHandle window, Message& message);

  std::thread::id windowThread_;
  Millis now_ = 0;
  Millis slept_ = 0;
  WallTime start_;
  TimerTable timers_;
  std::map<WindowHandle, std::shared_ptr<MessageHandler>> windows_;
  WindowHandle nextHandle_ = 1;

  mutable std::mutex mutex_;  // guards the queue and window set seen by other threads
  std::condition_variable posted_;
  std::deque<std::unique_ptr<Pending>> queue_;
  std::map<WindowHandle, bool> live_;  // copy of the window set for other threads
};

}  // namespace vireo::platform
