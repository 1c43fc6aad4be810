/*
 * Tests IniFile against files in a TempDir. They cover how GetInt reads numbers, case-insensitive
 * section and key matching, and rewrites that keep foreign lines, CRLF endings and a missing final
 * newline. They check that text which cannot be stored is refused without any write. They also
 * cover file modes, group ownership and symbolic links in read-only and group-shared directories,
 * forking a child that takes another identity when run as root.
 */
#include "platform/ini_file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/testing/test_temp_dir.h"

namespace vireo::platform {
namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

class IniFileTest : public ::testing::Test {
 protected:
  TempDir dir_;
  // Members initialize in declaration order, so dir_ exists before path_ and ini_ are built from
  // it.
  std::string path_ = dir_ / "vireomng.ini";
  IniFile ini_{path_};
};

TEST_F(IniFileTest, GetIntReadsTheLeadingDecimalNumber) {
  struct Case {
    const char* line;  // the line in section BOOT
    int expected;      // with default 7
  };
  // The expected numbers are consistent with leading blanks and '+' being skipped and digits
  // stopping at the first non-digit. "-3" reads as 0, while "-", text and empty values give the
  // default 7. "0x10" gives the 0 before 'x', and an overflow clamps to 2147483647.
  const Case cases[] = {
      {"USERNUM=2", 2},  {"usernum =  12abc  ", 12}, {"USERNUM=\t+5", 5},
      {"USERNUM=-3", 0}, {"USERNUM=-", 7},           {"USERNUM=abc", 7},
      {"USERNUM=", 7},   {"USERNUM=0x10", 0},        {"USERNUM=99999999999999", 2147483647},
      {"OTHER=1", 7},
  };
  for (const Case& c : cases) {
    // The section is written as [boot] but read as BOOT, so every case also checks
    // case-insensitive section matching.
    WriteFile(path_, std::string("[boot]\n") + c.line + "\n");
    EXPECT_EQ(ini_.GetInt("BOOT", "USERNUM", 7), c.expected) << c.line;
  }
}

TEST_F(IniFileTest, MissingFileReadsAsEmpty) {
  EXPECT_EQ(ini_.GetInt("BOOT", "USERNUM", 0), 0);
  EXPECT_EQ(ini_.GetString("BOOT", "USER0", "none"), "none");
}

TEST_F(IniFileTest, WritesRoundTripAndKeepTheLayout) {
  ASSERT_TRUE(ini_.WriteString("BOOT", "USERNUM", "1"));
  ASSERT_TRUE(ini_.WriteString("BOOT", "USER0", "Mary Ann O'Neil"));
  // Lowercase names update the existing USERNUM line instead of adding another, as the expected
  // text shows.
  ASSERT_TRUE(ini_.WriteString("boot", "usernum", "2"));
  ASSERT_TRUE(ini_.WriteString("BOOT", "USER1", "a=b]c"));
  // An empty value is stored as "K=" and read back as "", not as the default.
  ASSERT_TRUE(ini_.WriteString("OTHER", "K", ""));

  EXPECT_EQ(ReadFile(path_),
            "[BOOT]\n"
            "USERNUM=2\n"
            "USER0=Mary Ann O'Neil\n"
            "USER1=a=b]c\n"
            "[OTHER]\n"
            "K=\n");
  EXPECT_EQ(ini_.GetInt("Boot", "UserNum", 0), 2);
  EXPECT_EQ(ini_.GetString("BOOT", "USER0", ""), "Mary Ann O'Neil");
  EXPECT_EQ(ini_.GetString("BOOT", "USER1", ""), "a=b]c");
  EXPECT_EQ(ini_.GetString("OTHER", "K", "default"), "");
  EXPECT_EQ(ini_.GetString("BOOT", "USER2", "default"), "default");
}

TEST_F(IniFileTest, ForeignLinesAndCrLfSurviveARewrite) {
  const std::string original =
      "\xEF\xBB\xBF; written by hand\r\n"
      "[Other]\r\n"
      "USERNUM=99\r\n"
      "[ BOOT ]\r\n"
      "  USERNUM = 1  \r\n"
      "this line means nothing\r\n"
      "USER0=alice\r\n"
      "\r\n"
      "; trailing comment\r\n"
      "[boot]\r\n"
      "USER1=shadowed";  // a second BOOT section and no final line end
  WriteFile(path_, original);
  // Reads use the first matching section, "[ BOOT ]" despite its blanks, and ignore the later
  // [boot], so its USER1 is not seen.
  EXPECT_EQ(ini_.GetInt("BOOT", "USERNUM", 0), 1);
  EXPECT_EQ(ini_.GetString("BOOT", "USER0", ""), "alice");
  EXPECT_EQ(ini_.GetString("BOOT", "USER1", "-"), "-");

  // The rewritten line loses its blanks, and the new USER1 goes after the first BOOT section's
  // last key line, before the blank line, with the file's CRLF ending.
  ASSERT_TRUE(ini_.WriteString("BOOT", "USERNUM", "2"));
  ASSERT_TRUE(ini_.WriteString("BOOT", "USER1", "bob"));
  EXPECT_EQ(ReadFile(path_),
            "\xEF\xBB\xBF; written by hand\r\n"
            "[Other]\r\n"
            "USERNUM=99\r\n"
            "[ BOOT ]\r\n"
            "USERNUM=2\r\n"
            "this line means nothing\r\n"
            "USER0=alice\r\n"
            "USER1=bob\r\n"
            "\r\n"
            "; trailing comment\r\n"
            "[boot]\r\n"
            "USER1=shadowed");
  EXPECT_EQ(ini_.GetString("BOOT", "USER1", ""), "bob");
}

TEST_F(IniFileTest, AppendsAfterAFileWithoutFinalLineEnd) {
  // The last line gets its line end before anything is appended after it.
  WriteFile(path_, "[BOOT]\nUSERNUM=1");
  ASSERT_TRUE(ini_.WriteString("BOOT", "USER0", "x"));
  ASSERT_TRUE(ini_.WriteString("NEW", "A", "1"));
  EXPECT_EQ(ReadFile(path_), "[BOOT]\nUSERNUM=1\nUSER0=x\n[NEW]\nA=1\n");
}

TEST_F(IniFileTest, UnstorableTextIsRefusedAndNothingIsWritten) {
  ASSERT_TRUE(ini_.WriteString("BOOT", "USERNUM", "1"));
  const std::string before = ReadFile(path_);
  // A line break or CR in a value, '=' in a key, ']' in a section name and an empty key are all
  // refused, and the file stays byte for byte the same.
  EXPECT_FALSE(ini_.WriteString("BOOT", "USER0", "eve\nUSERNUM=50"));
  EXPECT_FALSE(ini_.WriteString("BOOT", "USER0", "eve\r"));
  EXPECT_FALSE(ini_.WriteString("BOOT", "A=B", "x"));
  EXPECT_FALSE(ini_.WriteString("BO]OT", "A", "x"));
  EXPECT_FALSE(ini_.WriteString("BOOT", "", "x"));
  EXPECT_EQ(ReadFile(path_), before);
}

TEST_F(IniFileTest, FailedWriteReportsFalseAndChangesNothing) {
  // A directory where the file should be: nothing can be written there,
  // whoever runs the test.
  ASSERT_EQ(::mkdir(path_.c_str(), 0700), 0);
  EXPECT_FALSE(ini_.WriteString("BOOT", "USERNUM", "1"));
  EXPECT_EQ(ini_.GetInt("BOOT", "USERNUM", 4), 4);
}

TEST_F(IniFileTest, ReadOnlyDirectory) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  const std::string ro = dir_ / "ro";
  ASSERT_EQ(::mkdir(ro.c_str(), 0700), 0);
  WriteFile(ro + "/writable.ini", "[BOOT]\nUSERNUM=1\n");
  ASSERT_EQ(::chmod((ro + "/writable.ini").c_str(), 0666), 0);
  // The directory is made read-only only after the writable file has been placed in it.
  ASSERT_EQ(::chmod(ro.c_str(), 0555), 0);

  // No file and no way to make one: false, nothing written.
  IniFile missing(ro + "/vireomng.ini");
  // With no file, and no way to create one or a lock file in the directory, the write fails.
  EXPECT_FALSE(missing.WriteString("BOOT", "USERNUM", "1"));
  EXPECT_NE(::access((ro + "/vireomng.ini").c_str(), F_OK), 0);

  // An installer made the file writable though its directory is not: the
  // file is rewritten in place.
  IniFile writable(ro + "/writable.ini");
  // IniFile::Update passes inPlaceIfDirectoryReadOnly, which lets this existing writable file be
  // rewritten where it is.
  EXPECT_TRUE(writable.WriteString("BOOT", "USER0", "alice"));
  EXPECT_EQ(ReadFile(ro + "/writable.ini"), "[BOOT]\nUSERNUM=1\nUSER0=alice\n");
}

// An install's state directory is shared by a group (mode 2775): a file one
// member makes there must be one every member can replace.
TEST_F(IniFileTest, FilesInAGroupSharedDirectoryStayWritableForTheGroup) {
  const std::string shared = dir_ / "shared";
  const std::string plain = dir_ / "plain";
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(plain.c_str(), 0755), 0);
  // chmod is needed after mkdir because mkdir's mode is masked by the umask and may lose the
  // setgid or group-write bit.
  ASSERT_EQ(::chmod(shared.c_str(), 02775), 0);
  struct stat dirSt;
  ASSERT_EQ(::stat(shared.c_str(), &dirSt), 0);
  ASSERT_NE(dirSt.st_mode & S_ISGID, 0u);

  const auto modeOf = [](const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  };
  const std::string ini = shared + "/vireomng.ini";
  ASSERT_TRUE(IniFile(ini).WriteString("BOOT", "USERNUM", "1"));
  // A new file in a setgid, group-writable directory gets 0664 rather than 0644, and the rewrite
  // keeps that mode.
  EXPECT_EQ(modeOf(ini), 0664u);
  ASSERT_TRUE(IniFile(ini).WriteString("BOOT", "USER0", "alice"));
  EXPECT_EQ(modeOf(ini), 0664u);
  struct stat st;
  ASSERT_EQ(::stat(ini.c_str(), &st), 0);
  // The setgid bit gives the new file the directory's group.
  EXPECT_EQ(st.st_gid, dirSt.st_gid);

  ASSERT_TRUE(IniFile(plain + "/vireomng.ini").WriteString("BOOT", "USERNUM", "1"));
  EXPECT_EQ(modeOf(plain + "/vireomng.ini"), 0644u);

  // A link another member put in a file's place there is not written through.
  const std::string victim = dir_ / "victim";
  WriteFile(victim, "mine\n");
  ASSERT_EQ(::symlink(victim.c_str(), (shared + "/planted.ini").c_str()), 0);
  // Update refuses a symbolic link in a group-shared directory, so the link's target keeps its
  // contents.
  EXPECT_FALSE(IniFile(shared + "/planted.ini").WriteString("BOOT", "USERNUM", "1"));
  EXPECT_EQ(ReadFile(victim), "mine\n");

  // Run as root, the test can be another member of the group too: an
  // unprivileged user whose only group is the directory's replaces the file.
  if (::geteuid() != 0) return;
  // 0711 lets the child, once it is another user, pass through the temp directory to reach shared.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0711), 0);
  const gid_t group = dirSt.st_gid;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child makes the directory's group its only group and takes another user id before
    // writing. _exit leaves without running destructors or exit handlers in the child.
    const bool other = ::setgroups(1, &group) == 0 && ::setgid(group) == 0 && ::setuid(65534) == 0;
    const bool ok = other && IniFile(ini).WriteString("BOOT", "USER1", "bob");
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The other user's write landed after the existing lines, and the mode stayed 0664.
  EXPECT_EQ(ReadFile(ini), "[BOOT]\nUSERNUM=1\nUSER0=alice\nUSER1=bob\n");
  EXPECT_EQ(modeOf(ini), 0664u);
}

}  // namespace
}  // namespace vireo::platform
