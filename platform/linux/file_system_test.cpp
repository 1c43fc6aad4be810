#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include "platform/linux/atomic_file.h"
#include "platform/linux/posix_file_system.h"

namespace vireo::platform {
namespace {

namespace fs = std::filesystem;

class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
  EXPECT_FALSE(files_.ReadWholeFile(dir_));
}

// A FIFO planted where a settings or data file belongs is refused at once by
// every way the programs open their files; none of them waits for a writer.
TEST_F(PosixFileSystemTest, AFifoInPlaceOfAFileIsRefusedWithoutWaiting) {
  const std::string fifo = dir_ + "/phonebook.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::function<bool()> refused;
  };
  const Case cases[] = {
      {"read", [&] { return ReadFileContents(fifo, 100).status == ReadStatus::Failed; }},
      {"read whole", [&] { return !files_.ReadWholeFile(fifo); }},
      {"append", [&] { return !files_.AppendAndSync(fifo, "line\r\n", std::nullopt); }},
      {"lock", [&] { return !FileLock::Acquire(fifo); }},
      {"rewrite",
       [&] { return !WriteFileAtomically(fifo, "x", {.inPlaceIfDirectoryReadOnly = true}); }},
      {"open", [&] { return OpenRegularFile(fifo, O_RDONLY) < 0 && errno == EINVAL; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = std::async(std::launch::async, c.refused);
    if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "blocked on the FIFO";
      // Lets the blocked open or read go on, so the test ends.
      const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
      ::close(writer);
    }
    EXPECT_TRUE(result.get());
  }
  // A regular file still opens and blocks as usual.
  ASSERT_TRUE(files_.AppendAndSync(dir_ + "/plain", "a", std::nullopt));
  const int fd = OpenRegularFile(dir_ + "/plain", O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  ::close(fd);
}

TEST_F(PosixFileSystemTest, ListsDirectoriesInNameOrder) {
  for (const char* name :
       {"connect_log_old.txt", "connect_log_12.txt", "b", "connect_log_01.txt"}) {
    ASSERT_TRUE(files_.AppendAndSync(dir_ + "/" + name, "", std::nullopt));
  }
  ASSERT_TRUE(files_.CreateDirectories(dir_ + "/a/b c/d"));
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
  const WallTime t2 = t1 + std::chrono::hours(24 * 400);
  ASSERT_TRUE(files_.AppendAndSync(path, "one\r\n", t1));
  EXPECT_EQ(files_.Stat(path)->modified, t1);
  ASSERT_TRUE(files_.AppendAndSync(path, "two\r\n", t2));
  EXPECT_EQ(files_.ReadWholeFile(path), "one\r\ntwo\r\n");
  EXPECT_EQ(files_.Stat(path)->modified, t2);
  EXPECT_EQ(files_.Stat(path)->size, 10u);
  // Nothing to write still records the time.
  ASSERT_TRUE(files_.AppendAndSync(path, "", t1));
  EXPECT_EQ(files_.Stat(path)->modified, t1);
  EXPECT_EQ(files_.Stat(path)->size, 10u);

  EXPECT_TRUE(files_.Remove(path));
  EXPECT_FALSE(files_.Stat(path));
  EXPECT_TRUE(files_.Remove(path));  // already gone
  EXPECT_FALSE(files_.Remove(dir_));
}

TEST_F(PosixFileSystemTest, FailedAppendsReportFailure) {
  EXPECT_FALSE(files_.AppendAndSync(dir_ + "/no/such/dir/x", "data", std::nullopt));
  EXPECT_FALSE(files_.AppendAndSync(dir_, "data", std::nullopt));
  if (access("/dev/full", W_OK) == 0) {
    EXPECT_FALSE(files_.AppendAndSync("/dev/full", "data", std::nullopt));  // disk full
  }
}

}  // namespace
}  // namespace vireo::platform
