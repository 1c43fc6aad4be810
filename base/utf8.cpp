#include "base/utf8.h"

namespace vireo {
namespace {

// Length in bytes of the well-formed UTF-8 sequence at s[i] and its UTF-16
// size; a malformed byte is taken alone, as one unit.
struct Step {
  std::size_t bytes;
  std::size_t units;
};

Step NextChar(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  auto continuation = [&](std::size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  if (b < 0x80) return {1, 1};
  if (b >= 0xC2 && b <= 0xDF && continuation(1)) return {2, 1};
  if (b >= 0xE0 && b <= 0xEF && continuation(1) && continuation(2)) return {3, 1};
  if (b >= 0xF0 && b <= 0xF4 && continuation(1) && continuation(2) && continuation(3)) {
    return {4, 2};
  }
  return {1, 1};
}

}  // namespace

std::u16string Utf16Units(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Step step = NextChar(s, i);
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    char32_t cp = byte(0);
    if (step.bytes == 2) {
      cp = (byte(0) & 0x1Fu) << 6 | (byte(1) & 0x3Fu);
    } else if (step.bytes == 3) {
      cp = (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
    } else if (step.bytes == 4) {
      cp = (byte(0) & 0x07u) << 18 | (byte(1) & 0x3Fu) << 12 | (byte(2) & 0x3Fu) << 6 |
           (byte(3) & 0x3Fu);
    }
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += step.bytes;
  }
  return out;
}

bool LessByUtf16(std::string_view a, std::string_view b) { return Utf16Units(a) < Utf16Units(b); }

std::size_t Utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const Step step = NextChar(utf8, i);
    i += step.bytes;
    units += step.units;
  }
  return units;
}

std::string_view Utf16Prefix(std::string_view utf8, std::size_t maxUnits) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const Step step = NextChar(utf8, i);
    if (units + step.units > maxUnits) break;
    units += step.units;
    i += step.bytes;
  }
  return utf8.substr(0, i);
}

}  // namespace vireo
