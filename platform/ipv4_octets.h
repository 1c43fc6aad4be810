// The key rules of a four-octet IPv4 address editor, kept apart from any
// toolkit: what a key does in one octet field (type into it, move to the
// next or previous field, or nothing), how an octet left with a value above
// 255 is corrected, and how blank octets read.
//
// An octet field holds up to three digits or nothing. Fields are numbered 0
// to 3, first octet first.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vireo::platform {

inline constexpr int kOctetFields = 4;
inline constexpr std::size_t kOctetDigits = 3;

enum class OctetKey {
  Digit,      // '0'-'9'
  Separator,  // '.' or a blank
  Backspace,
  Left,  // the cursor key
  Right,
  Other,  // anything else: left to the field (cursor keys, Delete, Tab ...)
};

// What to do with a key pressed in a field, decided before the field sees it.
enum class OctetAction {
  Type,       // the field takes the key as usual
  Next,       // move to the next field, all of it selected; the key is used up
  NextType,   // move to the next field, all of it selected, and type the key there
  NextStart,  // move to the next field, cursor at its start; the key is used up
  Previous,   // move to the previous field, cursor at its end; the key is used up
  Ignore,     // the key is used up and nothing happens
};

// One field at the moment of a key press.
struct OctetFieldState {
  int field = 0;
  std::string_view text;
  int cursor = 0;  // 0 .. text.size()
  bool hasSelection = false;
};

// `ch` is the character a key types (0 for none); the flags name the keys
// that type nothing.
OctetKey ClassifyOctetKey(char32_t ch, bool isBackspace, bool isLeft = false, bool isRight = false);

// The rules:
//  - a digit is typed; when the field is full, the cursor at its end and
//    nothing selected, it goes to the next field instead (the last field
//    refuses it);
//  - "." or a blank moves on to the next field once this one holds digits
//    (it is used up either way);
//  - Backspace, or the left cursor key, at the start of a field with nothing
//    selected moves back to the end of the previous field;
//  - the right cursor key at the end of a field with nothing selected moves
//    on to the start of the next one (NextStart).
OctetAction ActOnOctetKey(OctetKey key, const OctetFieldState& state);

// After a digit was typed: a field that has just become full, with the
// cursor at its end, hands over to the next one.
bool AdvanceAfterTyping(int field, std::string_view text, int cursor);

// The text an octet shows once the user leaves it: a value above 255 becomes
// "255"; anything else (blank included) stays as it is.
std::string CorrectedOctet(std::string_view text);

// The value of one field: blank reads 0, above 255 reads 255.
std::uint8_t OctetValue(std::string_view text);

using OctetTexts = std::array<std::string, kOctetFields>;

// The address of four fields, first octet in the high byte.
std::uint32_t AddressOf(const OctetTexts& texts);
// Whether every field is blank (the whole address is).
bool IsBlankAddress(const OctetTexts& texts);

}  // namespace vireo::platform
