// Number and duration texts shared by the Connect page, the Connect History
// page and the history totals dialog.
#ifndef VIREO_COMMON_FORMAT_H_
#define VIREO_COMMON_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vireo {

// Longest result of the text form of `GroupThousands`, in characters.
inline constexpr std::size_t kGroupedTextMaxChars = 40;

// `GroupThousands` of a text: a copy with "," between every group of three
// characters counted from the right ("1234567" gives "1,234,567"); texts of
// up to three characters are unchanged. The result is cut to 40 characters.
std::string GroupThousands(std::string_view digits);

// `GroupThousands` of a number in decimal: 0 gives "0", 1000 gives "1,000".
std::string GroupThousands(std::uint64_t value);

// The connect-time text "%02d:%02d:%02d" of a duration in seconds. Hours are
// not wrapped at 24 and take more than two digits past 99 (100 hours give
// "100:00:00").
std::string FormatConnectTime(std::uint64_t seconds);

// What a connect time and a byte total read when nothing has been counted.
inline constexpr std::string_view kZeroConnectTime = "00:00:00";
inline constexpr std::string_view kZeroByteTotal = "0 Bytes";

}  // namespace vireo

#endif  // VIREO_COMMON_FORMAT_H_
