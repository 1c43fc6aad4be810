// Text lengths as the programs' limits count them. Texts are UTF-8; limits
// given in characters count UTF-16 code units, as the edit controls and
// buffers they come from do (a character beyond the Basic Multilingual Plane
// counts two). Bytes that are not valid UTF-8 count one unit each.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vireo {

std::size_t Utf16Length(std::string_view utf8);

// The longest prefix of `utf8` that fits in `maxUnits` UTF-16 code units,
// never cutting a character in two.
std::string_view Utf16Prefix(std::string_view utf8, std::size_t maxUnits);

// Strict UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF):
// the length of the well-formed sequence at s[i], or 0 when none starts there.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i);
bool IsValidUtf8(std::string_view s);
// The code point of the well-formed sequence at s[i], advancing `i` past it;
// nullopt (and `i` unchanged) when none starts there.
std::optional<char32_t> DecodeUtf8(std::string_view s, std::size_t& i);

// The UTF-16 code units of a UTF-8 text. A byte that does not begin a
// well-formed sequence stands alone for its own value, so texts that differ
// still compare different.
std::u16string Utf16Units(std::string_view utf8);

// Orders texts by their UTF-16 code units, letter case counting ("Z" before
// "a"; a character beyond the Basic Multilingual Plane sorts by its
// surrogates, before U+E000-U+FFFF), as the platform's lists sort.
bool LessByUtf16(std::string_view a, std::string_view b);

}  // namespace vireo
