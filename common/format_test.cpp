/*
 * Drives both grouping forms and the connect-time text through table cases, naming each failing
 * input in its message.
 */
#include "common/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vireo {
namespace {

// Cases sit at the 999/1000 boundary and reach the 20-digit maximum.
TEST(GroupThousandsTest, GroupsNumbersFromTheRight) {
  const struct {
    std::uint64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {12345, "12,345"},
      {999999, "999,999"},
      {1234567, "1,234,567"},
      {4294967295u, "4,294,967,295"},
      {UINT64_MAX, "18,446,744,073,709,551,615"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GroupThousands(c.value), c.text) << c.value;
  }
}

// The text form keeps texts of up to three characters and stops at the cap.
TEST(GroupThousandsTest, TextFormKeepsShortTextsAndCutsAtFortyCharacters) {
  EXPECT_EQ(GroupThousands(std::string_view("")), "");
  EXPECT_EQ(GroupThousands(std::string_view("12")), "12");
  EXPECT_EQ(GroupThousands(std::string_view("123")), "123");
  EXPECT_EQ(GroupThousands(std::string_view("1234")), "1,234");
  // 33 digits group to 43 characters; the first 40 are kept.
  const std::string digits(33, '9');
  const std::string grouped = GroupThousands(std::string_view(digits));
  EXPECT_EQ(grouped.size(), kGroupedTextMaxChars);
  // The cut falls right after a mark, so the kept text ends in a comma.
  EXPECT_EQ(grouped, "999,999,999,999,999,999,999,999,999,999,");
  // A character is never split by a group mark or by the cut.
  EXPECT_EQ(GroupThousands(std::string_view("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9")),
            "\xC3\xA9,\xC3\xA9\xC3\xA9\xC3\xA9");
}

// Cases cross 24 and 99 hours to show the hour field only grows.
TEST(FormatConnectTimeTest, HoursAreNotWrapped) {
  const struct {
    std::uint64_t seconds;
    const char* text;
  } cases[] = {
      {0, "00:00:00"},       {59, "00:00:59"},        {61, "00:01:01"},
      {3599, "00:59:59"},    {3600, "01:00:00"},      {86399, "23:59:59"},
      {86400, "24:00:00"},   {359999, "99:59:59"},    {360000, "100:00:00"},
      {443045, "123:04:05"}, {4294967, "1193:02:47"}, {4294967295u, "1193046:28:15"},
  };
  // Streaming the seconds names the case that failed.
  for (const auto& c : cases) {
    EXPECT_EQ(FormatConnectTime(c.seconds), c.text) << c.seconds;
  }
}

}  // namespace
}  // namespace vireo
