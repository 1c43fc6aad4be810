#include "utility/profiles/profile_list.h"

#include <algorithm>

#include "base/utf8.h"
#include "utility/profiles/carrier_profile.h"

namespace vireo::profiles {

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
