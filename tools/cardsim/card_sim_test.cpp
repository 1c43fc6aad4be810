/*
 * Tests the simulated card both in process, through CardSim and RunControlCommand, and as a
 * separate program driven over pipes. Client opens a port's pty link the way the utility does,
 * writes commands as text followed by CR, LF and a zero byte, and reads until a tail, a count or a
 * time bound is reached. CardSimTest starts a CardSim on a device map in a fresh temporary
 * directory for each test. The in-process tests cover the published links, echo, replies to the
 * suite's commands, raw-byte recording, silence, pull and plug, exclusive-open handling, garbage,
 * flood, faults and the handler, timer and data-sink extension points. SimProcess spawns the
 * program with the map as its argument, sends control lines on its stdin and collects its stdout
 * as a transcript.
 */
#include "tools/cardsim/card_sim.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/cardsim/card_sim_test_support.h"

namespace vireo::cardsim {
namespace {

using test_support::TempDir;

using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

// Generous: these bound waits for things that normally take microseconds.
constexpr auto kBound = 5s;

// Uses lstat, so a link whose target is gone still counts as existing.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Returns an empty string when path is not a symlink or cannot be read, because the error_code
// overload reports errors instead of throwing.
std::string LinkTarget(const std::string& path) {
  std::error_code ec;
  return std::filesystem::read_symlink(path, ec).string();
}

using test_support::OpenExclusive;

// A client of one simulated port, as the utility talks to it.
class Client {
 public:
  // Opens non-blocking and without a controlling terminal, and unlike OpenExclusive sets no
  // exclusive mode.
  explicit Client(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // The command, CR LF and one zero byte, the way the suite writes it.
  void Send(const std::string& command) { Write(command + "\r\n"s + '\0'); }
  void Write(const std::string& bytes) {
    ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Reads until what was read ends with `tail` (or the bound passes).
  std::string ReadUntil(const std::string& tail, std::chrono::milliseconds bound = kBound) {
    // Uses ends_with, so the read stops only when the last bytes read are the tail; a reply
    // followed by further bytes keeps reading until the bound.
    return ReadWhile([&](const std::string& got) { return !got.ends_with(tail); }, bound);
  }
  std::string ReadCount(std::size_t count, std::chrono::milliseconds bound = kBound) {
    return ReadWhile([&](const std::string& got) { return got.size() < count; }, bound);
  }
  // Everything that arrives within `bound`.
  std::string ReadFor(std::chrono::milliseconds bound) {
    return ReadWhile([](const std::string&) { return true; }, bound);
  }
  // Whether the port reports a hang-up within the bound.
  bool HungUp(std::chrono::milliseconds bound = kBound) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(bound.count())) != 1) return false;
    char c;
    return (p.revents & POLLHUP) || (::read(fd_, &c, 1) < 0 && errno == EIO);
  }

 private:
  template <class More>
  std::string ReadWhile(More more, std::chrono::milliseconds bound) {
    return test_support::ReadWhile(fd_, more, bound);
  }

  int fd_;
};

class CardSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = std::make_unique<CardSim>(CardSimOptions{.deviceMap = map_});
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
  }

  // The reply to one command on a fresh open of the port's link.
  std::string Exchange(SimPort port, const std::string& command, const std::string& tail) {
    // Uses a fresh client for each exchange, closed when the exchange returns.
    Client client(sim_->LinkPath(port));
    EXPECT_TRUE(client.ok());
    client.Send(command);
    return client.ReadUntil(tail);
  }

  TempDir dir_;
  std::string map_ = dir_.path() + "/map";  // not there yet: Start makes it
  std::unique_ptr<CardSim> sim_;
};

// Each port's link sits in the map and points at a /dev/pts pty.
TEST_F(CardSimTest, PublishesBothPortsAsLinksToPtys) {
  for (auto [port, name] :
       {std::pair{SimPort::Modem, "/vireomdm0"}, std::pair{SimPort::Diag, "/vireodiag0"}}) {
    EXPECT_EQ(sim_->LinkPath(port), map_ + name);
    EXPECT_EQ(LinkTarget(map_ + name), sim_->DevicePath(port));
    EXPECT_TRUE(sim_->DevicePath(port).starts_with("/dev/pts/"));
  }
}

TEST_F(CardSimTest, InitEchoesWhileEchoIsOnAndTurnsItOff) {
  // ATE0V1Q0 is echoed because echo was on when it arrived; its handling turns echo off for later
  // commands.
  EXPECT_EQ(Exchange(SimPort::Diag, "ATE0V1Q0", "OK\r\n"), "ATE0V1Q0\r\n\r\nOK\r\n");
  EXPECT_FALSE(sim_->Echo(SimPort::Diag));
  EXPECT_EQ(Exchange(SimPort::Diag, "ATE0V1Q0", "OK\r\n"), "\r\nOK\r\n");
  // Echo is per port: the modem port still echoes.
  EXPECT_EQ(Exchange(SimPort::Modem, "ATE0V1Q0", "OK\r\n"), "ATE0V1Q0\r\n\r\nOK\r\n");

  // ATE1 is not echoed because echo was still off when it came in, but the AT after it is.
  EXPECT_EQ(Exchange(SimPort::Diag, "ATE1", "OK\r\n"), "\r\nOK\r\n");
  EXPECT_EQ(Exchange(SimPort::Diag, "AT", "OK\r\n"), "AT\r\n\r\nOK\r\n");
}

TEST_F(CardSimTest, AnswersTheSuitesCommands) {
  struct Case {
    std::string setup;  // a control command
    SimPort port;
    std::string command;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"", SimPort::Diag, "AT@HYBRRSSI?", "\r\n3,0,1\r\n\r\nOK\r\n"},
      {"signal A 0", SimPort::Diag, "AT@HYBRRSSI?", "\r\n0,0,1\r\n\r\nOK\r\n"},
      {"signal B 2", SimPort::Diag, "AT@HYBRRSSI?", "\r\n0,2,3\r\n\r\nOK\r\n"},
      {"signal 4 4", SimPort::Diag, "AT@HYBRRSSI?", "\r\n0,4,4\r\n\r\nOK\r\n"},
      {"signal 5 1", SimPort::Diag, "AT@HYBRRSSI?", "\r\n1,0,5\r\n\r\nOK\r\n"},
      {"signal line 2,1,9", SimPort::Diag, "AT@HYBRRSSI?", "\r\n2,1,9\r\n\r\nOK\r\n"},
      {"", SimPort::Modem, "ATI6", "\r\n09012345678\r\n\r\nOK\r\n"},
      {"number add 0801111", SimPort::Modem, "ATI6",
       "\r\n09012345678\r\n\r\n0801111\r\n\r\nOK\r\n"},
      {"number 07000000000", SimPort::Diag, "ATI6", "\r\n07000000000\r\n\r\nOK\r\n"},
      {"", SimPort::Diag, "AT@LEDSET=0", "\r\nOK\r\n"},
      {"", SimPort::Diag, "AT@LEDSET=1", "\r\nOK\r\n"},
      {"", SimPort::Diag, "AT@LEDSET=2", "\r\nERROR\r\n"},
      {"", SimPort::Modem, "AT+UNKNOWN", "\r\nERROR\r\n"},
      {"", SimPort::Diag, "ATE0X1", "\r\nERROR\r\n"},
      {"error on", SimPort::Diag, "ATE0V1Q0", "\r\nERROR\r\n"},
      {"error off", SimPort::Diag, "ATE0V1Q0", "\r\nOK\r\n"},
  };
  sim_->SetEcho(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup + " / " + c.command);
    if (!c.setup.empty()) {
      // Setups stay in force for the following cases, so their order matters: the number lines
      // build on each other, and "error on" lasts until "error off".
      EXPECT_EQ(RunControlCommand(*sim_, c.setup, nullptr), "ok");
    }
    // Takes the reply's last CR LF line as the tail. For "\r\nOK\r\n" after "\r\n3,0,1\r\n" (15
    // bytes in all), the search from index 12 finds the CR LF at 9 and gives "\r\nOK\r\n"; for
    // "\r\nERROR\r\n" it finds index 0, the whole reply.
    const std::string tail = c.reply.substr(c.reply.rfind("\r\n", c.reply.size() - 3));
    EXPECT_EQ(Exchange(c.port, c.command, tail), c.reply);
  }
  // The last valid LED command counts; the invalid one changed nothing.
  EXPECT_EQ(sim_->LedState(), 1);
}

TEST_F(CardSimTest, RecordsRawBytesPerCommandWithTheirTrailingZero) {
  Client client(sim_->LinkPath(SimPort::Diag));
  // Two commands in one write; a third split over writes with stray zeros.
  client.Write("ATE0V1Q0\r\n"s + '\0' + "AT@LEDSET=1\r\n"s + '\0');
  client.Write("AT@HYB"s);
  client.Write("RRSSI?\r\n"s);
  client.Write("\0\0"s);
  client.Write("AT\r"s);  // the zeros before it have been read once it is recorded
  // Waiting for the fourth command ensures the two loose zeros were already attached to the third.
  ASSERT_TRUE(sim_->WaitForCommands(SimPort::Diag, 4, kBound));

  const auto received = sim_->Received(SimPort::Diag);
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0].text, "ATE0V1Q0");
  EXPECT_EQ(received[0].rawBytes, "ATE0V1Q0\r\n"s + '\0');
  EXPECT_EQ(received[1].rawBytes, "AT@LEDSET=1\r\n"s + '\0');
  EXPECT_EQ(received[2].text, "AT@HYBRRSSI?");
  // Zeros written separately become part of the third command's raw bytes.
  EXPECT_EQ(received[2].rawBytes, "AT@HYBRRSSI?\r\n"s + '\0' + '\0');
  // A lone CR also ends a command.
  EXPECT_EQ(received[3].rawBytes, "AT\r");
  EXPECT_TRUE(sim_->Received(SimPort::Modem).empty());

  sim_->ClearReceived();
  EXPECT_TRUE(sim_->Received(SimPort::Diag).empty());
}

TEST_F(CardSimTest, SilentCardRecordsButNeverAnswers) {
  sim_->SetSilent(true);
  Client client(sim_->LinkPath(SimPort::Diag));
  client.Send("ATE0V1Q0");
  ASSERT_TRUE(sim_->WaitForCommands(SimPort::Diag, 1, kBound));
  // Silence for 300 ms after the command was recorded.
  EXPECT_EQ(client.ReadFor(300ms), "");

  sim_->SetSilent(false);
  client.Send("ATE0V1Q0");
  EXPECT_EQ(client.ReadUntil("OK\r\n"), "ATE0V1Q0\r\n\r\nOK\r\n");
}

TEST_F(CardSimTest, PullHangsUpClientsAndRemovesLinksPlugBringsNewPorts) {
  const std::string modemLink = sim_->LinkPath(SimPort::Modem);
  const std::string diagLink = sim_->LinkPath(SimPort::Diag);
  const std::string oldDiag = sim_->DevicePath(SimPort::Diag);
  Client held(diagLink);  // held across the pull, as the utility might
  ASSERT_TRUE(held.ok());

  ASSERT_TRUE(sim_->Pull());
  EXPECT_FALSE(sim_->Plugged());
  EXPECT_FALSE(Exists(modemLink));
  EXPECT_FALSE(Exists(diagLink));
  // Pull hangs up a client that holds the old port.
  EXPECT_TRUE(held.HungUp());
  // A second Pull is refused because the card is already out; the second Plug below is refused the
  // same way.
  EXPECT_FALSE(sim_->Pull());

  ASSERT_TRUE(sim_->Plug());
  EXPECT_FALSE(sim_->Plug());
  EXPECT_TRUE(Exists(modemLink));
  EXPECT_EQ(LinkTarget(diagLink), sim_->DevicePath(SimPort::Diag));
  // Plug creates new ptys; the links keep their paths but point at the new devices.
  EXPECT_NE(sim_->DevicePath(SimPort::Diag), oldDiag);
  EXPECT_EQ(Exchange(SimPort::Diag, "ATE0V1Q0", "OK\r\n"), "ATE0V1Q0\r\n\r\nOK\r\n");
}

TEST_F(CardSimTest, StopRemovesTheLinks) {
  sim_->Stop();
  EXPECT_FALSE(Exists(map_ + "/vireomdm0"));
  EXPECT_FALSE(Exists(map_ + "/vireodiag0"));
}

TEST(CardSimOptionsTest, PublishesOnlyTheRequestedPortsUnderTheirNumbers) {
  TempDir dir;
  // With diagNumber set to nullopt the diag port is not published: there is no link, LinkPath is
  // empty and HoldBusy is refused.
  CardSim sim({.deviceMap = dir.path(), .modemNumber = 3, .diagNumber = std::nullopt});
  ASSERT_TRUE(sim.Start());
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"vireomdm3"});
  EXPECT_EQ(sim.LinkPath(SimPort::Diag), "");
  EXPECT_FALSE(sim.HoldBusy(SimPort::Diag));
}

TEST_F(CardSimTest, BusyPortRefusesExclusiveOpensUntilReleased) {
  const std::string link = sim_->LinkPath(SimPort::Modem);
  // While the simulator holds the port, an exclusive open fails and a second HoldBusy is refused.
  ASSERT_TRUE(sim_->HoldBusy(SimPort::Modem));
  EXPECT_TRUE(sim_->Busy(SimPort::Modem));
  EXPECT_EQ(OpenExclusive(link), -1);
  EXPECT_FALSE(sim_->HoldBusy(SimPort::Modem));

  ASSERT_TRUE(sim_->Release(SimPort::Modem));
  const int fd = OpenExclusive(link);
  EXPECT_GE(fd, 0);
  // A client that holds the port keeps the simulator from taking it.
  EXPECT_FALSE(sim_->HoldBusy(SimPort::Modem));
  if (fd >= 0) ::close(fd);
}

// The pty outlives a client's descriptor (the simulator keeps one open), so a
// client's TIOCEXCL would stay behind and refuse every later non-root open;
// the simulator clears it when the client closes, unless it holds the port.
TEST_F(CardSimTest, ClientExclusiveModeIsClearedWhenTheClientCloses) {
  // Shared with the handler, which may still run for the last close after
  // this test body has returned.
  struct Closes {
    std::mutex mu;
    std::condition_variable cv;
    int count = 0;
  };
  // Held through a shared pointer so that the handler's copy keeps the counter alive after the
  // test returns.
  auto closes = std::make_shared<Closes>();
  sim_->SetCloseHandler(SimPort::Diag, [closes](PortContext&) {
    std::lock_guard lock(closes->mu);
    ++closes->count;
    closes->cv.notify_all();
  });
  auto waitCloses = [closes](int n) {
    std::unique_lock lock(closes->mu);
    return closes->cv.wait_for(lock, kBound, [&] { return closes->count >= n; });
  };
  // Returns 1 when exclusive mode is set (a non-root open is refused with EBUSY, or TIOCGEXCL
  // reports it), 0 when it is clear, and -1 when the open fails for another reason. The probe's
  // own close also runs the close handler.
  auto exclusiveFlag = [&] {
    Client probe(sim_->DevicePath(SimPort::Diag));
    if (!probe.ok()) return errno == EBUSY ? 1 : -1;  // refused: not root
    int flag = -1;
    ::ioctl(probe.fd(), TIOCGEXCL, &flag);
    return flag;
  };

  const int fd = OpenExclusive(sim_->LinkPath(SimPort::Diag));
  ASSERT_GE(fd, 0);
  ::close(fd);
  ASSERT_TRUE(waitCloses(1));
  // The simulator cleared the client's TIOCEXCL when the client closed.
  EXPECT_EQ(exclusiveFlag(), 0);
  ASSERT_TRUE(waitCloses(2));  // the probe's own close

  ASSERT_TRUE(sim_->HoldBusy(SimPort::Diag));
  // The simulator's hold refuses the exclusive open.
  EXPECT_EQ(OpenExclusive(sim_->LinkPath(SimPort::Diag)), -1);
  // Root gets past TIOCEXCL and fails at the flock, closing again; that close
  // must leave the simulator's hold alone. (Others are refused at the open.)
  if (::geteuid() == 0) {
    ASSERT_TRUE(waitCloses(3));
  }
  // The simulator's own exclusive mode is still set after that close.
  EXPECT_EQ(exclusiveFlag(), 1);
}

TEST_F(CardSimTest, GarbageAndFloodArriveAsAskedAndCanPrecedeTheNextReply) {
  sim_->SetEcho(false);
  Client client(sim_->LinkPath(SimPort::Diag));
  // Garbage contains no CR, LF or zero, so it never reads as a line.
  ASSERT_TRUE(sim_->SendGarbage(SimPort::Diag, 50));
  const std::string garbage = client.ReadCount(50);
  ASSERT_EQ(garbage.size(), 50u);
  EXPECT_EQ(garbage.find_first_of("\r\n\0"s), std::string::npos);

  ASSERT_TRUE(sim_->SendFlood(SimPort::Diag, 5000));
  const std::string flood = client.ReadCount(5000);
  ASSERT_EQ(flood.size(), 5000u);
  EXPECT_TRUE(flood.starts_with("+NOISE\r\n+NOISE\r\n"));

  // Held back until the next reply, so nothing arrives before a command is sent.
  ASSERT_TRUE(sim_->SendGarbage(SimPort::Diag, 7, /*beforeNextReply=*/true));
  EXPECT_EQ(client.ReadFor(200ms), "");
  client.Send("ATE0V1Q0");
  const std::string reply = client.ReadUntil("\r\nOK\r\n");
  // 7 garbage bytes followed by the 6-byte "\r\nOK\r\n".
  EXPECT_EQ(reply.size(), 7u + 6u);
}

// A fault armed through the control command hits only the chosen command,
// once; the commands before and after it are answered as usual.
TEST_F(CardSimTest, AFaultHitsItsCommandOnceAndTheCardBehavesAgain) {
  struct Case {
    std::string command;  // the control command
    std::string reply;    // what the faulted AT@HYBRRSSI? gets ("" for nothing)
  };
  const std::vector<Case> cases = {
      {"fault diag silent AT@HYB", ""},
      {"fault diag error at@hyb", "\r\nERROR\r\n"},
      {"fault diag echo AT@HYB", "AT@HYBRRSSI?\r\n\r\n3,0,1\r\n\r\nOK\r\n"},
      {"fault diag flood AT@HYB", "\r\n3,0,1\r\n\r\nOK\r\n"},  // after the noise
      {"fault diag garbage * 2", "\r\n3,0,1\r\n\r\nOK\r\n"},   // the second command
  };
  sim_->SetEcho(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_EQ(RunControlCommand(*sim_, c.command, nullptr), "ok");
    EXPECT_TRUE(sim_->FaultArmed(SimPort::Diag));
    EXPECT_NE(sim_->Status().find(" fault=diag:"), std::string::npos);
    Client client(sim_->LinkPath(SimPort::Diag));
    // The command before the faulted one is answered normally, so the fault waits for its match.
    client.Send("ATE0V1Q0");
    EXPECT_EQ(client.ReadUntil("OK\r\n"), "\r\nOK\r\n");
    client.Send("AT@HYBRRSSI?");
    // A silent fault is checked as 300 ms with nothing; the other faults read until the expected
    // reply.
    std::string got = c.reply.empty() ? client.ReadFor(300ms) : client.ReadUntil(c.reply);
    if (c.command.find("flood") != std::string::npos) {
      // Flood and garbage come before the normal reply, so the read is their fixed size plus the
      // reply.
      EXPECT_EQ(got.size(), kFaultFloodBytes + c.reply.size());
      EXPECT_TRUE(got.starts_with("+NOISE\r\n"));
    } else if (c.command.find("garbage") != std::string::npos) {
      EXPECT_EQ(got.size(), kFaultGarbageBytes + c.reply.size());
      EXPECT_EQ(got.substr(0, kFaultGarbageBytes).find_first_of("\r\n\0"s), std::string::npos);
    } else {
      EXPECT_EQ(got, c.reply);
    }
    // The fault fired once and is disarmed, and the same command is then answered normally.
    EXPECT_FALSE(sim_->FaultArmed(SimPort::Diag));
    client.Send("AT@HYBRRSSI?");
    EXPECT_EQ(client.ReadUntil("OK\r\n"), "\r\n3,0,1\r\n\r\nOK\r\n");
  }

  // Pulled as the command arrives; the other port's faults are its own.
  ASSERT_EQ(RunControlCommand(*sim_, "fault modem pull ATD", nullptr), "ok");
  EXPECT_FALSE(sim_->FaultArmed(SimPort::Diag));
  Client modem(sim_->LinkPath(SimPort::Modem));
  modem.Send("ATE0V1Q0");
  EXPECT_EQ(modem.ReadUntil("OK\r\n"), "\r\nOK\r\n");
  EXPECT_TRUE(sim_->Plugged());
  modem.Send("ATD*99#");
  // The pull fault hangs up the client on ATD and unplugs the card; after plugging, the fault
  // stays spent.
  EXPECT_TRUE(modem.HungUp());
  EXPECT_FALSE(sim_->Plugged());
  ASSERT_TRUE(sim_->Plug());
  EXPECT_FALSE(sim_->FaultArmed(SimPort::Modem));

  // Disarmed before its command comes.
  ASSERT_EQ(RunControlCommand(*sim_, "fault diag silent", nullptr), "ok");
  ASSERT_EQ(RunControlCommand(*sim_, "fault off", nullptr), "ok");
  EXPECT_EQ(Exchange(SimPort::Diag, "AT", "OK\r\n"), "\r\nOK\r\n");
  // Each of these malformed fault commands must get the usage error.
  for (const char* bad : {"fault", "fault diag", "fault diag melt", "fault usb silent",
                          "fault diag silent AT 0", "fault diag silent AT 1 x"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(RunControlCommand(*sim_, bad, nullptr).starts_with("error: usage"));
  }
}

// How later behaviours plug in: a handler that answers after a pause and
// then takes over the port's bytes, as a call does.
TEST_F(CardSimTest, HandlersTimedActionsAndDataSinksExtendTheCard) {
  std::mutex mu;
  std::string data;
  sim_->SetEcho(false);
  // The prefix handler also takes the lower-case "atd*99#". Its reply waits 50 ms, and then the
  // data sink takes every later byte until they end with "+++", when it gives the port back to
  // command parsing.
  sim_->SetCommandHandler(SimPort::Modem, "ATD", Match::Prefix,
                          [&](PortContext& ctx, const ReceivedCommand&) {
                            ctx.After(50ms, [&](PortContext& later) {
                              later.Reply("CONNECT");
                              later.SetDataSink([&](PortContext& call, std::string_view bytes) {
                                std::lock_guard lock(mu);
                                data.append(bytes);
                                if (data.ends_with("+++")) {
                                  call.ClearDataSink();
                                  call.Reply("NO CARRIER");
                                }
                              });
                            });
                          });
  sim_->SetReplyDelay(20ms);

  Client client(sim_->LinkPath(SimPort::Modem));
  client.Send("atd*99#");
  EXPECT_EQ(client.ReadUntil("CONNECT\r\n"), "\r\nCONNECT\r\n");
  client.Write("ppp bytes+++");
  EXPECT_EQ(client.ReadUntil("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
  client.Send("AT");
  EXPECT_EQ(client.ReadUntil("OK\r\n"), "\r\nOK\r\n");
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(data, "ppp bytes+++");
  }
  const auto received = sim_->Received(SimPort::Modem);
  // Only atd*99# and AT are recorded as commands; bytes that went to the sink are not.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].text, "atd*99#");
}

TEST_F(CardSimTest, ControlCommandsChangeTheCard) {
  struct Case {
    std::string command;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{{"signal B 2", true},
                                         {"signal C 2", false},
                                         {"signal A", false},
                                         {"number 0901 2345", true},
                                         {"number add 0802", true},
                                         {"echo off", true},
                                         {"echo maybe", false},
                                         {"delay 15", true},
                                         {"delay -1", false},
                                         {"silent on", true},
                                         {"error on", true},
                                         {"garbage 3 modem next", true},
                                         {"flood x", false},
                                         {"busy diag", true},
                                         {"release diag", true},
                                         {"release diag", false},
                                         {"bogus", false}}) {
    SCOPED_TRACE(c.command);
    bool quit = false;
    const std::string answer = RunControlCommand(*sim_, c.command, &quit);
    EXPECT_EQ(answer == "ok", c.ok) << answer;
    EXPECT_FALSE(quit);
  }
  const CardState state = sim_->State();
  // "signal C 2" and "signal A" were refused, so the earlier "signal B 2" still holds.
  EXPECT_EQ(sim_->SignalLine(), "0,2,3");
  // "number 0901 2345" keeps its space as a single line, and "number add" appends another.
  EXPECT_EQ(state.numberLines, (std::vector<std::string>{"0901 2345", "0802"}));
  EXPECT_FALSE(sim_->Echo(SimPort::Modem));
  EXPECT_EQ(state.replyDelay, 15ms);
  EXPECT_TRUE(state.silent);
  EXPECT_TRUE(state.errorReplies);

  EXPECT_EQ(RunControlCommand(*sim_, "pull", nullptr), "ok");
  // A second pull is refused because the card is already out.
  EXPECT_NE(RunControlCommand(*sim_, "pull", nullptr), "ok");
  EXPECT_EQ(RunControlCommand(*sim_, "plug", nullptr), "ok");
  bool quit = false;
  EXPECT_EQ(RunControlCommand(*sim_, "quit", &quit), "ok");
  EXPECT_TRUE(quit);
}

// --- The program ---

class SimProcess {
 public:
  // The pipes are close-on-exec so no other child inherits them, and dup2 in the child gives the
  // program ordinary stdin and stdout. The parent keeps only the write end of stdin and the read
  // end of stdout, so CloseStdin gives the program end of input. If a pipe cannot be made, nothing
  // is spawned and running() stays false.
  explicit SimProcess(const std::string& map) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string path = VIREO_CARDSIM_PATH;
    std::vector<char*> argv = {path.data(), const_cast<char*>(map.c_str()), nullptr};
    if (::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  // Kills and reaps the program only if it is still running; WaitForExit rules that out by setting
  // pid_ to -1.
  ~SimProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    CloseStdin();
    if (stdout_ >= 0) ::close(stdout_);
  }
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  void Command(const std::string& line) {
    const std::string bytes = line + "\n";
    ASSERT_EQ(::write(stdin_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseStdin() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }

  // Reads the transcript until a line equal to `line` arrives.
  bool WaitForLine(const std::string& line) {
    // Matches a whole line: one that starts the transcript or follows a newline, and is itself
    // followed by a newline.
    return ReadUntil([&] {
      return transcript_.find("\n" + line + "\n") != std::string::npos ||
             transcript_.starts_with(line + "\n");
    });
  }
  bool WaitForLineStarting(const std::string& prefix) {
    return ReadUntil([&] {
      return transcript_.find("\n" + prefix) != std::string::npos ||
             transcript_.starts_with(prefix);
    });
  }
  // Reads to the end of the transcript and reaps the process; its exit status.
  int WaitForExit() {
    // Reads until end of output, since the condition never holds; if the bound passes first it
    // returns -1 and leaves the process to the destructor.
    if (!eof_) ReadUntil([] { return false; });
    if (!eof_) return -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // A death by signal is reported as 128 plus the signal number.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  const std::string& transcript() const { return transcript_; }

 private:
  // True when `done` holds; false at the end of output or after the bound.
  template <class Done>
  bool ReadUntil(Done done) {
    // One kBound deadline covers the whole wait, and each poll gets only the time left; a read of
    // zero bytes or an error marks end of output.
    const auto deadline = Clock::now() + kBound;
    while (!done()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
      char buf[4096];
      const ssize_t n = ::read(stdout_, buf, sizeof buf);
      if (n <= 0) {
        eof_ = true;
        return false;
      }
      transcript_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  bool eof_ = false;
  std::string transcript_;
};

TEST(CardSimProgramTest, ShowsTheTranscriptAndQuitsOnCommand) {
  TempDir dir;
  const std::string map = dir.path() + "/devmap";
  SimProcess sim(map);
  ASSERT_TRUE(sim.running());
  // The program announces the plug at startup, once its ports are ready.
  ASSERT_TRUE(sim.WaitForLineStarting("* card plugged:"));

  sim.Command("echo off");
  ASSERT_TRUE(sim.WaitForLine("= ok"));
  Client diag(map + "/vireodiag0");
  ASSERT_TRUE(diag.ok());
  diag.Send("ATE0V1Q0");
  EXPECT_EQ(diag.ReadUntil("OK\r\n"), "\r\nOK\r\n");
  // The transcript shows received bytes with CR, LF and zero written as escapes.
  EXPECT_TRUE(sim.WaitForLine("diag < ATE0V1Q0\\r\\n\\0"));
  EXPECT_TRUE(sim.WaitForLine("diag > OK"));

  sim.Command("quit");
  // quit ends the program with status 0, and the program removes its links.
  EXPECT_EQ(sim.WaitForExit(), 0);
  EXPECT_FALSE(Exists(map + "/vireodiag0"));
  EXPECT_FALSE(Exists(map + "/vireomdm0"));
}

TEST(CardSimProgramTest, OutlivesTheEndOfItsInputAndStopsOnSigterm) {
  TempDir dir;
  SimProcess sim(dir.path());
  ASSERT_TRUE(sim.running());
  ASSERT_TRUE(sim.WaitForLineStarting("* card plugged:"));
  // Closing stdin must not stop the program.
  sim.CloseStdin();

  Client modem(dir.path() + "/vireomdm0");
  modem.Send("ATI6");
  EXPECT_EQ(modem.ReadUntil("OK\r\n"), "ATI6\r\n\r\n09012345678\r\n\r\nOK\r\n");
  EXPECT_TRUE(sim.WaitForLine("modem > 09012345678"));

  ::kill(sim.pid(), SIGTERM);
  // SIGTERM also gives a clean exit that removes the links and hangs up the open client.
  EXPECT_EQ(sim.WaitForExit(), 0);
  EXPECT_FALSE(Exists(dir.path() + "/vireomdm0"));
  EXPECT_TRUE(modem.HungUp());
}

}  // namespace
}  // namespace vireo::cardsim
