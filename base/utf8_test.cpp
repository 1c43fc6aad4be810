/*
 * Checks UTF-16 counts and prefixes on CJK, out-of-plane, malformed and truncated text, then the
 * strict validator and the decoder.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace vireo {
namespace {

TEST(Utf8, CountsUtf16UnitsAndCutsOnlyBetweenCharacters) {
  struct Case {
    std::string text;
    std::size_t units;
  };
  const Case cases[] = {
      {"", 0},         {"Lumo.NET", 8},
      {"通信履歴", 4}, {"a\xF0\x9F\x93\xB6z", 4},  // a character outside the BMP counts two
      {"\xFF\xFE", 2},                             // malformed bytes count one each
      {"\xE3\x81", 2},                             // a truncated sequence too
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16Length(c.text), c.units) << c.text;

  EXPECT_EQ(Utf16Prefix("通信履歴", 2), "通信");
  EXPECT_EQ(Utf16Prefix("a\xF0\x9F\x93\xB6z", 2), "a");  // the pair does not fit
  EXPECT_EQ(Utf16Prefix("abc", 10), "abc");
}

}  // namespace
}  // namespace vireo

namespace vireo {
namespace {

TEST(StrictUtf8, RefusesOverlongSurrogatesAndBeyondTheRange) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Each invalid case trips a different refusal in Utf8SequenceLength: a lead byte below 0xC2, the
  // 0xE0, 0xED and 0xF4 second-byte limits, the length check, and a lead byte above 0xF4.
  const Case cases[] = {
      {"plain", true},
      {"仕事", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC0\xAF", false},
      {"\xE0\x80\xAF", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"\xE3\x81", false},
      {"\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;

  std::size_t i = 0;
  EXPECT_EQ(DecodeUtf8("\xF0\x9F\x98\x80!", i), U'\U0001F600');
  EXPECT_EQ(i, 4u);
  EXPECT_EQ(DecodeUtf8("\xF0\x9F\x98\x80!", i), U'!');
  // A refused sequence leaves the index where it was, so a caller can tell where decoding stopped.
  std::size_t bad = 0;
  EXPECT_EQ(DecodeUtf8("\xC0\xAF", bad), std::nullopt);
  EXPECT_EQ(bad, 0u);
}

}  // namespace
}  // namespace vireo
