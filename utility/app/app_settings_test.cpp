/*
 * Exercises the start-up settings and CQUILLApp against a real PosixShell and an in-memory
 * registry. Each test gets its own temporary directory, which holds the data home, a runtime
 * directory, the program's directory and a home. MakeShell builds each shell from a snapshot of
 * env_, so a test changes the environment by editing env_ and then making a new shell. The tests
 * cover first and later starts, flag defaults, data folders blocked by a file or an overlong path,
 * and user lookups in the bookkeeping ini. The last test runs one copy inside another to check the
 * instance lock.
 */
#include "utility/app/app_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "common/language.h"
#include "platform/ini_file.h"
#include "platform/linux/instance_lock.h"
#include "platform/linux/posix_shell.h"
#include "platform/testing/memory_registry.h"
#include "utility/app/startup.h"

namespace vireo::app {
namespace {

namespace fs = std::filesystem;
using platform::kRunKey;
using platform::RegValue;

// A user's world in a temp directory: data home, runtime dir, the program's
// directory, and the locale, all given to a real PosixShell.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root joins the process id and the test name, so runs in other processes and other tests
    // use separate directories. remove_all first clears anything left behind by an earlier run.
    root_ = fs::temp_directory_path() /
            ("vireo-app-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    for (const char* d : {"data", "run", "bin", "home"}) fs::create_directories(root_ / d);
    // The runtime directory gets owner-only permissions, as XDG runtime directories must have.
    fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    // Points at a .local/share that SetUp does not create, so EnsureBaseFolder has to build it.
    env_["XDG_DATA_HOME"] = (root_ / "data" / ".local" / "share").string();
    env_["XDG_RUNTIME_DIR"] = (root_ / "run").string();
    env_["HOME"] = (root_ / "home").string();
    env_["LANG"] = "ja_JP.UTF-8";
  }
  void TearDown() override {
    fs::remove_all(root_);
    // Restores the process-wide language, which LoadLanguage changes.
    SetLanguage(kLanguageJapanese);
  }

  std::unique_ptr<platform::PosixShell> MakeShell(std::string user = "bob") {
    platform::PosixShellOptions options;
    options.programPath = ProgramPath();
    options.userName = std::move(user);
    // The map is copied into the lambda when the shell is made, so later edits to env_ reach only
    // shells made afterwards.
    options.env = [env = env_](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    return std::make_unique<platform::PosixShell>(options);
  }
  std::string ProgramPath() const { return (root_ / "bin" / "VireoUtility").string(); }
  std::optional<uint32_t> Flag(std::string_view name) {
    return ReadFlagDword(registry_, kSettingsKey, name);
  }

  fs::path root_;
  std::map<std::string, std::string> env_;
  platform::MemoryRegistry registry_;
};

TEST_F(StartupTest, FirstStartSwitchesAutoStartOnAndSettlesTheLanguage) {
  struct Case {
    std::optional<std::string> lang;
    int language;
  };
  // Each case pairs a LANG value with the language LoadLanguage should settle on. Japanese locales
  // give 1, and every other one, including an unset LANG, gives 2.
  const Case cases[] = {
      {"ja_JP.UTF-8", 1}, {"en_US.UTF-8", 2}, {"C", 2}, {std::nullopt, 2},
      {"de_DE", 2},       {"ja\x01", 1},  // an unreadable locale selects Japanese
  };
  for (const auto& c : cases) {
    // A fresh registry for each case makes each case a first start.
    platform::MemoryRegistry registry;
    if (c.lang)
      env_["LANG"] = *c.lang;
    else
      env_.erase("LANG");
    auto shell = MakeShell();
    AppContext ctx{registry, *shell};
    EXPECT_TRUE(EnsureDataFolders(ctx));
    RegisterAutoRunOnFirstStart(ctx);
    EXPECT_EQ(LoadLanguage(ctx), c.language);
    EXPECT_EQ(Language(), c.language);
    EXPECT_EQ(ReadFlagDword(registry, kSettingsKey, "LANGUAGE"), static_cast<uint32_t>(c.language));
    EXPECT_EQ(ReadFlagDword(registry, kSettingsKey, "AUTO_RUN"), 1u);
    EXPECT_EQ(registry.ReadValue(kRunKey, kRunValueName),
              RegValue::String("\"" + ProgramPath() + "\""));
  }
  // The data home itself did not exist yet.
  EXPECT_TRUE(
      fs::is_directory(root_ / "data" / ".local" / "share" / "Halvern" / "Lumo Vireo" / "log"));
}

TEST_F(StartupTest, LaterStartsKeepTheUsersChoices) {
  auto shell = MakeShell();
  AppContext ctx{registry_, *shell};
  ASSERT_TRUE(registry_.CreateKey(kSettingsKey));
  // AUTO_RUN stored as 0 makes RegisterAutoRunOnFirstStart return at once, so no Run value
  // appears.
  registry_.WriteValue(kSettingsKey, "AUTO_RUN", RegValue::Dword(0));
  registry_.WriteValue(kSettingsKey, "LANGUAGE", RegValue::Dword(3));
  RegisterAutoRunOnFirstStart(ctx);
  EXPECT_FALSE(registry_.ReadValue(kRunKey, kRunValueName));
  EXPECT_EQ(Flag("AUTO_RUN"), 0u);
  // Any stored language stands, even on a Japanese system; 3 reads as English.
  EXPECT_EQ(LoadLanguage(ctx), 3);
  EXPECT_FALSE(IsJapanese(Language()));
}

TEST_F(StartupTest, FlagsReadTheirDefaultsWhenMissingOrUnreadable) {
  EXPECT_EQ(ReadMinStart(registry_), 0);  // no key at all
  EXPECT_EQ(ReadLedOn(registry_), 1);
  ASSERT_TRUE(registry_.CreateKey(kSettingsKey));
  registry_.WriteValue(kSettingsKey, "MIN_START", RegValue::Dword(1));
  registry_.WriteValue(kSettingsKey, "LED_ON", RegValue::Dword(0));
  EXPECT_EQ(ReadMinStart(registry_), 1);
  EXPECT_EQ(ReadLedOn(registry_), 0);
  // A 600-character string under LED_ON makes ReadFlagDword return nothing, so the default of 1
  // comes back.
  registry_.WriteValue(kSettingsKey, "LED_ON", RegValue::String(std::string(600, 'x')));
  EXPECT_EQ(ReadLedOn(registry_), 1);  // too large for the reader's buffer
}

TEST_F(StartupTest, DataFoldersStopAtSomethingInTheWay) {
  auto shell = MakeShell();
  AppContext ctx{registry_, *shell};
  fs::create_directories(root_ / "data" / ".local" / "share");
  // Halvern is a file: FileExists accepts it, and creating Lumo Vireo beneath it then fails.
  std::ofstream(root_ / "data" / ".local" / "share" / "Halvern") << "a file, not a folder";
  EXPECT_FALSE(EnsureDataFolders(ctx));
  // A base of 256 characters plus "/Halvern" comes to 264 units, which is over the 260 limit.
  env_["XDG_DATA_HOME"] = "/" + std::string(255, 'd');
  auto longShell = MakeShell();
  AppContext longCtx{registry_, *longShell};
  EXPECT_FALSE(EnsureDataFolders(longCtx));  // the path would reach 260 characters
}

TEST_F(StartupTest, UsersAreRecordedOnceAndCaseMatters) {
  const std::string ini = (root_ / "bin" / "vireomng.ini").string();
  // The ini holds Bob capitalised, so the lookup for bob misses while alice matches.
  std::ofstream(ini) << "[BOOT]\r\nUSERNUM=2\r\nUSER0=alice\r\nUSER1=Bob\r\n";
  auto shell = MakeShell("bob");
  AppContext ctx{registry_, *shell};
  EXPECT_FALSE(IsUserRecorded(ctx));

  auto alice = MakeShell("alice");
  AppContext aliceCtx{registry_, *alice};
  EXPECT_TRUE(IsUserRecorded(aliceCtx));

  // RecordUser runs VireoMng from the program's directory with the bare name.
  EXPECT_FALSE(RecordUser(ctx));  // not installed there yet
  // Puts the built VireoMng beside the program; running it appends bob as USER2.
  fs::copy_file(VIREO_MNG_PATH, root_ / "bin" / "VireoMng");
  EXPECT_TRUE(RecordUser(ctx));
  EXPECT_EQ(platform::IniFile(ini).GetString("BOOT", "USER2", ""), "bob");
  EXPECT_TRUE(IsUserRecorded(ctx));
}

TEST_F(StartupTest, AHugeCountIsHarmlessAndOnlyWrittenKeysCount) {
  auto shell = MakeShell("carol");
  AppContext ctx{registry_, *shell};
  std::ofstream((root_ / "bin" / "vireomng.ini").string())
      << "[BOOT]\nUSERNUM=2147483647\nUSER0=alice\nUSER7=carol\n";
  EXPECT_TRUE(IsUserRecorded(ctx));
  std::ofstream((root_ / "bin" / "vireomng.ini").string())
      << "[BOOT]\nUSERNUM=2147483647\nUSER0=alice\nUSER07=carol\n";
  EXPECT_FALSE(IsUserRecorded(ctx));  // "USER07" is not a key the writer makes
}

// The second copy is started without a session runtime directory (from a
// plain login shell, say): it must still find the first.
TEST_F(StartupTest, ASecondCopyEndsSilentlyAfterTheIdempotentSteps) {
  auto shell = MakeShell();
  // The first shell was made before the erase, so only bareShell lacks XDG_RUNTIME_DIR. Each lock
  // set asks its own shell for the lock directory.
  env_.erase("XDG_RUNTIME_DIR");
  auto bareShell = MakeShell();
  platform::MemoryRegistry secondRegistry;
  int windowsRun = 0;
  CQUILLApp::Outcome second{};
  platform::FileInstanceLocks locks([&] { return shell->LockDir(); });
  platform::FileInstanceLocks bareLocks([&] { return bareShell->LockDir(); });
  // The first copy's window callback starts the second copy while the first still holds the lock,
  // so the second must return SecondCopy without running its window.
  auto first = std::make_unique<CQUILLApp>(
      AppContext{registry_, *shell}, locks, [&](const std::string& caption) {
        ++windowsRun;
        EXPECT_EQ(caption, "Vireo ユーティリティ");
        CQUILLApp copy({secondRegistry, *bareShell}, bareLocks,
                       [&](const std::string&) { ++windowsRun; });
        second = copy.InitInstance();
      });
  EXPECT_EQ(first->InitInstance(), CQUILLApp::Outcome::Ran);
  EXPECT_EQ(second, CQUILLApp::Outcome::SecondCopy);
  EXPECT_EQ(windowsRun, 1);
  // The second copy still did the steps before the check, but not the language.
  EXPECT_EQ(ReadFlagDword(secondRegistry, kSettingsKey, "AUTO_RUN"), 1u);
  EXPECT_FALSE(ReadFlagDword(secondRegistry, kSettingsKey, "LANGUAGE"));
  // IniPath was set from BookkeepingPath before the lock check: the ini beside the program.
  EXPECT_EQ(first->IniPath(), (root_ / "bin" / "vireomng.ini").string());

  // Once the first copy has ended, a new start runs again.
  first.reset();
  CQUILLApp later({registry_, *shell}, locks, [&](const std::string&) { ++windowsRun; });
  EXPECT_EQ(later.InitInstance(), CQUILLApp::Outcome::Ran);
  EXPECT_EQ(windowsRun, 2);
}

}  // namespace
}  // namespace vireo::app
