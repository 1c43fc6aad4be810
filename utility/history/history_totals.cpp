/*
 * Turns connect-history figures into the totals dialog's texts. ConnectTimeSeconds reads an
 * "h:mm:ss" text into seconds, and MakeTotalValues splits a seconds count back into hours, minutes
 * and seconds. MakeTotalTexts then formats the two byte counts with FormatByteAmount and the time
 * with FormatTotalTime. The title and captions are looked up in the current language on each call,
 * so they follow a language change the next time they are asked for.
 */
#include "utility/history/history_totals.h"

#include <cstdio>
#include <limits>

#include "common/format.h"
#include "common/text_table.h"

namespace vireo::history {
namespace {

constexpr int kTextTitle = 58;          // "Connect History Total"
constexpr int kTextGroup = 59;          // "Total"
constexpr int kTextSentLabel = 60;      // "Sending Data:"
constexpr int kTextReceivedLabel = 61;  // "Receiving Data:"
constexpr int kTextTimeLabel = 14;      // "Connect Time:"
constexpr int kTextOk = 30;

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = kKiB * 1024;
constexpr std::uint64_t kGiB = kMiB * 1024;

}  // namespace

// Stops at the first non-digit, so "12:34" reads 12 and "x1" reads 0. Once the value saturates it
// stays at the maximum, because every later test of the guard against the maximum is also true.
std::uint64_t LeadingNumber(std::string_view text) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The guard holds value * 10 + digit <= max exactly when value <= (max - digit) / 10, so the
    // product is never formed when it would wrap; the value is pinned at the maximum instead.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return value;
}

std::uint64_t ConnectTimeSeconds(std::string_view text) {
  const std::size_t colon = text.find(':');
  const std::uint64_t hours = LeadingNumber(text.substr(0, colon));
  // With npos, substr(0, npos) is the whole text, so "7" gives 7 * 3600.
  if (colon == std::string_view::npos) return hours * 3600;
  // Only two characters are read, and substr past the end is empty and reads 0, so "5:" gives 5
  // hours and 0 minutes.
  const std::uint64_t minutes = LeadingNumber(text.substr(colon + 1, 2));
  // The seconds come from the last two characters whatever lies between. In "1:2" they are ":2",
  // which reads 0; in "01:60" the "60" is read both as minutes and as seconds.
  const std::uint64_t seconds = LeadingNumber(text.substr(text.size() < 2 ? 0 : text.size() - 2));
  return hours * 3600 + minutes * 60 + seconds;
}

HistoryTotalValues MakeTotalValues(std::uint64_t sent, std::uint64_t received,
                                   std::uint64_t connectSeconds) {
  // 443045 seconds gives 443045 / 3600 = 123 hours, 443045 / 60 % 60 = 7384 % 60 = 4 minutes and
  // 443045 % 60 = 5 seconds. The hours stay 64-bit and are never taken modulo 24.
  return {sent, received, connectSeconds / 3600, static_cast<unsigned>(connectSeconds / 60 % 60),
          static_cast<unsigned>(connectSeconds % 60)};
}

std::string FormatByteAmount(std::uint64_t bytes) {
  const std::string all = GroupThousands(bytes);
  if (bytes < kKiB) return all + " Bytes";
  // The unit count keeps all its digits: beyond 2^31 GB it is still exact.
  const auto [unit, name] = bytes < kMiB   ? std::pair{kKiB, " KB ("}
                            : bytes < kGiB ? std::pair{kMiB, " MB ("}
                                           : std::pair{kGiB, " GB ("};
  // 1048575 is below kMiB, so the unit is kKiB and 1048575 / 1024 = 1023 gives "1,023 KB
  // (1,048,575 Bytes)". The division truncates rather than rounds.
  return GroupThousands(bytes / unit) + name + all + " Bytes)";
}

std::string FormatTotalTime(std::uint64_t hours, unsigned minutes, unsigned seconds) {
  char text[40];
  // %02 pads to at least two digits but never cuts, so 123 hours prints as "123".
  std::snprintf(text, sizeof text, "%02llu:%02u:%02u", static_cast<unsigned long long>(hours),
                minutes, seconds);
  return text;
}

HistoryTotalTexts MakeTotalTexts(const HistoryTotalValues& values) {
  return {FormatByteAmount(values.sent), FormatByteAmount(values.received),
          FormatTotalTime(values.hours, values.minutes, values.seconds)};
}

HistoryTotalTexts InitialTotalTexts() {
  // The test checks that these equal what MakeTotalTexts makes from all-zero values.
  return {std::string(kZeroByteTotal), std::string(kZeroByteTotal), std::string(kZeroConnectTime)};
}

std::string HistoryTotalTitle() { return LookupText(kTextTitle); }

std::vector<std::pair<int, std::string>> HistoryTotalCaptions() {
  // Each control id is paired with its caption text. The value texts get no caption here; they
  // take what MakeTotalTexts makes.
  return {{kTotalsGroup, LookupText(kTextGroup)},
          {kSentLabel, LookupText(kTextSentLabel)},
          {kReceivedLabel, LookupText(kTextReceivedLabel)},
          {kTimeLabel, LookupText(kTextTimeLabel)},
          {kTotalsOk, LookupText(kTextOk)}};
}

}  // namespace vireo::history
