/*
 * Checks the totals helpers against fixed cases. These cover the byte-unit boundaries and the
 * lenient reading of connect-time texts, including odd and empty ones. They also cover time texts
 * with hours past 32 bits and the dialog title and captions in English and in Japanese.
 */
#include "utility/history/history_totals.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "common/language.h"

namespace vireo::history {
namespace {

// Each unit is tried one byte below and at its power of 1024. The largest 64-bit value divided by
// 2^30 is 2^34 - 1, which is 17,179,869,183 GB.
TEST(HistoryTotalsTest, FormatByteAmountTruncatesToTheLargestUnitInPowersOf1024) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 Bytes"},
      {1023, "1,023 Bytes"},
      {1024, "1 KB (1,024 Bytes)"},
      {1048575, "1,023 KB (1,048,575 Bytes)"},
      {1048576, "1 MB (1,048,576 Bytes)"},
      {1073741823, "1,023 MB (1,073,741,823 Bytes)"},
      {1073741824, "1 GB (1,073,741,824 Bytes)"},
      {1099511627775, "1,023 GB (1,099,511,627,775 Bytes)"},
      // The unit count keeps every digit past 2^31.
      {std::numeric_limits<std::uint64_t>::max(),
       "17,179,869,183 GB (18,446,744,073,709,551,615 Bytes)"},
  };
  // Streaming the byte count names the failing case.
  for (const auto& c : cases) EXPECT_EQ(FormatByteAmount(c.bytes), c.text) << c.bytes;
}

// "x:y:z" gives 0 because every part begins with a non-digit. "" gives 0 because LeadingNumber of
// an empty text is 0.
TEST(HistoryTotalsTest, ConnectTimeSecondsReadsHoursMinutesAndTheLastTwoCharacters) {
  const struct {
    const char* text;
    std::uint64_t seconds;
  } cases[] = {
      {"00:30:05", 1805},
      {"123:04:05", 123 * 3600 + 4 * 60 + 5},
      {"100:00:00", 360000},
      {"9999999999:00", 9999999999ull * 3600},  // beyond 32 bits
      {"1:2", 3600 + 120},                      // no seconds: the last two are ":2"
      {"01:60", 3600 + 3600 + 60},              // seconds read from "60" as well
      {"7", 7 * 3600},                          // no ":" at all
      {"", 0},
      {"x:y:z", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ConnectTimeSeconds(c.text), c.seconds) << c.text;
}

TEST(HistoryTotalsTest, TimeTextKeepsEveryDigitOfTheHours) {
  // 123 * 3600 + 4 * 60 + 5 = 443045 seconds, which splits back into 123 hours, 4 minutes and 5
  // seconds.
  EXPECT_EQ(MakeTotalValues(1, 2, 123 * 3600 + 4 * 60 + 5), (HistoryTotalValues{1, 2, 123, 4, 5}));
  // The all-zero values must format to the dialog's starting texts.
  EXPECT_EQ(MakeTotalTexts({0, 0, 0, 0, 0}), InitialTotalTexts());
  EXPECT_EQ(
      MakeTotalTexts({1024, 1073741823, 36, 0, 5}),
      (HistoryTotalTexts{"1 KB (1,024 Bytes)", "1,023 MB (1,073,741,823 Bytes)", "36:00:05"}));
  EXPECT_EQ(FormatTotalTime(123, 4, 5), "123:04:05");
  // Five billion hours needs more than 32 bits and still prints in full.
  EXPECT_EQ(FormatTotalTime(5000000000ull, 59, 59), "5000000000:59:59");
}

TEST(HistoryTotalsTest, TitleAndCaptionsFollowTheLanguage) {
  using Captions = std::vector<std::pair<int, std::string>>;
  // The language is process-wide state, so the test sets it before each set of checks.
  SetLanguage(kLanguageEnglish);
  EXPECT_EQ(HistoryTotalTitle(), "Connect History Total");
  EXPECT_EQ(HistoryTotalCaptions(), (Captions{{1082, "Total"},
                                              {1085, "Sending Data:"},
                                              {1088, "Receiving Data:"},
                                              {1089, "Connect Time:"},
                                              {1, "OK"}}));
  // After the switch, the same calls give the Japanese texts without any other call in between.
  SetLanguage(kLanguageJapanese);
  EXPECT_EQ(HistoryTotalTitle(), "通信履歴集計");
  EXPECT_EQ(HistoryTotalCaptions(), (Captions{{1082, "集計"},
                                              {1085, "送信データ量："},
                                              {1088, "受信データ量："},
                                              {1089, "接続時間："},
                                              {1, "OK"}}));
}

}  // namespace
}  // namespace vireo::history
