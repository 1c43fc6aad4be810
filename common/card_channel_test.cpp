#include "common/card_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/testing/virtual_message_loop.h"

namespace vireo {
namespace {

using namespace std::chrono_literals;
using platform::Millis;
using platform::PortSettings;
using platform::WriteResult;

// Serial ports from a script: device-map entries, busy paths, and bytes that
// "arrive" on an open descriptor when the test says so. The reader threads
// call BytesWaiting and Read concurrently with the test thread.
class FakePorts : public platform::SerialPorts {
 public:
  std::map<std::string, std::string> entries;  // device-map entry -> path
  std::set<std::string> busy;                  // paths that do not open
  WriteResult writeResult = WriteResult::Done;
  std::function<void()> onBytesWaiting;  // runs on the reader thread, unlocked

  // Window-thread records.
  std::vector<std::string> lookups;
  std::vector<std::string> openAttempts;
  std::vector<PortSettings> openSettings;
  std::vector<std::string> log;  // "purge 3", "write 3", "close 3"
  std::string written;
  Millis lastBound = -1;
  std::map<std::string, int> fdOf;  // path -> descriptor of its last open

  void Arrive(int fd, const std::string& bytes) {
    std::lock_guard lock(mutex_);
    input_[fd] += bytes;
  }
  int BytesWaitingCalls() const {
    std::lock_guard lock(mutex_);
    return bytesWaitingCalls_;
  }
  std::size_t LargestRead() const {
    std::lock_guard lock(mutex_);
    return largestRead_;
  }

  std::optional<std::string> LookupDevice(std::string_view entry) override {
    lookups.emplace_back(entry);
    const auto it = entries.find(std::string(entry));
    if (it == entries.end()) return std::nullopt;
    return it->second;
  }
  int Open(const std::string& path, const PortSettings& settings) override {
    openAttempts.push_back(path);
    if (busy.contains(path)) return -1;
    openSettings.push_back(settings);
    // The lowest free number, as the system hands descriptors out.
    int fd = 5;
    while (openFds_.contains(fd)) ++fd;
    openFds_.insert(fd);
    fdOf[path] = fd;
    return fd;
  }
  bool PurgeInput(int fd) override {
    log.push_back("purge " + std::to_string(fd));
    std::lock_guard lock(mutex_);
    input_[fd].clear();
    return true;
  }
  WriteResult Write(int fd, std::string_view bytes, Millis boundMs) override {
    log.push_back("write " + std::to_string(fd));
    written.assign(bytes);
    lastBound = boundMs;
    return writeResult;
  }
  std::optional<std::size_t> BytesWaiting(int fd) override {
    if (onBytesWaiting) onBytesWaiting();
    std::lock_guard lock(mutex_);
    ++bytesWaitingCalls_;
    return input_[fd].size();
  }
  std::optional<std::string> Read(int fd, std::size_t count) override {
    std::lock_guard lock(mutex_);
    largestRead_ = std::max(largestRead_, count);
    std::string& in = input_[fd];
    std::string out = in.substr(0, count);
    in.erase(0, out.size());
    return out;
  }
  bool Close(int fd) override {
    log.push_back("close " + std::to_string(fd));
    openFds_.erase(fd);
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::map<int, std::string> input_;
  int bytesWaitingCalls_ = 0;
  std::size_t largestRead_ = 0;
  std::set<int> openFds_;
};

struct Received {
  std::uintptr_t port;
  std::string text;
  bool operator==(const Received&) const = default;
};

class LineWindow : public platform::MessageWindow {
 public:
  using MessageWindow::MessageWindow;
  std::vector<Received> lines;
  std::vector<std::string> From(int handle) const {
    std::vector<std::string> out;
    for (const auto& l : lines) {
      if (l.port == static_cast<std::uintptr_t>(handle)) out.push_back(l.text);
    }
    return out;
  }

 protected:
  std::intptr_t OnMessage(platform::Message& m) override {
    if (m.id == WM_CARD_LINE) {
      lines.push_back({m.wParam, std::any_cast<CardLine&>(m.payload).text});
    }
    return 0;
  }
};

class CardChannelTest : public ::testing::Test {
 protected:
  platform::VirtualMessageLoop loop;
  FakePorts ports;
  LineWindow window{loop};
  CardChannel channel{ports, loop, 1ms};
};

TEST_F(CardChannelTest, FindsTheDiagnosticPortAndOpensItOnce) {
  ports.entries["vireodiag0"] = "/dev/pts/7";
  ASSERT_TRUE(channel.FindAndOpenPort(PortKind::Diag));
  const int h = channel.Handle(PortKind::Diag);
  EXPECT_NE(h, kInvalidPort);
  EXPECT_EQ(channel.Handle(PortKind::Modem), kInvalidPort);
  EXPECT_EQ(ports.openAttempts, (std::vector<std::string>{"/dev/pts/7"}));
  const PortSettings& s = ports.openSettings.at(0);
  EXPECT_EQ(std::make_tuple(s.speed, s.dataBits, s.parity, s.stopBits),
            std::make_tuple(115200, 8, 0, 0));

  // An open port is not opened again.
  EXPECT_FALSE(channel.FindAndOpenPort(PortKind::Diag));
  EXPECT_EQ(ports.openAttempts.size(), 1u);
  EXPECT_EQ(channel.Handle(PortKind::Diag), h);
}

TEST_F(CardChannelTest, SearchesTheNumbersInOrderAndSkipsBusyPorts) {
  ports.entries["vireomdm3"] = "/dev/pts/3";
  ASSERT_TRUE(channel.FindAndOpenPort(PortKind::Modem));
  EXPECT_EQ(ports.lookups,
            (std::vector<std::string>{"vireomdm0", "vireomdm1", "vireomdm2", "vireomdm3"}));

  ports.entries = {{"vireodiag1", "/dev/held"}, {"vireodiag2", "/dev/free"}};
  ports.busy = {"/dev/held"};
  ports.openAttempts.clear();
  ASSERT_TRUE(channel.FindAndOpenPort(PortKind::Diag));
  EXPECT_EQ(ports.openAttempts, (std::vector<std::string>{"/dev/held", "/dev/free"}));
  EXPECT_NE(channel.Handle(PortKind::Diag), kInvalidPort);
  EXPECT_NE(channel.Handle(PortKind::Diag), channel.Handle(PortKind::Modem));
}

TEST_F(CardChannelTest, NothingOpenableMeansNoPort) {
  ports.entries["vireodiag255"] = "/dev/pts/9";  // beyond the numbers tried
  ports.entries["vireodiag4"] = "/dev/busy";
  ports.busy = {"/dev/busy"};
  EXPECT_FALSE(channel.FindAndOpenPort(PortKind::Diag));
  EXPECT_EQ(channel.Handle(PortKind::Diag), kInvalidPort);
  EXPECT_EQ(ports.lookups.size(), 255u);
  EXPECT_EQ(ports.lookups.back(), "vireodiag254");
}

TEST_F(CardChannelTest, DiagListedLooksOnlyAtDiagnosticEntries) {
  ports.entries["vireomdm0"] = "/dev/pts/1";
  EXPECT_FALSE(channel.IsDiagPortListed());
  ports.entries["vireodiag9"] = "/dev/pts/2";
  ports.busy = {"/dev/pts/2"};  // listed is enough; nothing is opened
  EXPECT_TRUE(channel.IsDiagPortListed());
  EXPECT_TRUE(ports.openAttempts.empty());
}

TEST_F(CardChannelTest, WriteSendsTheTextAndAZeroAfterAPurge) {
  ports.entries["vireodiag0"] = "/dev/pts/7";
  ASSERT_TRUE(channel.FindAndOpenPort(PortKind::Diag));
  const int h = channel.Handle(PortKind::Diag);

  EXPECT_TRUE(channel.WritePort(h, "AT@HYBRRSSI?\r\n"));
  EXPECT_EQ(ports.written, std::string("AT@HYBRRSSI?\r\n\0", 15));
  EXPECT_EQ(ports.log, (std::vector<std::string>{"purge 5", "write 5"}));
  EXPECT_EQ(ports.lastBound, 1000);  // 100 ms a byte + 10, held to the completion wait
  EXPECT_TRUE(channel.WritePort(h, "AT\r"));
  EXPECT_EQ(ports.lastBound, 410);

  // A write that fails outright is noticed by its missing reply; one that
  // cannot finish in time is reported.
  ports.writeResult = WriteResult::Failed;
  EXPECT_TRUE(channel.WritePort(h, "ATI6\r\n"));
  ports.writeResult = WriteResult::TimedOut;
  EXPECT_FALSE(channel.WritePort(h, "ATI6\r\n"));

  ports.log.clear();
  EXPECT_FALSE(channel.WritePort(kInvalidPort, "ATI6\r\n"));
  EXPECT_TRUE(ports.log.empty());
}

TEST_F(CardChannelTest, CloseInvalidatesTheHandleOnce) {
  ports.entries["vireomdm0"] = "/dev/pts/1";
  ASSERT_TRUE(channel.FindAndOpenPort(PortKind::Modem));
  const int h = channel.Handle(PortKind::Modem);
  EXPECT_FALSE(channel.ClosePort(kInvalidPort));
  EXPECT_FALSE(channel.ClosePort(h + 42));  // not ours: left alone
  EXPECT_TRUE(channel.ClosePort(h));
  EXPECT_EQ(channel.Handle(PortKind::Modem), kInvalidPort);
  EXPECT_FALSE(channel.ClosePort(h));
  EXPECT_EQ(ports.log, (std::vector<std::string>{"close 5"}));

  channel.SetOpenFlag(PortKind::Diag, true);
  channel.SetOpenFlag(PortKind::Modem, true);
  channel.SetOpenFlag(PortKind::Modem, false);
  EXPECT_EQ(channel.OpenFlags(), kDiagOpenBit);
}

TEST_F(CardChannelTest, ReadersDeliverEachPortsLinesInOrder) {
  ports.entries = {{"vireomdm0", "/dev/m"}, {"vireodiag0", "/dev/d"}};
  ASSERT_TRUE(channel.FindAndOpenPort(PortKind::Modem));
  ASSERT_TRUE(channel.FindAndOpenPort(PortKind::Diag));
  const int modem = channel.Handle(PortKind::Modem);
  const int diag = channel.Handle(PortKind::Diag);
  channel.StartReader(window.handle(), PortKind::Modem);
  channel.StartReader(window.handle(), PortKind::Diag);

  ports.Arrive(ports.fdOf["/dev/d"], "\r\n3,0,1");
  ports.Arrive(ports.fdOf["/dev/m"], "\r\n09012345678\r\n\r\nOK\r\n");
  ASSERT_TRUE(loop.PumpUntil([&] { return window.From(modem).size() == 2; }));
  ports.Arrive(ports.fdOf["/dev/d"], "\r\n\r\nOK\r\n");
  ASSERT_TRUE(loop.PumpUntil([&] { return window.From(diag).size() == 2; }));

  EXPECT_EQ(window.From(modem), (std::vector<std::string>{"09012345678", "OK"}));
  EXPECT_EQ(window.From(diag), (std::vector<std::string>{"3,0,1", "OK"}));
  EXPECT_EQ(window.lines.size(), 4u);

  channel.StopReader(modem);
  EXPECT_FALSE(channel.ReaderRunning(PortKind::Modem));
  EXPECT_TRUE(channel.ReaderRunning(PortKind::Diag));
  channel.StopReader(diag);
  EXPECT_EQ(loop.SleptMs(), 200);  // 100 ms after each stop of an open port
  channel.StopReader(kInvalidPort);
  EXPECT_EQ(loop.SleptMs(), 200);
  // With no reader to wait for, a stop does not hold the window thread up:
  // that is every stop right after an open and after each reply.
  channel.StopReader(diag);
  channel.StopReader(modem);
  EXPECT_EQ(loop.SleptMs(), 200);
}

// A descriptor number comes back at the next open; a handle never does, so
// a line the old port's reader posted cannot pass for the new port's reply.
TEST_F(CardChannelTest, AReopenedPortHasANewHandleThoughItsDescriptorIsReused) {
  ports.entries["vireodiag0"] = "/dev/d";
  ASSERT_TRUE(channel.FindAndOpenPort(PortKind::Diag));
  const int first = channel.Handle(PortKind::Diag);
  channel.StartReader(window.handle(), PortKind::Diag);
  ports.Arrive(ports.fdOf["/dev/d"], "OK\r\n");
  ASSERT_TRUE(loop.PumpUntil([&] { return window.From(first).size() == 1; }));
  channel.StopReader(first);
  ASSERT_TRUE(channel.ClosePort(first));
  ASSERT_TRUE(channel.FindAndOpenPort(PortKind::Diag));
  EXPECT_EQ(ports.log.back(), "close 5");
  EXPECT_EQ(ports.fdOf["/dev/d"], 5);  // the same number again
  const int second = channel.Handle(PortKind::Diag);
  EXPECT_NE(second, first);

  EXPECT_TRUE(channel.WritePort(second, "AT\r"));
  EXPECT_FALSE(channel.WritePort(first, "AT\r"));
}

// Sets its flag when the thread that first touched it ends.
struct ThreadEndWitness {
  std::atomic<bool>* ended;
  ~ThreadEndWitness() { ended->store(true); }
};

TEST_F(CardChannelTest, StopReaderReturnsOnlyAfterTheReaderHasEnded) {
  ports.entries["vireodiag0"] = "/dev/d";
  ASSERT_TRUE(channel.FindAndOpenPort(PortKind::Diag));
  std::atomic<bool> inPass{false};
  std::atomic<bool> readerEnded{false};
  ports.onBytesWaiting = [&] {
    thread_local ThreadEndWitness witness{&readerEnded};
    inPass = true;
    // Keep the pass going until the stop has been asked for.
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (channel.ReaderRunning(PortKind::Diag) && std::chrono::steady_clock::now() < limit) {
      std::this_thread::yield();
    }
  };
  channel.StartReader(window.handle(), PortKind::Diag);
  ASSERT_TRUE(loop.PumpUntil([&] { return inPass.load(); }));

  channel.StopReader(channel.Handle(PortKind::Diag));
  EXPECT_TRUE(readerEnded);
  EXPECT_EQ(ports.BytesWaitingCalls(), 1);
}

// More than a pass can read waits for the next passes instead of stalling
// the port; a line that never ends is dropped and the port goes on.
TEST_F(CardChannelTest, BurstsAreReadAPassAtATimeAndOverlongLinesDropped) {
  ports.entries["vireodiag0"] = "/dev/d";
  ASSERT_TRUE(channel.FindAndOpenPort(PortKind::Diag));
  const int diag = channel.Handle(PortKind::Diag);
  const int fd = ports.fdOf["/dev/d"];

  std::vector<std::string> expected;
  std::string burst;
  for (int i = 0; i < 60; ++i) {
    expected.push_back("+TRACE: " + std::to_string(i) + std::string(30, '.'));
    burst += expected.back() + "\r\n";
  }
  burst += std::string(6000, 'X') + "\r\nOK\r\n";
  expected.push_back("OK");
  ASSERT_GT(burst.size(), 8000u);
  ports.Arrive(fd, burst);

  channel.StartReader(window.handle(), PortKind::Diag);
  ASSERT_TRUE(loop.PumpUntil([&] { return window.From(diag).size() >= expected.size(); }));
  channel.StopReader(diag);
  EXPECT_EQ(window.From(diag), expected);
  EXPECT_EQ(ports.LargestRead(), CardChannel::kMaxReadBytes);
}

}  // namespace
}  // namespace vireo
