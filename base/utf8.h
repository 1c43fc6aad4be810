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

// The UTF-16 code units of a UTF-8 text. A byte that does not begin a
// well-formed sequence stands alone for its own value, so texts that differ
// still compare different.
std::u16string Utf16Units(std::string_view utf8);

// Orders texts by their UTF-16 code units, letter case counting ("Z" before
// "a"; a character beyond the Basic Multilingual Plane sorts by its
// surrogates, before U+E000-U+FFFF), as the platform's lists sort.
bool LessByUtf16(std::string_view a, std::string_view b);

}  // namespace vireo
