// Power and console-session notices for the main window, and the messages
// that carry them. On this platform they come from the login manager
// (systemd-logind) over the system bus:
//  - before the machine sleeps: WM_POWERBROADCAST with PBT_APMSUSPEND, sent
//    (not posted) to the window, so the card work has stopped and the running
//    connection is recorded before the sleep goes ahead (a "delay" inhibitor
//    lock holds the sleep back until the handler has returned);
//  - after it wakes: WM_POWERBROADCAST with PBT_APMRESUMEAUTOMATIC;
//  - the program's session leaving or regaining the foreground of its seat
//    (another user switched in, or back): WM_WTSSESSION_CHANGE with
//    WTS_CONSOLE_DISCONNECT / WTS_CONSOLE_CONNECT.
// Without a system bus, without logind, or on any bus error, no notices come
// and nothing is reported.
//
// The end of the desktop session and termination signals arrive as
// WM_QUERYENDSESSION (termination_signals.h).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/message_loop.h"

namespace vireo::session {

inline constexpr unsigned WM_QUERYENDSESSION = 0x0011;
inline constexpr unsigned WM_POWERBROADCAST = 0x0218;
inline constexpr unsigned WM_WTSSESSION_CHANGE = 0x02B1;

// wParam of WM_POWERBROADCAST.
inline constexpr std::uintptr_t PBT_APMQUERYSUSPEND = 0x0;
inline constexpr std::uintptr_t PBT_APMQUERYSTANDBY = 0x1;
inline constexpr std::uintptr_t PBT_APMSUSPEND = 0x4;
inline constexpr std::uintptr_t PBT_APMSTANDBY = 0x5;
inline constexpr std::uintptr_t PBT_APMRESUMEAUTOMATIC = 0x12;

// wParam of WM_WTSSESSION_CHANGE.
inline constexpr std::uintptr_t WTS_CONSOLE_CONNECT = 0x1;
inline constexpr std::uintptr_t WTS_CONSOLE_DISCONNECT = 0x2;

// The power notice for logind's PrepareForSleep(goingToSleep).
constexpr std::uintptr_t PowerEventForSleep(bool goingToSleep) {
  return goingToSleep ? PBT_APMSUSPEND : PBT_APMRESUMEAUTOMATIC;
}

// The console-session notice for the session's new Active state.
constexpr std::uintptr_t SessionEventForActive(bool active) {
  return active ? WTS_CONSOLE_CONNECT : WTS_CONSOLE_DISCONNECT;
}

class SessionNotices {
 public:
  virtual ~SessionNotices() = default;
  // No more console-session notices (the program is ending). Power notices
  // go on until the object is destroyed.
  virtual void UnregisterSessionNotices() = 0;
  // Whether the sleep-delay lock is held (it is between start, or a resume,
  // and the next suspend, while logind grants it).
  virtual bool HoldsSleepLock() const = 0;
};

// Notices for `window` from logind on the system bus; on a machine without
// one, an object that never delivers anything. Create and use it on the
// window thread, with the Qt application running; messages are delivered on
// that thread.
std::unique_ptr<SessionNotices> StartSessionNotices(platform::MessageLoop& loop,
                                                    platform::WindowHandle window);

}  // namespace vireo::session
