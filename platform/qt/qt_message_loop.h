// The programs' MessageLoop on Qt's event loop, in real time. Create it on
// the GUI thread once the QApplication exists; that thread is the window
// thread. Posted and sent messages travel as Qt events to one receiver
// object; timer ticks are posted at low priority, so they come after the
// messages already queued, and one shared single-shot timer wakes the loop
// when the next window timer falls due.
#pragma once

#include <QObject>
#include <QTimer>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/message_loop.h"
#include "platform/timer_table.h"

namespace vireo::platform {

struct QtMessageWaiter;

class QtMessageLoop : public MessageLoop {
 public:
  QtMessageLoop();
  ~QtMessageLoop() override;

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

  // Senders on other threads waiting for an answer now.
  std::size_t WaitingSenders() const;

 private:
  class Receiver;
  friend class Receiver;
  std::intptr_t Dispatch(WindowHandle window, Message& message);
  void ForgetAnswered(WindowHandle window);
  void PostDueTicks();
  void Rearm();

  std::thread::id windowThread_;
  std::chrono::steady_clock::time_point epoch_;
  TimerTable timers_;
  std::map<WindowHandle, std::shared_ptr<MessageHandler>> windows_;
  WindowHandle nextHandle_ = 1;
  std::unique_ptr<Receiver> receiver_;
  QTimer wake_;

  mutable std::mutex mutex_;
  std::set<WindowHandle> live_;  // the window set as other threads see it
  // The answer each waiting sender waits for, by window: a window that goes
  // releases its senders at once, whether or not its loop runs again.
  std::multimap<WindowHandle, std::shared_ptr<QtMessageWaiter>> waiting_;
};

}  // namespace vireo::platform
