/*
 * Tests PosixFileSystem against a fresh mkdtemp directory for each test, which TearDown removes.
 * The tests cover whole-file reads, listings sorted by name, appends that set the modification
 * time, and failures on missing paths, directories and a full device.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/linux/posix_file_system.h"

namespace vireo::platform {
namespace {

namespace fs = std::filesystem;

class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so pattern then holds the created directory's path.
    char pattern[] = "/tmp/vireo-fs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string dir_;
  PosixFileSystem files_;
};

TEST_F(PosixFileSystemTest, ReadsWholeFilesOnly) {
  // Larger than any first read, with NUL bytes kept.
  std::string big(300000, 'x');
  big[10] = '\0';
  ASSERT_TRUE(files_.AppendAndSync(dir_ + "/big", big, std::nullopt));
  EXPECT_EQ(files_.ReadWholeFile(dir_ + "/big"), big);
  ASSERT_TRUE(files_.AppendAndSync(dir_ + "/empty", "", std::nullopt));
  EXPECT_EQ(files_.ReadWholeFile(dir_ + "/empty"), "");
  EXPECT_FALSE(files_.ReadWholeFile(dir_ + "/missing"));
  // Reading a directory fails, just as reading a missing file does.
  EXPECT_FALSE(files_.ReadWholeFile(dir_));
}

TEST_F(PosixFileSystemTest, ListsDirectoriesInNameOrder) {
  for (const char* name :
       {"connect_log_old.txt", "connect_log_12.txt", "b", "connect_log_01.txt"}) {
    ASSERT_TRUE(files_.AppendAndSync(dir_ + "/" + name, "", std::nullopt));
  }
  ASSERT_TRUE(files_.CreateDirectories(dir_ + "/a/b c/d"));
  // Byte order puts "a" before "b", and "connect_log_01" before "connect_log_12" before
  // "connect_log_old", since '0' < '1' < 'o'.
  EXPECT_EQ(files_.ListDirectory(dir_),
            (std::vector<std::string>{"a", "b", "connect_log_01.txt", "connect_log_12.txt",
                                      "connect_log_old.txt"}));
  EXPECT_TRUE(files_.Stat(dir_ + "/a/b c/d")->isDirectory);
  EXPECT_FALSE(files_.ListDirectory(dir_ + "/missing"));
  EXPECT_FALSE(files_.CreateDirectories(dir_ + "/b/c"));  // "b" is a file
}

TEST_F(PosixFileSystemTest, AppendsAndRecordsTheGivenTime) {
  const std::string path = dir_ + "/log.txt";
  const WallTime t1 = WallTime(std::chrono::seconds(1773538205));
  // t2 lies 400 days after t1, and both are whole seconds, so the Stat comparisons below can be
  // exact.
  const WallTime t2 = t1 + std::chrono::hours(24 * 400);
  ASSERT_TRUE(files_.AppendAndSync(path, "one\r\n", t1));
  EXPECT_EQ(files_.Stat(path)->modified, t1);
  ASSERT_TRUE(files_.AppendAndSync(path, "two\r\n", t2));
  EXPECT_EQ(files_.ReadWholeFile(path), "one\r\ntwo\r\n");
  EXPECT_EQ(files_.Stat(path)->modified, t2);
  // The file holds two appends of five bytes each, "one\r\n" and "two\r\n".
  EXPECT_EQ(files_.Stat(path)->size, 10u);
  // Nothing to write still records the time.
  ASSERT_TRUE(files_.AppendAndSync(path, "", t1));
  EXPECT_EQ(files_.Stat(path)->modified, t1);
  EXPECT_EQ(files_.Stat(path)->size, 10u);

  EXPECT_TRUE(files_.Remove(path));
  EXPECT_FALSE(files_.Stat(path));
  EXPECT_TRUE(files_.Remove(path));  // already gone
  // Remove refuses a directory.
  EXPECT_FALSE(files_.Remove(dir_));
}

TEST_F(PosixFileSystemTest, FailedAppendsReportFailure) {
  EXPECT_FALSE(files_.AppendAndSync(dir_ + "/no/such/dir/x", "data", std::nullopt));
  EXPECT_FALSE(files_.AppendAndSync(dir_, "data", std::nullopt));
  // Every write to /dev/full fails with ENOSPC; this case runs only where that device exists and
  // is writable.
  if (access("/dev/full", W_OK) == 0) {
    EXPECT_FALSE(files_.AppendAndSync("/dev/full", "data", std::nullopt));  // disk full
  }
}

}  // namespace
}  // namespace vireo::platform
