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
#include <string>

#include "platform/message_loop.h"
#include "platform/notices.h"

namespace vireo::session {

using platform::PBT_APMQUERYSTANDBY;
using platform::PBT_APMQUERYSUSPEND;
using platform::PBT_APMRESUMEAUTOMATIC;
using platform::PBT_APMSTANDBY;
using platform::PBT_APMSUSPEND;
using platform::WM_POWERBROADCAST;
using platform::WM_QUERYENDSESSION;
using platform::WM_WTSSESSION_CHANGE;
using platform::WTS_CONSOLE_CONNECT;
using platform::WTS_CONSOLE_DISCONNECT;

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
// `inhibitor` names the program and its reason in the sleep delay lock.
struct SleepInhibitor {
  std::string who;
  std::string why;
};
std::unique_ptr<SessionNotices> StartSessionNotices(platform::MessageLoop& loop,
                                                    platform::WindowHandle window,
                                                    SleepInhibitor inhibitor);

}  // namespace vireo::session
