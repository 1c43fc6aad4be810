/*
 * Tests VireoMng's recorder in a fresh temporary directory per test, which stands in as the
 * program's own directory, so vireomng.ini is made and read there. Most tests call CVezUvudadiApp
 * directly; the last spawns the built program copied into that directory. Cases cover order, empty
 * tails, odd counts, missing places, parallel copies, read-only files and leftover temporaries.
 */
#include "mng/user_record.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/ini_file.h"

namespace vireo::mng {
namespace {

namespace fs = std::filesystem;

class VireoMngTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep the directories of concurrent or successive tests apart.
    dir_ = fs::temp_directory_path() /
           ("vireomng-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Program() const { return (dir_ / "VireoMng").string(); }
  std::string Ini() const { return (dir_ / "vireomng.ini").string(); }
  // Binary mode keeps "\r\n" line ends exactly as given, so ReadIni can compare byte for byte.
  void WriteIni(const std::string& text) const { std::ofstream(Ini(), std::ios::binary) << text; }
  std::string ReadIni() const {
    std::ifstream in(Ini(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string Get(const std::string& key) const {
    // Reads through the same INI reader; "<absent>" marks a key that is not there.
    return platform::IniFile(Ini()).GetString("BOOT", key, "<absent>");
  }
  int Run(const std::string& tail) const {
    return CVezUvudadiApp(Program(), tail, [](const std::string& p) { return fs::exists(p); })
        .InitInstance();
  }

  fs::path dir_;
};

TEST_F(VireoMngTest, UsersAreAppendedInOrderWithTheCountFirst) {
  EXPECT_EQ(Run("alice"), 0);
  EXPECT_EQ(Get("USERNUM"), "1");
  EXPECT_EQ(Get("USER0"), "alice");

  EXPECT_EQ(Run("Bob Smith"), 0);
  EXPECT_EQ(Get("USERNUM"), "2");
  EXPECT_EQ(Get("USER1"), "Bob Smith");
  EXPECT_EQ(Get("USER0"), "alice");
}

TEST_F(VireoMngTest, AnEmptyTailLeavesTheFileAlone) {
  // With no name, no file is created, and an existing file keeps every byte, line ends included.
  EXPECT_EQ(Run(""), 0);
  EXPECT_FALSE(fs::exists(Ini()));
  WriteIni("[BOOT]\r\nUSERNUM=1\r\nUSER0=alice\r\n");
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(ReadIni(), "[BOOT]\r\nUSERNUM=1\r\nUSER0=alice\r\n");
}

TEST_F(VireoMngTest, ExistingCountsAreReadAsTheIniReaderDoes) {
  struct Case {
    const char* file;
    const char* userKey;  // where the name lands
    const char* count;    // USERNUM afterwards
  };
  // Expected outcomes: a negative or non-numeric count reads as 0; "  2x" reads as 2, so carol
  // lands at USER2 and the count becomes 3; a count in another section is ignored, and [boot] and
  // usernum match regardless of case; counts at and past 2147483647 keep growing without wrapping.
  const Case cases[] = {
      {"[BOOT]\nUSERNUM=-3\n", "USER0", "1"},
      {"[BOOT]\nUSERNUM=abc\n", "USER0", "1"},
      {"[BOOT]\nUSERNUM=  2x\nUSER0=a\n", "USER2", "3"},
      {"junk line\n[other]\nUSERNUM=7\n[boot]\nusernum=1\nUSER0=a=b]\n", "USER1", "2"},
      {"[BOOT]\nUSERNUM=2147483647\n", "USER2147483647", "2147483648"},
      // Past the int range the count still counts: bob stays, carol comes after.
      {"[BOOT]\nUSERNUM=2147483648\nUSER2147483647=bob\n", "USER2147483648", "2147483649"},
  };
  for (const auto& c : cases) {
    WriteIni(c.file);
    EXPECT_EQ(Run("carol"), 0);
    EXPECT_EQ(Get(c.userKey), "carol") << c.file;
    EXPECT_EQ(Get("USERNUM"), c.count) << c.file;
  }
}

TEST_F(VireoMngTest, AnUnwritableOrUnknownPlaceEndsQuietly) {
  const auto exists = [](const std::string& p) { return fs::exists(p); };
  // An empty path, a path without a directory, and a missing directory all end with 0, and the
  // missing directory is not created.
  EXPECT_EQ(CVezUvudadiApp("", "alice", exists).InitInstance(), 0);
  EXPECT_EQ(CVezUvudadiApp("VireoMng", "alice", exists).InitInstance(), 0);
  EXPECT_EQ(
      CVezUvudadiApp((dir_ / "missing" / "VireoMng").string(), "alice", exists).InitInstance(), 0);
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(VireoMngTest, CopiesRunTogetherEachRecordTheirUser) {
  constexpr int kCopies = 20;
  std::atomic<int> ready{0};
  std::vector<std::thread> copies;
  for (int i = 0; i < kCopies; ++i) {
    // Every thread waits on the counter so the runs start as close together as possible, making
    // overlapping writes likely.
    copies.emplace_back([&, i] {
      ++ready;
      while (ready.load() < kCopies) std::this_thread::yield();
      Run("user" + std::to_string(i));
    });
  }
  for (std::thread& copy : copies) copy.join();
  // Every run must survive: the count equals the number of copies, and all twenty names appear
  // with none absent.
  EXPECT_EQ(Get("USERNUM"), std::to_string(kCopies));
  std::set<std::string> users;
  for (int i = 0; i < kCopies; ++i) users.insert(Get("USER" + std::to_string(i)));
  EXPECT_EQ(users.size(), static_cast<std::size_t>(kCopies));
  EXPECT_FALSE(users.contains("<absent>"));
}

TEST_F(VireoMngTest, AReadOnlyFileIsNotWrittenAndDeadWritersLeftoversGo) {
  const std::string text = "[BOOT]\r\nUSERNUM=1\r\nUSER0=alice\r\n";
  WriteIni(text);
  // Without write permission the file is left exactly as it was.
  fs::permissions(Ini(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(Run("bob"), 0);
  EXPECT_EQ(ReadIni(), text);

  fs::permissions(Ini(), fs::perms::owner_read | fs::perms::owner_write);
  // Leftover temporaries with six-character suffixes are removed by the next run, while one with a
  // different suffix is left in place.
  for (const char* name : {"vireomng.ini.tmp-a1B2c3", "vireomng.ini.tmp-zzzzzz"}) {
    std::ofstream(dir_ / name) << text;
  }
  std::ofstream(dir_ / "vireomng.ini.tmp-notmine") << text;
  EXPECT_EQ(Run("bob"), 0);
  EXPECT_EQ(Get("USER1"), "bob");
  EXPECT_FALSE(fs::exists(dir_ / "vireomng.ini.tmp-a1B2c3"));
  EXPECT_FALSE(fs::exists(dir_ / "vireomng.ini.tmp-zzzzzz"));
  EXPECT_TRUE(fs::exists(dir_ / "vireomng.ini.tmp-notmine"));
}

TEST(VireoMngTail, ArgumentsAreJoinedBySingleSpaces) {
  EXPECT_EQ(CommandLineTail({"VireoMng"}), "");
  EXPECT_EQ(CommandLineTail({"VireoMng", "John", "Smith"}), "John Smith");
  EXPECT_EQ(CommandLineTail({"VireoMng", "O'Neil \"Jr\""}), "O'Neil \"Jr\"");
  const auto none = [](const std::string&) { return false; };
  // With no installed copy found, the list sits beside the program.
  EXPECT_EQ(BookkeepingPathFor("/opt/vireo/VireoMng", none), "/opt/vireo/vireomng.ini");
}

// The built program, copied into a fresh directory, records beside itself.
TEST_F(VireoMngTest, TheProgramRecordsBesideItself) {
  fs::copy_file(VIREO_MNG_PATH, Program());
  const char* argv[] = {"VireoMng", "John", "Smith", nullptr};
  pid_t pid = 0;
  // Spawned with the current environment; the two arguments must arrive joined as one name.
  ASSERT_EQ(
      ::posix_spawn(&pid, Program().c_str(), nullptr, nullptr, const_cast<char**>(argv), environ),
      0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Get("USER0"), "John Smith");
  EXPECT_EQ(Get("USERNUM"), "1");
}

}  // namespace
}  // namespace vireo::mng
