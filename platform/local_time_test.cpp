/*
 * Checks ToLocal and FromLocal against fixed-offset POSIX TZ values set in the process
 * environment. The fixture puts the earlier TZ back afterwards, so later tests see the zone they
 * started with.
 */
#include "platform/local_time.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <string>

namespace vireo::platform {
namespace {

class LocalTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // tzset after restoring, so the C library's cached zone matches TZ again.
    tzset();
  }
  std::optional<std::string> saved_;
};

bool operator==(const LocalTime& a, const LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

TEST_F(LocalTimeTest, FollowsTheZoneInTz) {
  // 2026-03-15 01:00:00.9 UTC
  const WallTime t = WallTime(std::chrono::seconds(1773536400)) + std::chrono::milliseconds(900);
  setenv("TZ", "UTC0", 1);
  EXPECT_TRUE(*ToLocal(t) == (LocalTime{2026, 3, 15, 1, 0, 0}));
  // A changed TZ counts without the caller re-reading it.
  setenv("TZ", "JST-9", 1);
  // JST-9 is nine hours east, so 01:00 UTC reads 10:00 on the same day.
  EXPECT_TRUE(*ToLocal(t) == (LocalTime{2026, 3, 15, 10, 0, 0}));
  setenv("TZ", "EST5", 1);
  EXPECT_TRUE(*ToLocal(t) == (LocalTime{2026, 3, 14, 20, 0, 0}));
  EXPECT_EQ(FromLocal({2026, 3, 14, 20, 0, 0}), WallTime(std::chrono::seconds(1773536400)));
  // Fractions go towards the past, also before 1970.
  EXPECT_TRUE(*ToLocal(WallTime(std::chrono::milliseconds(-500))) ==
              (LocalTime{1969, 12, 31, 18, 59, 59}));
}

}  // namespace
}  // namespace vireo::platform
