/*
 * Checks entry names and dial numbers. Names are decoded as UTF-8 and measured in UTF-16 units or
 * in characters; numbers are matched against a fixed set of dial-string characters.
 */
#include "platform/dialup/phonebook.h"

#include <optional>

#include "base/utf8.h"

namespace vireo::platform::dialup {
namespace {

bool IsControlOrLineBreak(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

// Counts characters, or UTF-16 units with `wide` (two for a character beyond
// the Basic Multilingual Plane).
bool IsEntryName(std::string_view name, bool wide) {
  if (name.empty()) return false;
  std::size_t length = 0;
  for (std::size_t i = 0; i < name.size();) {
    const std::optional<char32_t> cp = DecodeUtf8(name, i);
    if (!cp || IsControlOrLineBreak(*cp)) return false;
    // Example: 200 characters, 60 of them beyond U+FFFF, count 260 units when wide. Such a name
    // fails IsValidEntryName but passes IsStoredEntryName.
    length += wide && *cp > 0xFFFF ? 2 : 1;
    if (length > kMaxEntryNameChars) return false;
  }
  return true;
}

}  // namespace

bool IsValidEntryName(std::string_view name) { return IsEntryName(name, true); }

bool IsStoredEntryName(std::string_view name) { return IsEntryName(name, false); }

bool IsDialableNumber(std::string_view number) {
  // The limit counts bytes, which equals characters because every allowed character is ASCII.
  if (number.size() > kMaxDialNumberChars) return false;
  constexpr std::string_view kAllowed = "0123456789*#+,TtPpWw!@ -()";
  for (char c : number) {
    if (kAllowed.find(c) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace vireo::platform::dialup
