// Conversions between the wall clock and the local calendar time of the
// process's time zone (TZ, else the system's zone), re-read at every call so
// that a changed TZ is honoured.
#pragma once

#include <optional>

#include "platform/message_loop.h"  // WallTime

namespace vireo::platform {

struct LocalTime {
  int year = 0;    // e.g. 2026
  int month = 0;   // 1 to 12
  int day = 0;     // 1 to 31
  int hour = 0;    // 0 to 23
  int minute = 0;  // 0 to 59
  int second = 0;  // 0 to 60
};

// The local time of `t`, to the second (fractions dropped towards the past);
// nullopt when it cannot be represented.
std::optional<LocalTime> ToLocal(WallTime t);

// The moment a local time names; a time that a daylight-saving change skips
// or repeats is resolved as the C library does. nullopt when out of range.
std::optional<WallTime> FromLocal(const LocalTime& local);

}  // namespace vireo::platform
