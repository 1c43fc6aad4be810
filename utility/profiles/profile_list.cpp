#include "utility/profiles/profile_list.h"

#include <algorithm>

#include "utility/profiles/carrier_profile.h"

namespace vireo::profiles {
namespace {

// The UTF-16 code units of a UTF-8 text. A byte that does not begin a
// well-formed sequence stands alone for its own value, so texts that differ
// still compare different.
std::u16string Utf16Units(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  auto continuation = [&](std::size_t k) { return i + k < s.size() && (byte(k) & 0xC0) == 0x80; };
  while (i < s.size()) {
    const unsigned char b = byte(0);
    char32_t cp = b;
    std::size_t length = 1;
    if (b >= 0xC2 && b <= 0xDF && continuation(1)) {
      cp = (b & 0x1Fu) << 6 | (byte(1) & 0x3Fu);
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF && continuation(1) && continuation(2)) {
      cp = (b & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
      length = 3;
    } else if (b >= 0xF0 && b <= 0xF4 && continuation(1) && continuation(2) && continuation(3)) {
      cp = (b & 0x07u) << 18 | (byte(1) & 0x3Fu) << 12 | (byte(2) & 0x3Fu) << 6 | (byte(3) & 0x3Fu);
      length = 4;
    }
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += length;
  }
  return out;
}

}  // namespace

std::vector<std::string> ProfileListOrder(std::vector<std::string> items) {
  std::size_t start = 0;
  const auto carrier = std::find(items.begin(), items.end(), kCarrierProfileName);
  if (carrier != items.end()) {
    std::iter_swap(items.begin(), carrier);
    start = 1;
  }
  // Selection sort: the smallest later item (the first of equal ones) is
  // exchanged into each place. Items compare by their UTF-16 code units
  // ("Z" before "a"; a character beyond the Basic Multilingual Plane by its
  // surrogates, before U+E000-U+FFFF), each converted once.
  std::vector<std::u16string> keys;
  keys.reserve(items.size());
  for (const std::string& item : items) keys.push_back(Utf16Units(item));
  for (std::size_t i = start; i < items.size(); ++i) {
    std::size_t smallest = i;
    for (std::size_t j = i + 1; j < items.size(); ++j) {
      if (keys[j] < keys[smallest]) smallest = j;
    }
    if (smallest != i) {
      std::swap(items[i], items[smallest]);
      std::swap(keys[i], keys[smallest]);
    }
  }
  return items;
}

}  // namespace vireo::profiles
