#include "platform/linux/dialup/connection_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/testing/test_temp_dir.h"

namespace vireo::platform::dialup {
namespace {

using platform::test_support::TempDir;

ConnectionRecord Dialling(std::string entry) {
  ConnectionRecord r;
  r.entryName = std::move(entry);
  r.deviceType = "modem";
  r.deviceName = "Lumo Vireo Modem (vireomdm0)";
  r.state = RASCS_ConnectDevice;
  return r;
}

// What ListActive lists, when it can list.
std::vector<ConnectionRecord> Listed(ConnectionRegistry& registry) {
  std::optional<std::vector<ConnectionRecord>> listed = registry.ListActive();
  EXPECT_TRUE(listed.has_value());
  return listed.value_or(std::vector<ConnectionRecord>{});
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Two registries on one directory stand for two processes of the user.
class ConnectionRegistryTest : public ::testing::Test {
 protected:
  std::string RecordFile(ConnHandle h) {
    return mine.directory() + "/" + std::to_string(h) + ".conn";
  }
  std::string RequestFile(ConnHandle h) {
    return mine.directory() + "/" + std::to_string(h) + ".hangup";
  }

  TempDir dir;
  ConnectionRegistry mine{dir.path()};
  ConnectionRegistry theirs{dir.path()};
};

TEST_F(ConnectionRegistryTest, OtherProcessesListReadAndAskToHangUp) {
  ConnectionRecord first = Dialling("Lumo.NET");
  ConnectionRecord second = Dialling("Other");
  const ConnHandle a = mine.Create(first);
  const ConnHandle b = theirs.Create(second);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(first.owner.pid, ::getpid());
  EXPECT_EQ(mine.directory(), dir.path() + "/vireo-dialup");
  {
    struct stat st;
    ASSERT_EQ(::stat(mine.directory().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }

  // Oldest first, whoever made them.
  const std::vector<ConnectionRecord> listed = Listed(theirs);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], first);
  EXPECT_EQ(listed[1], second);

  first.state = RASCS_Connected;
  first.connectedAtMs = BootClockMs();
  first.bytesSent = 10;
  first.bytesReceived = 5000;
  ASSERT_TRUE(mine.Write(first));
  ConnectionRegistry::Lookup read = theirs.Read(a);
  EXPECT_EQ(read.found, ConnectionRegistry::Found::Live);
  EXPECT_EQ(read.record, first);
  EXPECT_FALSE(read.hangUpRequested);

  // A request counts at once: not listed, seen by the owner.
  ASSERT_TRUE(theirs.RequestHangUp(a));
  EXPECT_TRUE(mine.HangUpRequested(a));
  EXPECT_TRUE(theirs.Read(a).hangUpRequested);
  ASSERT_EQ(Listed(theirs).size(), 1u);
  EXPECT_EQ(Listed(theirs)[0].handle, b);

  mine.Remove(a);
  EXPECT_EQ(theirs.Read(a).found, ConnectionRegistry::Found::Missing);
  EXPECT_FALSE(Exists(RequestFile(a)));
  EXPECT_FALSE(theirs.RequestHangUp(a));
  EXPECT_FALSE(Exists(RequestFile(a)));

  // A disconnected line is not listed, though still readable.
  second.state = RASCS_Disconnected;
  ASSERT_TRUE(theirs.Write(second));
  EXPECT_TRUE(Listed(mine).empty());
  EXPECT_EQ(mine.Read(b).record.state, RASCS_Disconnected);
}

// In a shared runtime directory another user may have made vireo-dialup
// first, or opened it to all: its records and hang-up requests are not ours
// to believe, and nothing is listed, read, asked or made there.
TEST_F(ConnectionRegistryTest, ADirectoryThatIsNotPrivateIsRefused) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::function<void(const std::string&)> spoil;
    bool needsRoot;
  };
  const Case cases[] = {
      {"another user's",
       [](const std::string& d) { ASSERT_EQ(::chown(d.c_str(), 65534, 65534), 0); }, true},
      {"writable by all", [](const std::string& d) { ASSERT_EQ(::chmod(d.c_str(), 01777), 0); },
       false},
      {"a link",
       [](const std::string& d) {
         fs::rename(d, d + "-real");
         fs::create_directory_symlink(d + "-real", d);
       },
       false},
      {"a file",
       [](const std::string& d) {
         fs::rename(d, d + "-real");
         std::ofstream(d) << "x";
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && ::geteuid() != 0) continue;
    TempDir root;
    ConnectionRegistry owner(root.path());
    ConnectionRecord planted = Dialling("Lumo.NET");
    const ConnHandle h = owner.Create(planted);
    ASSERT_NE(h, 0u);
    ASSERT_EQ(Listed(owner).size(), 1u);
    const std::string request = owner.directory() + "/" + std::to_string(h) + ".hangup";
    std::ofstream(request) << "";
    c.spoil(owner.directory());

    ConnectionRegistry registry(root.path());
    EXPECT_FALSE(registry.ListActive().has_value());
    EXPECT_EQ(registry.Read(h).found, ConnectionRegistry::Found::Missing);
    EXPECT_FALSE(registry.HangUpRequested(h));
    EXPECT_FALSE(registry.RequestHangUp(h));
    ConnectionRecord mine = Dialling("Mine");
    EXPECT_EQ(registry.Create(mine), 0u);
  }
}

// The owner removes a connection's files while another process reads them: a
// reader that starts after the hang-up was asked for must never take the
// connection for live, however its reads interleave with the removal.
TEST_F(ConnectionRegistryTest, AHangUpOnceAskedHoldsWhileTheOwnerRemovesTheFiles) {
  std::atomic<ConnHandle> asked{0};  // handles grow: every handle up to this one was asked
  std::atomic<bool> done{false};
  std::atomic<int> listed{0};
  std::atomic<int> readLive{0};
  std::thread reader([&] {
    while (!done) {
      const ConnHandle before = asked;
      for (const ConnectionRecord& r : Listed(theirs)) {
        if (r.handle <= before) ++listed;
      }
      const ConnectionRegistry::Lookup read = theirs.Read(before);
      if (read.found == ConnectionRegistry::Found::Live && !read.hangUpRequested) ++readLive;
    }
  });
  for (int i = 0; i < 3000; ++i) {
    ConnectionRecord r = Dialling("Lumo.NET");
    const ConnHandle h = mine.Create(r);
    if (h == 0 || !theirs.RequestHangUp(h)) {
      ADD_FAILURE() << "no connection to hang up";
      break;
    }
    asked = h;
    mine.Remove(h);
  }
  done = true;
  reader.join();
  EXPECT_EQ(listed, 0);
  EXPECT_EQ(readLive, 0);
}

TEST_F(ConnectionRegistryTest, HandlesAreUniqueGrowingAndNeverGivenAgain) {
  std::vector<ConnHandle> handles;
  for (int i = 0; i < 6; ++i) {
    ConnectionRecord r = Dialling("e" + std::to_string(i));
    handles.push_back((i % 2 ? theirs : mine).Create(r));
    ASSERT_NE(handles.back(), 0u);
    if (i > 0) {
      EXPECT_GT(handles[i], handles[i - 1]);
    }
    if (i % 2) mine.Remove(handles.back());  // removal frees no handle for reuse
  }
}

TEST_F(ConnectionRegistryTest, AConnectionWhoseOwnerEndedReadsAsGone) {
  for (bool reapFirst : {false, true}) {
    SCOPED_TRACE(reapFirst ? "owner reaped" : "owner a zombie");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ConnectionRegistry registry(dir.path());
      ConnectionRecord r = Dialling("Lumo.NET");
      r.state = RASCS_Connected;
      const ConnHandle h = registry.Create(r);
      ::write(fds[1], &h, sizeof h);
      ::_exit(0);
    }
    ::close(fds[1]);
    ConnHandle h = 0;
    ASSERT_EQ(::read(fds[0], &h, sizeof h), static_cast<ssize_t>(sizeof h));
    ::close(fds[0]);
    ASSERT_NE(h, 0u);
    if (reapFirst) {
      ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    } else {
      // Ended but not yet reaped: wait until the kernel shows it so.
      siginfo_t info{};
      ASSERT_EQ(::waitid(P_PID, child, &info, WEXITED | WNOWAIT), 0);
    }
    EXPECT_TRUE(Exists(RecordFile(h)));
    EXPECT_TRUE(Listed(mine).empty());
    EXPECT_FALSE(Exists(RecordFile(h)));  // the stale files are removed
    EXPECT_EQ(mine.Read(h).found, ConnectionRegistry::Found::Missing);
    if (!reapFirst) {
      ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    }
  }
}

TEST_F(ConnectionRegistryTest, AnotherProcessUnderTheOwnersPidIsNotTheOwner) {
  ConnectionRecord r = Dialling("Lumo.NET");
  const ConnHandle h = mine.Create(r);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(theirs.Read(h).found, ConnectionRegistry::Found::Live);
  // Same pid, other start: the pid has been given to a new process.
  r.owner.startTicks += 1;
  ASSERT_TRUE(mine.Write(r));
  const ConnectionRegistry::Lookup read = theirs.Read(h);
  EXPECT_EQ(read.found, ConnectionRegistry::Found::OwnerGone);
  EXPECT_EQ(read.record.entryName, "Lumo.NET");
  EXPECT_FALSE(Exists(RecordFile(h)));
  // Asking it to hang up is answered (it is over) and leaves nothing behind.
  EXPECT_FALSE(theirs.RequestHangUp(h));
  EXPECT_FALSE(Exists(RequestFile(h)));
}

TEST_F(ConnectionRegistryTest, LeftoversAreCleanedAndForeignFilesIgnored) {
  ConnectionRecord r = Dialling("x");
  const ConnHandle h = mine.Create(r);
  ASSERT_NE(h, 0u);
  platform::test_support::WriteFile(RequestFile(h + 1000), "");     // request without record
  platform::test_support::WriteFile(RecordFile(h + 2000), "junk");  // not a record
  platform::test_support::WriteFile(mine.directory() + "/notes.txt", "");
  const auto listed = Listed(theirs);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].handle, h);
  EXPECT_FALSE(Exists(RequestFile(h + 1000)));
  EXPECT_TRUE(Exists(RecordFile(h + 2000)));  // not ours to judge: left alone
  EXPECT_EQ(theirs.Read(h + 2000).found, ConnectionRegistry::Found::Missing);
}

std::string ZeroHandle(std::string text) {
  const std::size_t start = text.find("handle=");
  return text.replace(start, text.find('\n', start) - start, "handle=0");
}

TEST(ConnectionRecordTest, FileFormRoundTripsAndRejectsDamage) {
  ConnectionRecord r;
  r.handle = 1234567890123;
  r.owner = {4242, 987654};
  r.entryName = "a=b \\ [x] 接続\t\x01\x7F";
  r.deviceType = "modem";
  r.deviceName = "Lumo Vireo Modem (vireomdm0)";
  r.state = RASCS_Connected;
  r.error = 0;
  r.bytesSent = 1ull << 33;
  r.bytesReceived = 77;
  r.connectedAtMs = 5;
  r.endedAtMs = 9;
  const std::string text = FormatConnectionRecord(r);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 13);  // header + 12 fields, one line each
  EXPECT_EQ(ParseConnectionRecord(text), r);
  // A key written by a later version is skipped.
  EXPECT_EQ(ParseConnectionRecord(text + "future=1\n"), r);

  const std::string damaged[] = {
      "",
      text.substr(0, text.size() - 1),                               // last line cut
      text.substr(text.find('\n') + 1),                              // no header
      text + "state=1\n",                                            // repeated key
      std::string(text).replace(text.find("pid=4242"), 8, "pid=x"),  // bad number
      std::string(text).replace(text.find("\\x01"), 4, "\\x0"),      // bad escape
      ZeroHandle(text),                                              // handle 0
  };
  for (const std::string& t : damaged) EXPECT_FALSE(ParseConnectionRecord(t).has_value()) << t;
}

}  // namespace
}  // namespace vireo::platform::dialup
