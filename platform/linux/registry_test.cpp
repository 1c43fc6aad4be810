/*
 * Tests the Registry interface and its file-backed store. A parameterized suite runs the same
 * path, name and missing-key rules against the in-memory store and FileRegistry. The FileRegistry
 * tests write through one instance and read through a fresh one, so only what reached the hive
 * file counts. They cover byte-exact round trips, writers in threads and in forked processes,
 * damaged, unreadable and over-long hives, and mirroring the Run value to an autostart desktop
 * entry. AutostartEntry's Exec quoting and the default paths from XDG_CONFIG_HOME are checked on
 * their own.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <thread>

#include "platform/linux/atomic_file.h"
#include "platform/linux/file_registry.h"
#include "platform/testing/memory_registry.h"
#include "platform/testing/test_temp_dir.h"

namespace vireo::platform {
namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

// A Binary value holding the given bytes unchanged.
RegValue Binary(std::string bytes) { return RegValue{RegType::Binary, std::move(bytes)}; }

// A program's settings key and its Run value, mirrored to its autostart entry.
constexpr std::string_view kSettingsKey = "SOFTWARE\\Halvern Corporation\\Vireo Utility";
constexpr std::string_view kRunValueName = "Vireo Utility";

// Ties the Run value named kRunValueName to vireo-utility.desktop in dir, whose Name line reads
// "Vireo Utility".
AutostartMirror Mirror(std::string dir) {
  return {std::move(dir), std::string(kRunValueName), "vireo-utility.desktop", "Vireo Utility"};
}

// lstat, so a link counts even when its target is missing.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// What the file holds, written out again: equal to the file when every line
// of it parsed.
std::string Reformatted(const std::string& path) {
  // Lines the parser drops are missing from the formatted text, so comparing it with the file
  // checks that every line parsed.
  RegistryTree tree;
  ParseHive(ReadFile(path), tree);
  return FormatHive(tree);
}

// ---- Semantics both stores share ------------------------------------------

struct StoreKind {
  const char* name;
  // Builds a fresh store inside the test's temporary directory.
  std::function<std::unique_ptr<Registry>(const TempDir&)> make;
};

class RegistrySemantics : public ::testing::TestWithParam<StoreKind> {
 protected:
  TempDir dir_;
  // dir_ is declared first, so it already exists when this initializer uses it.
  std::unique_ptr<Registry> reg_ = GetParam().make(dir_);
};

TEST_P(RegistrySemantics, PathsAndNamesIgnoreCaseAndTrailingBackslash) {
  EXPECT_FALSE(reg_->KeyExists(kSettingsKey));
  // Keys are created parent first; the trailing backslash on the second path is accepted.
  ASSERT_TRUE(reg_->CreateKey("Software\\Halvern Corporation"));
  ASSERT_TRUE(reg_->CreateKey("SOFTWARE\\Halvern Corporation\\Vireo Utility\\"));
  EXPECT_TRUE(reg_->KeyExists(kSettingsKey));
  EXPECT_TRUE(reg_->KeyExists("software\\HALVERN corporation\\"));
  // A key matches only whole path components, never a prefix of one.
  EXPECT_FALSE(reg_->KeyExists("Software\\Halvern"));

  ASSERT_TRUE(reg_->WriteValue(kSettingsKey, "LANGUAGE", RegValue::Dword(2)));
  EXPECT_EQ(reg_->ReadValue("software\\halvern corporation\\vireo utility\\", "language"),
            RegValue::Dword(2));
  // Value names ignore case, so this write replaces "LANGUAGE" rather than adding a second value.
  ASSERT_TRUE(reg_->WriteValue("Software\\Halvern Corporation\\Vireo Utility", "Language",
                               RegValue::Dword(1)));
  EXPECT_EQ(reg_->ReadValue(kSettingsKey, "LANGUAGE"), RegValue::Dword(1));

  EXPECT_TRUE(reg_->DeleteValue(kSettingsKey, "language"));
  EXPECT_EQ(reg_->ReadValue(kSettingsKey, "LANGUAGE"), std::nullopt);
  // A second delete of the same value reports false.
  EXPECT_FALSE(reg_->DeleteValue(kSettingsKey, "LANGUAGE"));

  // An empty path, a lone backslash, an empty component and a leading backslash are each rejected.
  for (std::string_view bad : {"", "\\", "A\\\\B", "\\A"}) {
    EXPECT_FALSE(reg_->CreateKey(bad)) << bad;
    EXPECT_FALSE(reg_->KeyExists(bad)) << bad;
  }
}

TEST_P(RegistrySemantics, RunKeyAlwaysExistsAndMissingKeysRefuseWrites) {
  // The Run key exists in a fresh store without any CreateKey.
  EXPECT_TRUE(reg_->KeyExists(kRunKey));
  EXPECT_TRUE(reg_->KeyExists("software\\microsoft\\windows\\currentversion\\run"));
  EXPECT_TRUE(reg_->WriteValue(kRunKey, "Other", RegValue::String("x")));
  EXPECT_EQ(reg_->ReadValue(kRunKey, "OTHER"), RegValue::String("x"));

  EXPECT_EQ(reg_->ReadValue(kSettingsKey, "LANGUAGE"), std::nullopt);
  // A write under a missing key fails instead of creating the key.
  EXPECT_FALSE(reg_->WriteValue(kSettingsKey, "LANGUAGE", RegValue::Dword(1)));
  EXPECT_FALSE(reg_->DeleteValue(kSettingsKey, "LANGUAGE"));
  EXPECT_FALSE(reg_->KeyExists(kSettingsKey));
  ASSERT_TRUE(reg_->CreateKey(kSettingsKey));
  EXPECT_EQ(reg_->ReadValue(kSettingsKey, "LANGUAGE"), std::nullopt);
}

// The last argument names each instance "Memory" or "File" in the test names.
INSTANTIATE_TEST_SUITE_P(Stores, RegistrySemantics,
                         ::testing::Values(StoreKind{"Memory",
                                                     [](const TempDir&) {
                                                       return std::make_unique<MemoryRegistry>();
                                                     }},
                                           StoreKind{"File",
                                                     [](const TempDir& dir) {
                                                       // None of the directories under the temporary
                                                       // directory exist yet, so the file store's writes
                                                       // must create them.
                                                       return std::make_unique<FileRegistry>(
                                                           dir / "cfg/vireo/registry.ini",
                                                           Mirror(dir / "cfg/autostart"));
                                                     }}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The hive file ----------------------------------------------------------

class FileRegistryTest : public ::testing::Test {
 protected:
  // Each call makes a new instance on the same hive, so instances share data only through the
  // file.
  FileRegistry Open() const { return FileRegistry(hive_, Mirror(autostart_)); }

  TempDir dir_;
  std::string hive_ = dir_ / "cfg/vireo/registry.ini";
  std::string autostart_ = dir_ / "cfg/autostart";
};

TEST_F(FileRegistryTest, AnyNamesAndBytesRoundTripThroughAFreshInstance) {
  std::string allBytes;
  // All 256 byte values, NUL and bytes that are not UTF-8 among them.
  for (int i = 0; i < 256; ++i) allBytes += static_cast<char>(i);
  struct Entry {
    std::string key;
    std::string name;
    RegValue value;
  };
  // The names and data hold the format's own characters ('[', ']', '=', ';', '#', '%', newlines),
  // blanks at both ends, an empty name, bad UTF-8, type number 7 and a two-byte dword; each must
  // come back byte for byte.
  const Entry entries[] = {
      {std::string(kSettingsKey), "AUTO_RUN", RegValue::Dword(1)},
      {std::string(kSettingsKey), "CONNECT_ENTRY", RegValue::String("Lumo.NET")},
      {std::string(kSettingsKey), "名前 = x]\n[y;#%41", RegValue::String("日本語 %41\r\n = ] ")},
      {std::string(kSettingsKey), " edge blanks ", RegValue::String(" both ")},
      {std::string(kSettingsKey), "", Binary(allBytes)},
      {"SOFTWARE\\Odd [key]=;#%\\ sub ", "bad utf8",
       RegValue::String(std::string_view("\xff\xfe\xc3(\0x", 6))},
      {"SOFTWARE\\Odd [key]=;#%\\ sub ", "type 7",
       RegValue{static_cast<RegType>(7), std::string("a\0b", 3)}},
      {"SOFTWARE\\Odd [key]=;#%\\ sub ", "short dword", RegValue{RegType::Dword, "\x02\x01"}},
  };
  {
    FileRegistry writer = Open();
    for (const Entry& e : entries) {
      ASSERT_TRUE(writer.CreateKey(e.key)) << e.key;
      ASSERT_TRUE(writer.WriteValue(e.key, e.name, e.value)) << e.name;
    }
  }
  // The writer's scope has ended, so the reader sees only what the file holds.
  FileRegistry reader = Open();
  for (const Entry& e : entries) EXPECT_EQ(reader.ReadValue(e.key, e.name), e.value) << e.name;

  const std::string text = ReadFile(hive_);
  EXPECT_THAT(text, ::testing::HasSubstr("\n[SOFTWARE\\Halvern Corporation\\Vireo Utility]\n"));
  // Blanks at either end of a name or of string data are written as %20.
  EXPECT_THAT(text, ::testing::HasSubstr("\n%20edge blanks%20=string:%20both%20\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("AUTO_RUN=dword:00000001\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("CONNECT_ENTRY=string:Lumo.NET\n"));
  // Every line of the written hive parses back.
  EXPECT_EQ(Reformatted(hive_), text);
  struct stat st;
  ASSERT_EQ(::stat(hive_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FileRegistryTest, ConcurrentWritersInOneProcessLoseNothing) {
  ASSERT_TRUE(Open().CreateKey(kSettingsKey));
  // Four threads, each with its own instance, write 12 distinct names each; all 48 must be present
  // afterwards.
  constexpr int kThreads = 4, kValues = 12;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      FileRegistry reg = Open();
      for (int i = 0; i < kValues; ++i) {
        EXPECT_TRUE(reg.WriteValue(kSettingsKey, "T" + std::to_string(t) + "_" + std::to_string(i),
                                   RegValue::Dword(static_cast<uint32_t>(i))));
      }
    });
  }
  for (auto& th : threads) th.join();
  FileRegistry reg = Open();
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kValues; ++i) {
      EXPECT_EQ(reg.ReadValue(kSettingsKey, "T" + std::to_string(t) + "_" + std::to_string(i)),
                RegValue::Dword(static_cast<uint32_t>(i)));
    }
  }
}

TEST_F(FileRegistryTest, ConcurrentWriterProcessesLoseNothing) {
  ASSERT_TRUE(Open().CreateKey(kSettingsKey));
  constexpr int kChildren = 3, kValues = 12;
  // Each child blocks reading the pipe until the parent closes the write end; the read then
  // returns end-of-file in every child at once.
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(gate[1]);
      char byte;
      while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
      }
      FileRegistry reg = Open();
      bool ok = true;
      for (int i = 0; i < kValues; ++i) {
        // The data is the child's number, so a value stored under another child's name shows up as
        // wrong.
        ok &= reg.WriteValue(kSettingsKey, "P" + std::to_string(c) + "_" + std::to_string(i),
                             RegValue::Dword(static_cast<uint32_t>(c)));
      }
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);  // all children start writing at once
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Code 0 only when every write in that child returned true.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  FileRegistry reg = Open();
  for (int c = 0; c < kChildren; ++c) {
    for (int i = 0; i < kValues; ++i) {
      EXPECT_EQ(reg.ReadValue(kSettingsKey, "P" + std::to_string(c) + "_" + std::to_string(i)),
                RegValue::Dword(static_cast<uint32_t>(c)));
    }
  }
}

TEST_F(FileRegistryTest, DamagedFileKeepsWhatParsesAndTheNextWriteIsClean) {
  const std::string_view alphabet("[]=%\n\r\0xyz:\\", 12);
  std::string garbage;
  // A fixed seed gives the same 40,000 bytes on each run: a byte from the format's special
  // characters, NUL included, then the seed's top byte, 20,000 times.
  uint32_t seed = 12345;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    garbage += alphabet[(seed >> 16) % alphabet.size()];
    garbage += static_cast<char>(seed >> 24);
  }
  const std::string good = "[A]\nGOOD=dword:00000005\n";
  struct Case {
    const char* what;
    std::string contents;
    // Whether "[A]" with GOOD = 5 must survive the damage.
    bool goodKept;
  };
  const Case cases[] = {
      {"empty", "", false},
      {"garbage", garbage, false},
      {"cut inside a value", good + "CUT=dword:0000", true},
      {"cut inside a section", good + "[SOFTWARE\\Hal", true},
      {"broken lines",
       "X=dword:00000001\n" + good +
           "noequals\nBAD=hex:abc\nBAD=string:%zz\nBAD=nope:1\nBAD=dword:xyz00000\n[a%zz]\nBAD="
           "dword:"
           "00000001\n",
       true},
      {"CR LF", "[A]\r\nGOOD=dword:00000005\r\n", true},
      {"garbage around", garbage + "\n" + good + garbage, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case rewrites the same hive from scratch after making its directory.
    ASSERT_TRUE(MakeDirectories(DirectoryOf(hive_)));
    WriteFile(hive_, c.contents);
    FileRegistry reg = Open();
    // The Run key exists whatever the file holds.
    EXPECT_TRUE(reg.KeyExists(kRunKey));
    if (c.goodKept) {
      EXPECT_EQ(reg.ReadValue("A", "GOOD"), RegValue::Dword(5));
      EXPECT_EQ(reg.ReadValue("A", "BAD"), std::nullopt);
      EXPECT_EQ(reg.ReadValue("A", "CUT"), std::nullopt);
      EXPECT_EQ(reg.ReadValue("A", "X"), std::nullopt);
    }
    ASSERT_TRUE(reg.CreateKey("B"));
    ASSERT_TRUE(reg.WriteValue("B", "NEW", RegValue::Dword(9)));
    // After a write, the file holds only lines that parse; the garbage is gone.
    EXPECT_EQ(Reformatted(hive_), ReadFile(hive_));
    EXPECT_EQ(Open().ReadValue("B", "NEW"), RegValue::Dword(9));
    if (c.goodKept) {
      EXPECT_EQ(Open().ReadValue("A", "GOOD"), RegValue::Dword(5));
    }
  }
}

TEST_F(FileRegistryTest, UnreadableHiveIsNotReplaced) {
  // A directory where the file should be: nothing can be read, and a write
  // must not replace it.
  ASSERT_TRUE(MakeDirectories(hive_));
  FileRegistry reg = Open();
  EXPECT_TRUE(reg.KeyExists(kRunKey));
  // Writes fail rather than replacing what could not be read.
  EXPECT_FALSE(reg.CreateKey(kSettingsKey));
  EXPECT_FALSE(reg.WriteValue(kRunKey, "Other", RegValue::String("x")));
  struct stat st;
  ASSERT_EQ(::stat(hive_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(FileRegistryTest, OverLongHiveIsUnreadableAndNotReplaced) {
  // The user's settings after a long line: reading only the start of the file
  // and writing that back would lose them.
  const std::string contents = std::string(kMaxHiveBytes, 'x') + "\n[A]\nGOOD=dword:00000005\n";
  ASSERT_TRUE(MakeDirectories(DirectoryOf(hive_)));
  WriteFile(hive_, contents);
  FileRegistry reg = Open();
  EXPECT_EQ(reg.ReadValue("A", "GOOD"), std::nullopt);
  EXPECT_FALSE(reg.WriteValue("A", "NEW", RegValue::Dword(9)));
  EXPECT_FALSE(reg.CreateKey(kSettingsKey));
  // The file is compared byte for byte, so any rewrite fails the test.
  EXPECT_TRUE(ReadFile(hive_) == contents);
}

TEST_F(FileRegistryTest, RunValueIsMirroredToAnAutostartEntry) {
  FileRegistry reg = Open();
  const std::string entry = autostart_ + "/vireo-utility.desktop";
  const RegValue quotedPath = RegValue::String("\"/opt/Vireo Apps/VireoUtility\"");

  // Only the value named kRunValueName is mirrored; other names in the Run key make no entry.
  EXPECT_TRUE(reg.WriteValue(kRunKey, "Other program", quotedPath));
  EXPECT_FALSE(Exists(entry));

  // The name matches in any letter case.
  ASSERT_TRUE(reg.WriteValue(kRunKey, "vireo utility", quotedPath));
  EXPECT_EQ(ReadFile(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Vireo Utility\n"
            "Exec=\"/opt/Vireo Apps/VireoUtility\"\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  // The Run value itself is kept in the hive as well as in the entry.
  EXPECT_EQ(Open().ReadValue(kRunKey, kRunValueName), quotedPath);

  ASSERT_TRUE(reg.DeleteValue(kRunKey, kRunValueName));
  EXPECT_FALSE(Exists(entry));
  EXPECT_EQ(reg.ReadValue(kRunKey, kRunValueName), std::nullopt);

  // A path no desktop entry can hold: neither the value nor the entry.
  EXPECT_FALSE(reg.WriteValue(kRunKey, kRunValueName, RegValue::String("\"/opt/a\x01\"")));
  EXPECT_FALSE(Exists(entry));
  EXPECT_EQ(reg.ReadValue(kRunKey, kRunValueName), std::nullopt);

  // The temporary of an entry whose writer died goes with the next change
  // of the hive, as the hive's own do.
  WriteFile(entry + ".tmp-Ab12Cd", "[Desktop Entry]\nType=Appl");
  EXPECT_TRUE(reg.WriteValue(kRunKey, "Other program", quotedPath));
  EXPECT_FALSE(Exists(entry + ".tmp-Ab12Cd"));
}

TEST(AutostartEntry, ExecQuotesThePathForTheDesktopEntryRules) {
  struct Case {
    std::string data;
    std::optional<std::string> exec;
  };
  // At quote level 'a"b' becomes 'a\"b', then doubling each '\' gives 'a\\"b'; '%' becomes "%%"
  // and a lone '\' ends as four. An unquoted path gets quotes; newline and tab are written as \n
  // and \t; UTF-8 stays as is. Empty data, empty quotes, a control byte and a byte that is not
  // UTF-8 give nullopt.
  const Case cases[] = {
      {"\"/opt/vireo/VireoUtility\"", "\"/opt/vireo/VireoUtility\""},
      {"/usr/bin/vireo", "\"/usr/bin/vireo\""},
      // Quote level: \" \$ \` and %% ; string level then doubles each '\'.
      {"\"/opt/My Apps/a\"b$c`d%e\"", R"("/opt/My Apps/a\\"b\\$c\\`d%%e")"},
      {"\"/x\\y\"", R"("/x\\\\y")"},
      {"\"/a\nb\tc\"", R"("/a\nb\tc")"},
      {"\"/日本/ユーティリティ\"", "\"/日本/ユーティリティ\""},
      {"", std::nullopt},
      {"\"\"", std::nullopt},
      {"\"/a\x01\"", std::nullopt},
      {"\"/a\xff\"", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<std::string> entry = AutostartEntry(c.data, "Vireo Utility");
    if (!c.exec) {
      EXPECT_EQ(entry, std::nullopt) << c.data;
      continue;
    }
    ASSERT_TRUE(entry) << c.data;
    EXPECT_THAT(*entry, ::testing::HasSubstr("\nExec=" + *c.exec + "\n")) << c.data;
  }
}

TEST(FileRegistryPaths, DefaultsFollowTheConfigHome) {
  auto env = [](std::optional<std::string> config) -> EnvLookup {
    // Answers only XDG_CONFIG_HOME, from the argument, and HOME, fixed at /home/u.
    return [config](const std::string& name) -> std::optional<std::string> {
      if (name == "XDG_CONFIG_HOME") return config;
      if (name == "HOME") return "/home/u";
      return std::nullopt;
    };
  };
  EXPECT_EQ(FileRegistry::DefaultPath("vireo", env("/cfg")), "/cfg/vireo/registry.ini");
  EXPECT_EQ(FileRegistry::DefaultAutostartDir(env("/cfg")), "/cfg/autostart");
  EXPECT_EQ(FileRegistry::DefaultPath("vireo", env(std::nullopt)),
            "/home/u/.config/vireo/registry.ini");
  // A relative XDG_CONFIG_HOME is ignored, falling back to $HOME/.config.
  EXPECT_EQ(FileRegistry::DefaultAutostartDir(env("relative")), "/home/u/.config/autostart");
}

}  // namespace
}  // namespace vireo::platform
