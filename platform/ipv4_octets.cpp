/*
 * Turns key presses in a row of octet fields into field actions and reads the typed texts as an
 * address. ClassifyOctetKey reduces a key to a kind. ActOnOctetKey then uses the field index,
 * text, cursor and selection to decide: the field takes the key, or focus moves to a neighbouring
 * field. AdvanceAfterTyping moves on once a field is filled by typing. The remaining functions
 * correct, read and pack the field texts.
 */
#include "platform/ipv4_octets.h"

#include <algorithm>

namespace vireo::platform {

OctetKey ClassifyOctetKey(char32_t ch, bool isBackspace, bool isLeft, bool isRight) {
  // Navigation flags win over the character, so a backspace reports Backspace whatever ch holds. A
  // blank separates fields just as a dot does.
  if (isBackspace) return OctetKey::Backspace;
  if (isLeft) return OctetKey::Left;
  if (isRight) return OctetKey::Right;
  if (ch >= U'0' && ch <= U'9') return OctetKey::Digit;
  if (ch == U'.' || ch == U' ') return OctetKey::Separator;
  return OctetKey::Other;
}

OctetAction ActOnOctetKey(OctetKey key, const OctetFieldState& state) {
  const bool last = state.field >= kOctetFields - 1;
  const bool atEnd = static_cast<std::size_t>(state.cursor) >= state.text.size();
  switch (key) {
    case OctetKey::Digit:
      // A full field with the cursor at its end and no selection passes the digit to the next
      // field, or drops it in the last field. With a selection, the digit replaces the selected
      // text instead.
      if (state.text.size() >= kOctetDigits && atEnd && !state.hasSelection) {
        return last ? OctetAction::Ignore : OctetAction::NextType;
      }
      return OctetAction::Type;
    case OctetKey::Separator:
      // Moving on needs a non-empty field, so typing "1.." does not skip past an empty field.
      return !last && !state.text.empty() ? OctetAction::Next : OctetAction::Ignore;
    case OctetKey::Backspace:
    case OctetKey::Left:
      // At the start of a field with no selection, Backspace and Left move to the previous field.
      // Otherwise the field handles the key itself.
      return state.cursor == 0 && !state.hasSelection && state.field > 0 ? OctetAction::Previous
                                                                         : OctetAction::Type;
    case OctetKey::Right:
      return atEnd && !state.hasSelection && !last ? OctetAction::NextStart : OctetAction::Type;
    case OctetKey::Other:
      break;
  }
  return OctetAction::Type;
}

// True only when the field is full and the cursor sits after its last digit. The last field never
// advances.
bool AdvanceAfterTyping(int field, std::string_view text, int cursor) {
  return field < kOctetFields - 1 && text.size() == kOctetDigits &&
         static_cast<std::size_t>(cursor) == kOctetDigits;
}

namespace {

// Digits only, at most three of them: anything else reads as blank.
int ParseOctet(std::string_view text) {
  if (text.empty() || text.size() > kOctetDigits) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::string CorrectedOctet(std::string_view text) {
  // "300" becomes "255". Blank text and text that is not digits stay as they are.
  return ParseOctet(text) > 255 ? std::string("255") : std::string(text);
}

std::uint8_t OctetValue(std::string_view text) {
  // The -1 that ParseOctet gives for blank or invalid text clamps to 0.
  return static_cast<std::uint8_t>(std::clamp(ParseOctet(text), 0, 255));
}

std::uint32_t AddressOf(const OctetTexts& texts) {
  std::uint32_t address = 0;
  // The first text lands in the highest byte. For four texts "10", "1", "2", "3", the result is
  // 0x0A010203.
  for (const std::string& text : texts) address = address << 8 | OctetValue(text);
  return address;
}

bool IsBlankAddress(const OctetTexts& texts) {
  return std::all_of(texts.begin(), texts.end(), [](const std::string& t) { return t.empty(); });
}

}  // namespace vireo::platform
