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
