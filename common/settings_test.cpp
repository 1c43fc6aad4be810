/*
 * Checks ReadFlagDword against stored values of several types and lengths, including both sides of
 * the 500-byte limit.
 */
#include "common/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/memory_registry.h"

namespace vireo {
namespace {

using platform::MemoryRegistry;
using platform::RegType;
using platform::RegValue;

// Builds raw bytes tagged Binary, which shows that the reader ignores the declared type.
RegValue Binary(std::string bytes) { return RegValue{RegType::Binary, std::move(bytes)}; }

TEST(ReadFlagDword, ReadsLikeAFiveHundredByteDwordBuffer) {
  struct Case {
    const char* what;
    std::optional<RegValue> stored;
    std::optional<uint32_t> expected;
  };
  // The string "12" is stored as the bytes 0x31 and 0x32, which read little-endian as 0x3231. The
  // 500-byte case is accepted and uses only its first four bytes, 07 ff ff ff, giving 0xffffff07.
  const Case cases[] = {
      {"missing", std::nullopt, std::nullopt},
      {"dword", RegValue::Dword(1), 1u},
      {"dword, all bytes", RegValue::Dword(0x01020304), 0x01020304u},
      {"string read as bytes", RegValue::String("12"), 0x3231u},
      {"two bytes zero-padded", Binary("\x05\x01"), 0x0105u},
      {"empty", Binary(""), 0u},
      {"500 bytes", Binary(std::string("\x07") + std::string(499, '\xff')), 0xffffff07u},
      {"501 bytes", Binary(std::string(501, '\x01')), std::nullopt},
  };
  for (const Case& c : cases) {
    // A fresh registry for each case keeps one row's value from leaking into the next.
    MemoryRegistry reg;
    ASSERT_TRUE(reg.CreateKey(kSettingsKey));
    if (c.stored) {
      ASSERT_TRUE(reg.WriteValue(kSettingsKey, "FLAG", *c.stored));
    }
    EXPECT_EQ(ReadFlagDword(reg, kSettingsKey, "FLAG"), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace vireo
