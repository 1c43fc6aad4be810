// The month totals of the Connect History page and the texts of the totals
// dialog that shows them: bytes sent, bytes received and connect time.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vireo::history {

// What the totals dialog is made with. Hours are not wrapped at 24.
struct HistoryTotalValues {
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  std::uint64_t hours = 0;
  unsigned minutes = 0;  // 0 to 59
  unsigned seconds = 0;  // 0 to 59

  bool operator==(const HistoryTotalValues&) const = default;
};

// The values for a total of `connectSeconds`.
HistoryTotalValues MakeTotalValues(std::uint64_t sent, std::uint64_t received,
                                   std::uint64_t connectSeconds);

// `ConnectTimeSeconds`: a connect-time text "h:mm:ss" in seconds. The hours
// are the number before the first ":", the minutes the number in the two
// characters after it, the seconds the number in the last two characters;
// a part that does not begin with a digit reads 0, and a text without ":"
// is hours only. ("123:04:05" gives 443045.)
std::uint64_t ConnectTimeSeconds(std::string_view text);

// The number its leading decimal digits make (0 when it begins otherwise),
// at most the largest 64-bit value.
std::uint64_t LeadingNumber(std::string_view text);

// `FormatByteAmount`: "%s Bytes" below 1 KB, else the count in whole KB, MB
// or GB (powers of 1024, truncated) with the bytes in brackets, both with
// thousands separators: 1048575 gives "1,023 KB (1,048,575 Bytes)".
std::string FormatByteAmount(std::uint64_t bytes);

// "%02d:%02d:%02d", with every digit of the hours ("123:04:05").
std::string FormatTotalTime(std::uint64_t hours, unsigned minutes, unsigned seconds);

// The totals dialog `CQUILL_View_History_Total`.
inline constexpr int kTotalsGroup = 1082;
inline constexpr int kSentLabel = 1085;
inline constexpr int kSentText = 1042;
inline constexpr int kReceivedLabel = 1088;
inline constexpr int kReceivedText = 1043;
inline constexpr int kTimeLabel = 1089;
inline constexpr int kTimeText = 1044;
inline constexpr int kTotalsOk = 1;

// The dialog's three value texts, made once when it is made.
struct HistoryTotalTexts {
  std::string sent;
  std::string received;
  std::string time;

  bool operator==(const HistoryTotalTexts&) const = default;
  friend void PrintTo(const HistoryTotalTexts& t, std::ostream* out) {
    *out << "{" << t.sent << ", " << t.received << ", " << t.time << "}";
  }
};
HistoryTotalTexts MakeTotalTexts(const HistoryTotalValues& values);

// The texts before the dialog is given its values.
HistoryTotalTexts InitialTotalTexts();

// Title and captions in the current language.
std::string HistoryTotalTitle();
// Control id and caption, for the group box, the three labels and OK.
std::vector<std::pair<int, std::string>> HistoryTotalCaptions();
// Each value text and the label it is read with.
inline constexpr std::pair<int, int> kTotalValueLabels[] = {
    {kSentText, kSentLabel}, {kReceivedText, kReceivedLabel}, {kTimeText, kTimeLabel}};

}  // namespace vireo::history
