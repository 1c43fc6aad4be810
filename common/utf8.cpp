#include "common/utf8.h"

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
