/*
 * Checks the octet editor's key and value rules by calling the free functions directly. The first
 * test runs a table of key presses at field edges through ActOnOctetKey, then spot-checks
 * ClassifyOctetKey and AdvanceAfterTyping. The second covers the text shown after leaving a field,
 * clamped reading and the packed address.
 */
#include "platform/ipv4_octets.h"

#include <gtest/gtest.h>

namespace vireo::platform {
namespace {

TEST(Ipv4Octets, KeyActionsAtFieldEdges) {
  struct Case {
    OctetKey key;
    OctetFieldState state;
    OctetAction want;
  };
  // Each row gives key, state {field, text, cursor, selection} and the wanted action. Field 3 is
  // the last, so a separator or a full-field digit there is used up. Field 0 has nothing before
  // it, so Backspace at its start stays an ordinary Type.
  const Case cases[] = {
      {OctetKey::Digit, {0, "", 0, false}, OctetAction::Type},
      {OctetKey::Digit, {0, "19", 2, false}, OctetAction::Type},
      // A full field passes the digit on, unless the digit replaces a selection
      // or goes inside the field.
      {OctetKey::Digit, {0, "192", 3, false}, OctetAction::NextType},
      {OctetKey::Digit, {0, "192", 3, true}, OctetAction::Type},
      {OctetKey::Digit, {0, "192", 1, false}, OctetAction::Type},
      {OctetKey::Digit, {3, "255", 3, false}, OctetAction::Ignore},
      // "." and a blank move on only from a field that holds digits.
      {OctetKey::Separator, {1, "1", 1, false}, OctetAction::Next},
      {OctetKey::Separator, {1, "", 0, false}, OctetAction::Ignore},
      {OctetKey::Separator, {3, "1", 1, false}, OctetAction::Ignore},
      // Backspace at a field's start goes back; elsewhere it deletes.
      {OctetKey::Backspace, {2, "12", 0, false}, OctetAction::Previous},
      {OctetKey::Backspace, {2, "", 0, false}, OctetAction::Previous},
      {OctetKey::Backspace, {0, "12", 0, false}, OctetAction::Type},
      {OctetKey::Backspace, {2, "12", 0, true}, OctetAction::Type},
      {OctetKey::Backspace, {2, "12", 1, false}, OctetAction::Type},
      {OctetKey::Left, {2, "12", 0, false}, OctetAction::Previous},
      {OctetKey::Left, {2, "12", 1, false}, OctetAction::Type},
      {OctetKey::Right, {2, "12", 2, false}, OctetAction::NextStart},
      {OctetKey::Right, {2, "12", 1, false}, OctetAction::Type},
      {OctetKey::Right, {3, "12", 2, false}, OctetAction::Type},
      {OctetKey::Other, {2, "12", 0, false}, OctetAction::Type},
  };
  for (const Case& c : cases) {
    // The streamed text names the failing row, since one loop checks every row.
    EXPECT_EQ(ActOnOctetKey(c.key, c.state), c.want)
        << "field " << c.state.field << " text '" << c.state.text << "' cursor " << c.state.cursor;
  }
  EXPECT_EQ(ClassifyOctetKey(U' ', false), OctetKey::Separator);
  EXPECT_EQ(ClassifyOctetKey(U'a', false), OctetKey::Other);
  EXPECT_EQ(ClassifyOctetKey(U'\b', true), OctetKey::Backspace);
  // A field that has just become full ("255" with the cursor at 3) hands over, except from the
  // last field or with the cursor short of the end.
  EXPECT_TRUE(AdvanceAfterTyping(2, "255", 3));
  EXPECT_FALSE(AdvanceAfterTyping(3, "255", 3));
  EXPECT_FALSE(AdvanceAfterTyping(0, "255", 2));
}

TEST(Ipv4Octets, ValuesClampingAndBlank) {
  EXPECT_EQ(CorrectedOctet("300"), "255");
  EXPECT_EQ(CorrectedOctet("999"), "255");
  EXPECT_EQ(CorrectedOctet("255"), "255");
  // Leading zeros stay as typed; only values above 255 are replaced.
  EXPECT_EQ(CorrectedOctet("007"), "007");
  EXPECT_EQ(CorrectedOctet(""), "");
  EXPECT_EQ(OctetValue(""), 0);
  EXPECT_EQ(OctetValue("256"), 255);
  EXPECT_EQ(OctetValue("010"), 10);
  // Text that is not a number reads 0, as blank does.
  EXPECT_EQ(OctetValue("x"), 0);
  // Traced: 192<<24 | 168<<16 | 0<<8 | 1 = 0xC0A80001, with the blank third field reading 0.
  EXPECT_EQ(AddressOf({"192", "168", "", "1"}), 0xC0A80001u);
  EXPECT_TRUE(IsBlankAddress({"", "", "", ""}));
  // "0" is not blank, although it has the same value as a blank field.
  EXPECT_FALSE(IsBlankAddress({"", "", "0", ""}));
}

}  // namespace
}  // namespace vireo::platform
