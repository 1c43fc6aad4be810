// The carrier's default profile, created once per user at the first start.
// These are the carrier's values; change them here and nowhere else.
#pragma once

#include <string_view>

#include "platform/dialup/phonebook.h"

namespace vireo::profiles {

inline constexpr std::string_view kCarrierProfileName = "Lumo.NET";     // string 124
inline constexpr std::string_view kCarrierDialNumber = "*05**18#";      // string 104
inline constexpr std::string_view kCarrierUserName = "vireo@lumo.net";  // string 102
inline constexpr std::string_view kCarrierPassword = "qz";              // string 103
inline constexpr platform::dialup::RasIpAddr kCarrierDnsPrimary{203, 0, 113, 10};
inline constexpr platform::dialup::RasIpAddr kCarrierDnsSecondary{203, 0, 113, 11};

}  // namespace vireo::profiles
