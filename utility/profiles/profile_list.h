// The order in which the profile lists of the Connect and Setting pages show
// the profiles when they open.
#pragma once

#include <string>
#include <vector>

namespace vireo::profiles {

// The carrier's profile first (by an exchange with the first item), then the
// others by their UTF-16 code units, letter case counting ("Z" before "a").
std::vector<std::string> ProfileListOrder(std::vector<std::string> names);

}  // namespace vireo::profiles
