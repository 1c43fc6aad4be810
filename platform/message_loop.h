// The framework's message core and clock: windows that receive numbered
// messages and numbered timers, in the manner the programs were designed for.
//
// Every window-thread timer, blocking pause and "now" of the programs goes
// through a MessageLoop, so the same logic runs on Qt's event loop in the
// programs (QtMessageLoop, platform/qt/) and in virtual time in tests
// (VirtualMessageLoop).
//
// Semantics both implementations keep (the logic relies on them):
//  - A window is a handle with a handler. Handles are never reused while the
//    loop lives; a message posted to a handle that is gone is dropped (its
//    payload freed), so a reader thread may post while its window is destroyed.
//  - Timers belong to a window and an id. SetTimer on a running id only
//    restarts its period. KillTimer reports whether the timer was running and
//    cancels a tick that has not been delivered yet. A timer has at most one
//    tick pending: after a long blocking pause it fires once, not once per
//    missed period, and its next period counts from that tick. Ticks are
//    delivered after the messages already posted. Timers are set and killed on
//    the window thread only; another thread asks the window thread to do it.
//  - PostMessage may be called from any thread and keeps order per sender.
//    SendMessage from another thread waits until the window thread has
//    handled the message and returns the handler's result; on the window
//    thread it calls the handler directly. A send whose window disappears, or
//    whose loop is destroyed, returns 0 instead of waiting forever.
//  - Sleep blocks the window thread: nothing is delivered meanwhile.
//  - A timer tick arrives as a message with id WM_TIMER and the timer id in
//    wParam.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>

namespace vireo::platform {

using Millis = std::int64_t;
using WindowHandle = std::uint32_t;  // 0 is never a window
using WallTime = std::chrono::system_clock::time_point;

inline constexpr unsigned WM_TIMER = 0x0113;

struct Message {
  unsigned id = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
  // Data that travels with the message (a received card line, say). The
  // receiving handler owns it from delivery on.
  std::any payload;
};

using MessageHandler = std::function<std::intptr_t(Message&)>;

class MessageLoop {
 public:
  virtual ~MessageLoop() = default;

  // Window thread only.
  virtual WindowHandle Register(MessageHandler handler) = 0;
  // Drops the window's timers and undelivered messages; waiting senders get 0.
  virtual void Unregister(WindowHandle window) = 0;
  virtual void SetTimer(WindowHandle window, unsigned id, Millis periodMs) = 0;
  virtual bool KillTimer(WindowHandle window, unsigned id) = 0;
  virtual void Sleep(Millis ms) = 0;

  // Any thread. PostMessage returns false when the window does not exist.
  virtual bool PostMessage(WindowHandle window, Message message) = 0;
  virtual std::intptr_t SendMessage(WindowHandle window, Message message) = 0;
  virtual bool OnWindowThread() const = 0;

  // Monotonic milliseconds and the wall clock ("now" for records and months).
  virtual Millis TickCount() const = 0;
  virtual WallTime Now() const = 0;
};

// Base for objects that act as a window of a loop: registers on construction,
// unregisters on destruction, and gives the Win32-style calls on itself.
class MessageWindow {
 public:
  explicit MessageWindow(MessageLoop& loop);
  virtual ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  WindowHandle handle() const { return handle_; }
  MessageLoop& loop() const { return loop_; }

  void SetTimer(unsigned id, Millis periodMs) { loop_.SetTimer(handle_, id, periodMs); }
  bool KillTimer(unsigned id) { return loop_.KillTimer(handle_, id); }
  bool PostMessage(Message m) { return loop_.PostMessage(handle_, std::move(m)); }
  std::intptr_t SendMessage(Message m) { return loop_.SendMessage(handle_, std::move(m)); }

 protected:
  // Called on the window thread for every message and timer tick.
  virtual std::intptr_t OnMessage(Message& message) = 0;

 private:
  MessageLoop& loop_;
  WindowHandle handle_;
};

}  // namespace vireo::platform
