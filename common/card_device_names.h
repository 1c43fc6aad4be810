// How the card's ports are named in the device map: "vireomdm" or
// "vireodiag" followed by a number 0 … 254. The one home of these names for
// the channel, the device notices and the dial-up devices.
#pragma once

#include <string>
#include <string_view>

namespace vireo {

inline constexpr std::string_view kModemEntryPrefix = "vireomdm";
inline constexpr std::string_view kDiagEntryPrefix = "vireodiag";
inline constexpr int kMaxCardPortNumber = 254;

// "vireomdm3" for (kModemEntryPrefix, 3).
inline std::string CardPortEntryName(std::string_view prefix, int number) {
  return std::string(prefix) + std::to_string(number);
}

// Whether a device-map entry is one of the card's ports: a prefix followed by
// digits only. The simulator and udev make links under temporary names and
// rename them into place; those, and anything else in the map, are not ports.
inline bool IsCardPortEntry(std::string_view name) {
  for (std::string_view prefix : {kModemEntryPrefix, kDiagEntryPrefix}) {
    if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix) {
      return name.find_first_not_of("0123456789", prefix.size()) == std::string_view::npos;
    }
  }
  return false;
}

}  // namespace vireo
