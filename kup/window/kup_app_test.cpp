#include "kup/window/kup_app.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/language.h"
#include "common/settings.h"
#include "kup/fake_diag_port.h"
#include "platform/linux/posix_shell.h"
#include "platform/qt/qt_message_loop.h"
#include "platform/testing/memory_registry.h"
#include "platform/testing/recording_message_box.h"
#include "platform/testing/test_temp_dir.h"

namespace vireo::kup {
namespace {

// VireoKup speaks the language chosen in the utility: LANGUAGE when it can
// be read, otherwise the locale's (and then it is stored, where the
// utility's key exists). Checked through the whole program start with no
// card: the one message it shows, and its exit status.
TEST(KupApp, TakesTheLanguageAsTheUtilityDoes) {
  struct Case {
    const char* name;
    bool key;
    std::optional<std::uint32_t> stored;
    const char* locale;
    const char* message;
    std::optional<std::uint32_t> storedAfter;
  };
  const Case cases[] = {
      {"stored English on a Japanese desktop", true, 2, "ja_JP.UTF-8", "It failed in the update.",
       2},
      {"stored Japanese on an English desktop", true, 1, "en_US.UTF-8",
       "ケータイアップデートに失敗しました。", 1},
      {"none stored, Japanese desktop", true, std::nullopt, "ja_JP.UTF-8",
       "ケータイアップデートに失敗しました。", 1},
      {"no utility key, English desktop", false, std::nullopt, "C", "It failed in the update.",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::test_support::TempDir dir;
    platform::MemoryRegistry registry;
    if (c.key) {
      ASSERT_TRUE(registry.CreateKey(kSettingsKey));
    }
    if (c.stored) {
      registry.WriteValue(kSettingsKey, "LANGUAGE", platform::RegValue::Dword(*c.stored));
    }
    platform::PosixShellOptions options;
    options.env = [&](const std::string& name) -> std::optional<std::string> {
      if (name == "LANG") return c.locale;
      return std::nullopt;
    };
    platform::PosixShell shell(options);
    platform::QtMessageLoop loop;
    testing::FakeDiagPort port;
    port.Pull();
    RecordingMessageBox boxes;
    int settled = 0;
    CQUILL_UP app({registry, shell, loop, port, boxes, dir.path(), [&](int) { ++settled; }});
    EXPECT_EQ(app.InitInstance(), 1);
    EXPECT_EQ(settled, 1);
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].text, c.message);
    EXPECT_EQ(ReadFlagDword(registry, kSettingsKey, "LANGUAGE"), c.storedAfter);
    EXPECT_EQ(registry.KeyExists(kSettingsKey), c.key);
  }
  SetLanguage(kLanguageJapanese);
}

}  // namespace
}  // namespace vireo::kup
