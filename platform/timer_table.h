// Bookkeeping of window timers shared by the real and the virtual loop: which
// timers run, when each is next due, and the one-tick-at-most rule.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "platform/message_loop.h"

namespace vireo::platform {

class TimerTable {
 public:
  struct Due {
    WindowHandle window;
    unsigned id;
  };

  // Starts the timer, or restarts the period of a running one.
  void Set(WindowHandle window, unsigned id, Millis periodMs, Millis now);
  bool Kill(WindowHandle window, unsigned id);
  void KillAll(WindowHandle window);
  bool IsRunning(WindowHandle window, unsigned id) const;

  // Earliest due time of any timer.
  std::optional<Millis> NextDue() const;
  // The earliest timer due at or before `now` (ties in the order they were
  // set). It is rescheduled one period after `now`, so a timer overdue by
  // many periods yields a single tick.
  std::optional<Due> TakeDue(Millis now);

 private:
  struct Timer {
    Millis period;
    Millis due;
    std::uint64_t order;
  };
  std::map<std::pair<WindowHandle, unsigned>, Timer> timers_;
  std::uint64_t nextOrder_ = 0;
};

}  // namespace vireo::platform
