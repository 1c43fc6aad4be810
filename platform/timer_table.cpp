/*
 * Keeps window timers in a map keyed by window and id, each holding its period, next due time and
 * a sequence number. Set and TakeDue both hand out rising sequence numbers, so among timers due at
 * the same moment the one set or fired earliest comes first. NextDue reports the earliest due
 * time, and each TakeDue call picks and reschedules a single due timer.
 */
#include "platform/timer_table.h"

#include <algorithm>

namespace vireo::platform {

void TimerTable::Set(WindowHandle window, unsigned id, Millis periodMs, Millis now) {
  // A zero period would make the timer due forever; the platform treats it as
  // the shortest period it has.
  const Millis period = std::max<Millis>(periodMs, 1);
  // Assigning replaces any existing entry, so setting a running timer restarts its period from
  // `now` and puts it last among ties. Example: period 100 at now 50 is due at 150.
  timers_[{window, id}] = Timer{period, now + period, nextOrder_++};
}

bool TimerTable::Kill(WindowHandle window, unsigned id) { return timers_.erase({window, id}) > 0; }

void TimerTable::KillAll(WindowHandle window) {
  std::erase_if(timers_, [window](const auto& entry) { return entry.first.first == window; });
}

bool TimerTable::IsRunning(WindowHandle window, unsigned id) const {
  return timers_.contains({window, id});
}

std::optional<Millis> TimerTable::NextDue() const {
  std::optional<Millis> next;
  for (const auto& [key, timer] : timers_) {
    if (!next || timer.due < *next) next = timer.due;
  }
  return next;
}

std::optional<TimerTable::Due> TimerTable::TakeDue(Millis now) {
  auto best = timers_.end();
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.due > now) continue;
    if (best == timers_.end() || it->second.due < best->second.due ||
        (it->second.due == best->second.due && it->second.order < best->second.order)) {
      best = it;
    }
  }
  if (best == timers_.end()) return std::nullopt;
  // Example: period 100, due 150, TakeDue(520) gives one tick and next due 620, not four catch-up
  // ticks.
  best->second.due = now + best->second.period;
  best->second.order = nextOrder_++;
  return Due{best->first.first, best->first.second};
}

}  // namespace vireo::platform
