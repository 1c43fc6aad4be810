#include "platform/dialup/phonebook.h"

#include <optional>

namespace vireo::platform::dialup {
namespace {

// Decodes one UTF-8 sequence at `i`, advancing it; nullopt for a malformed,
// overlong or surrogate sequence.
std::optional<char32_t> NextCodePoint(std::string_view s, std::size_t& i) {
  const unsigned char lead = static_cast<unsigned char>(s[i]);
  int length;
  char32_t cp;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (i + length > s.size()) return std::nullopt;
  for (int k = 1; k < length; ++k) {
    const unsigned char c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (c & 0x3F);
  }
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return std::nullopt;
  }
  i += length;
  return cp;
}

bool IsControlOrLineBreak(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

// Counts characters, or UTF-16 units with `wide` (two for a character beyond
// the Basic Multilingual Plane).
bool IsEntryName(std::string_view name, bool wide) {
  if (name.empty()) return false;
  std::size_t length = 0;
  for (std::size_t i = 0; i < name.size();) {
    std::optional<char32_t> cp = NextCodePoint(name, i);
    if (!cp || IsControlOrLineBreak(*cp)) return false;
    length += wide && *cp > 0xFFFF ? 2 : 1;
    if (length > kMaxEntryNameChars) return false;
  }
  return true;
}

}  // namespace

bool IsValidEntryName(std::string_view name) { return IsEntryName(name, true); }

bool IsStoredEntryName(std::string_view name) { return IsEntryName(name, false); }

bool IsDialableNumber(std::string_view number) {
  if (number.size() > kMaxDialNumberChars) return false;
  constexpr std::string_view kAllowed = "0123456789*#+,TtPpWw!@ -()";
  for (char c : number) {
    if (kAllowed.find(c) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace vireo::platform::dialup
