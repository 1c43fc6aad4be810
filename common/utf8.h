// Text lengths as the programs' limits count them. Texts are UTF-8; limits
// given in characters count UTF-16 code units, as the edit controls and
// buffers they come from do (a character beyond the Basic Multilingual Plane
// counts two). Bytes that are not valid UTF-8 count one unit each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vireo {

std::size_t Utf16Length(std::string_view utf8);

// The longest prefix of `utf8` that fits in `maxUnits` UTF-16 code units,
// never cutting a character in two.
std::string_view Utf16Prefix(std::string_view utf8, std::size_t maxUnits);

}  // namespace vireo
