/*
 * Converts between WallTime and local calendar time through localtime_r and mktime, calling tzset
 * before each so that a changed TZ takes effect.
 */
#include "platform/local_time.h"

#include <time.h>

#include <chrono>

namespace vireo::platform {

std::optional<LocalTime> ToLocal(WallTime t) {
  // floor moves fractions towards the past: -500 ms becomes -1 s, not 0.
  const auto secs = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
  const time_t tt = static_cast<time_t>(secs);
  ::tzset();  // localtime_r need not look at TZ again by itself
  struct tm tm;
  if (::localtime_r(&tt, &tm) == nullptr) return std::nullopt;
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::optional<WallTime> FromLocal(const LocalTime& local) {
  ::tzset();
  struct tm tm {};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  tm.tm_isdst = -1;
  const time_t tt = ::mktime(&tm);
  // -1 is both mktime's failure value and a real second of 1969, so a result whose normalised date
  // is 31 December 1969 is kept.
  if (tt == static_cast<time_t>(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31)) {
    return std::nullopt;
  }
  return WallTime(std::chrono::seconds(tt));
}

}  // namespace vireo::platform
