/*
 * Groups digits by thousands per UTF-8 character, with marks and characters both counted against
 * the length cap, and formats durations as unwrapped hours, minutes and seconds.
 */
#include "common/format.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

namespace vireo {
namespace {

// Bytes of the form 10xxxxxx continue a character rather than start one.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The characters of a UTF-8 text, each as its bytes, so grouping never splits
// one.
std::vector<std::string_view> Characters(std::string_view text) {
  std::vector<std::string_view> chars;
  std::size_t start = 0;
  // Running i up to size flushes the last character; empty text gives no characters.
  for (std::size_t i = 1; i <= text.size(); ++i) {
    if (i == text.size() || !IsContinuationByte(text[i])) {
      chars.push_back(text.substr(start, i - start));
      start = i;
    }
  }
  return chars;
}

}  // namespace

std::string GroupThousands(std::string_view digits) {
  const std::vector<std::string_view> chars = Characters(digits);
  std::string out;
  std::size_t written = 0;
  for (std::size_t i = 0; i < chars.size() && written < kGroupedTextMaxChars; ++i) {
    // A mark precedes character i when the characters left are a multiple of three: for "1234",
    // i=1 leaves 3, giving "1,234".
    if (i > 0 && (chars.size() - i) % 3 == 0) {
      out += ',';
      // A mark counts toward the cap; when it fills it the result ends in a comma.
      if (++written == kGroupedTextMaxChars) break;
    }
    out += chars[i];
    ++written;
  }
  return out;
}

std::string GroupThousands(std::uint64_t value) { return GroupThousands(std::to_string(value)); }

std::string FormatConnectTime(std::uint64_t seconds) {
  char text[32];
  // Hours stay whole: 443045 seconds give 123 hours, 245 left, so "123:04:05".
  std::snprintf(text, sizeof text, "%02" PRIu64 ":%02u:%02u", seconds / 3600,
                static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
  return text;
}

}  // namespace vireo
