/*
 * Measures and converts UTF-8 text in two modes. A lenient step, NextChar, accepts any lead byte
 * followed by enough continuation bytes and takes every other byte alone, so Utf16Length,
 * Utf16Prefix and Utf16Units never fail and always advance. A strict check, Utf8SequenceLength,
 * also limits the second byte; IsValidUtf8 and DecodeUtf8 rely on it and stop at the first
 * sequence it refuses.
 */
#include "base/utf8.h"

namespace vireo {
namespace {

// Length in bytes of the well-formed UTF-8 sequence at s[i] and its UTF-16
// size; a malformed byte is taken alone, as one unit.
struct Step {
  std::size_t bytes;
  std::size_t units;
};

// Only the count of continuation bytes is tested here, so a lead byte of 0xE0, 0xED or 0xF4 passes
// with any second byte; the tighter limits belong to Utf8SequenceLength.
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

std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    if (lead == 0xE0) lo = 0xA0;  // overlong
    if (lead == 0xED) hi = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    if (lead == 0xF0) lo = 0x90;  // overlong
    if (lead == 0xF4) hi = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  // The length is checked before any continuation byte is read, so a truncated sequence such as E3
  // 81 gives 0 without reading past the end.
  if (i + len > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return len;
}

bool IsValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = Utf8SequenceLength(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::optional<char32_t> DecodeUtf8(std::string_view s, std::size_t& i) {
  const std::size_t len = i < s.size() ? Utf8SequenceLength(s, i) : 0;
  if (len == 0) return std::nullopt;
  // Indexed by sequence length: the lead byte keeps 7, 5, 4 or 3 payload bits, and each
  // continuation byte adds 6 more.
  static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t cp = static_cast<unsigned char>(s[i]) & kLeadMask[len];
  for (std::size_t k = 1; k < len; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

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
    // For F0 9F 93 B6 the code point is 0x1F4F6. Less 0x10000 that is 0xF4F6, whose top ten bits
    // 0x3D and low ten bits 0xF6 give the pair D83D DCF6.
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      // A lone malformed byte keeps its own value, so 0xFF becomes the unit 0x00FF.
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
    // A character is taken whole or not at all. With "a" and then a four-byte character and
    // maxUnits 2, units reach 1, the pair would make 3, and the loop stops at "a".
    if (units + step.units > maxUnits) break;
    units += step.units;
    i += step.bytes;
  }
  return utf8.substr(0, i);
}

}  // namespace vireo
