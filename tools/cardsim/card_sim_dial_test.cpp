/*
 * Drives the dialling support end to end through a real pty. Each test starts a CardSim on a
 * temporary device map, installs dialling with a 20 ms connect delay and 4000 bytes a second of
 * traffic, and talks to the modem port through Modem, which holds the port the way the suite's
 * dialler does. The tests cover the CONNECT path with traffic both ways, the failure lines, Drop,
 * a refused second open, a pull, and the control commands, and they read results back through
 * DialSim's Status and WaitFor.
 */
#include "tools/cardsim/card_sim_dial.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "tools/cardsim/card_sim_test_support.h"

namespace vireo::cardsim {
namespace {

using test_support::TempDir;

using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kBound = 5s;

// The modem port held the way the suite's dialler holds it.
class Modem {
 public:
  explicit Modem(const std::string& path) : fd_(test_support::OpenExclusive(path)) {}
  ~Modem() { Close(); }
  bool ok() const { return fd_ >= 0; }
  // Clears the port's exclusive mode before closing, because the simulator keeps the pty open and
  // a leftover TIOCEXCL would refuse later opens; a second Close does nothing because fd_ is
  // already -1.
  void Close() {
    if (fd_ >= 0) {
      ::ioctl(fd_, TIOCNXCL);
      ::close(fd_);
    }
    fd_ = -1;
  }
  void Write(const std::string& bytes) {
    ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Stops when the tail appears anywhere in what was read, so bytes that arrive after it do not
  // hide the match.
  std::string ReadUntil(const std::string& tail) {
    return ReadWhile([&](const std::string& got) { return got.find(tail) == std::string::npos; },
                     kBound);
  }
  std::string ReadCount(std::size_t count) {
    return ReadWhile([&](const std::string& got) { return got.size() < count; }, kBound);
  }
  std::string ReadFor(std::chrono::milliseconds bound) {
    return ReadWhile([](const std::string&) { return true; }, bound);
  }

 private:
  template <class More>
  std::string ReadWhile(More more, std::chrono::milliseconds bound) {
    return test_support::ReadWhile(fd_, more, bound);
  }

  int fd_;
};

class CardSimDialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    sim.SetEcho(false);
    // At 4000 bytes a second each 250 ms traffic chunk is 1000 bytes.
    dial = InstallDialSupport(sim, {.connectDelay = 20ms, .trafficBytesPerSecond = 4000});
  }
  bool WaitFor(const std::function<bool(const DialSimStatus&)>& done) {
    return dial->WaitFor(done, kBound);
  }
  // Dials on `modem` and reads the CONNECT.
  void Connect(Modem& modem) {
    ASSERT_TRUE(modem.ok());
    modem.Write("ATD*99#\r");
    // Uses starts_with rather than equality because traffic can already follow the CONNECT line in
    // the same read.
    EXPECT_TRUE(modem.ReadUntil("CONNECT 115200\r\n").starts_with("\r\nCONNECT 115200\r\n"));
    ASSERT_TRUE(WaitFor([](const DialSimStatus& s) { return s.state == CallState::Connected; }));
  }
  // The reply to one command on a fresh hold of the port.
  std::string Reply(const std::string& command, const std::string& tail) {
    // A fresh Modem lets the port go again when it goes out of scope at the end of the call.
    Modem modem(sim.LinkPath(SimPort::Modem));
    modem.Write(command + "\r");
    return modem.ReadUntil(tail);
  }

  TempDir dir{"/tmp/vireo-cardsim-dial-"};
  CardSim sim{{.deviceMap = dir.path() + "/map"}};
  std::shared_ptr<DialSim> dial;
};

TEST_F(CardSimDialTest, ACallCarriesTrafficBothWaysUntilThePortIsLetGo) {
  Modem modem(sim.LinkPath(SimPort::Modem));
  Connect(modem);

  // 1500 bytes needs at least two 1000-byte chunks; every chunk starts with 0x7E, so the first
  // byte read is one.
  const std::string traffic = modem.ReadCount(1500);
  ASSERT_GE(traffic.size(), 1500u);
  EXPECT_EQ(traffic.find_first_of("\r\n\0"s), std::string::npos);
  EXPECT_EQ(traffic[0], '\x7E');

  // While connected the port carries data: an "AT" is traffic, not a command.
  modem.Write(std::string(300, 'x') + "AT\r");
  // 300 x's plus "AT\r" make 303 bytes; all of them count as traffic, and the ATD stays the only
  // recorded command.
  EXPECT_TRUE(WaitFor([](const DialSimStatus& s) { return s.bytesFromClient == 303; }));
  EXPECT_EQ(sim.Received(SimPort::Modem).size(), 1u);
  const DialSimStatus s = dial->Status();
  EXPECT_EQ(s.number, "*99#");
  EXPECT_EQ(s.calls, 1);
  EXPECT_EQ(s.connects, 1);
  EXPECT_GE(s.bytesToClient, traffic.size());

  // Closing releases the port's flock, so the next tick ends the call as a close.
  modem.Close();
  EXPECT_TRUE(WaitFor(
      [](const DialSimStatus& st) { return st.state == CallState::Idle && st.endedByClose == 1; }));
  EXPECT_EQ(Reply("AT", "OK\r\n"), "\r\nOK\r\n");  // commands again
}

TEST_F(CardSimDialTest, FailedDialsAnswerTheirLineAndStayInCommandMode) {
  for (DialOutcome outcome :
       {DialOutcome::Busy, DialOutcome::NoCarrier, DialOutcome::NoDialtone, DialOutcome::Error}) {
    const std::string line(DialOutcomeLine(outcome));
    SCOPED_TRACE(line);
    dial->SetResult(outcome);
    Modem modem(sim.LinkPath(SimPort::Modem));
    modem.Write("ATD123\r");
    // Each outcome is dialled on a fresh hold of the port; an ATD counts as a call whatever its
    // outcome, which gives four calls and no connects.
    EXPECT_EQ(modem.ReadUntil(line + "\r\n"), "\r\n" + line + "\r\n");
    EXPECT_EQ(dial->Status().state, CallState::Idle);
    modem.Write("AT\r");
    EXPECT_EQ(modem.ReadUntil("OK\r\n"), "\r\nOK\r\n");
  }
  EXPECT_EQ(dial->Status().connects, 0);
  EXPECT_EQ(dial->Status().calls, 4);
}

TEST_F(CardSimDialTest, ADroppedLineSaysNoCarrierThenFallsSilent) {
  EXPECT_FALSE(dial->Drop());  // no call
  Modem modem(sim.LinkPath(SimPort::Modem));
  Connect(modem);
  ASSERT_TRUE(dial->Drop());
  const std::string before = modem.ReadUntil("\r\nNO CARRIER\r\n");
  EXPECT_TRUE(before.ends_with("\r\nNO CARRIER\r\n"));
  // 400 ms is longer than one 250 ms traffic chunk, so silence here shows the traffic stopped.
  EXPECT_EQ(modem.ReadFor(400ms), "");  // more than one traffic period
  const DialSimStatus s = dial->Status();
  EXPECT_EQ(s.state, CallState::Idle);
  EXPECT_EQ(s.drops, 1);
  EXPECT_EQ(s.endedByClose, 0);
  modem.Write("AT\r");
  EXPECT_EQ(modem.ReadUntil("OK\r\n"), "\r\nOK\r\n");
}

// Root gets past TIOCEXCL and fails only at the flock, so a refused open
// closes the tty too; that must not end the holder's call.
TEST_F(CardSimDialTest, ARefusedOpenDoesNotEndTheCall) {
  Modem modem(sim.LinkPath(SimPort::Modem));
  Connect(modem);
  Modem refused(sim.LinkPath(SimPort::Modem));
  // The second exclusive open fails while the first one holds the port.
  EXPECT_FALSE(refused.ok());
  // Traffic still flowing more than a traffic period later: the call is up.
  modem.ReadCount(1000);
  EXPECT_GE(modem.ReadCount(500).size(), 500u);
  EXPECT_EQ(dial->Status().state, CallState::Connected);
  EXPECT_EQ(dial->Status().endedByClose, 0);
}

TEST_F(CardSimDialTest, PullingTheCardEndsTheCall) {
  {
    Modem modem(sim.LinkPath(SimPort::Modem));
    Connect(modem);
    // The pull changes the modem's device path, so Status already reports Idle and Drop refuses
    // before any tick has run.
    ASSERT_TRUE(sim.Pull());
    EXPECT_EQ(dial->Status().state, CallState::Idle);
    EXPECT_FALSE(dial->Drop());
  }
  ASSERT_TRUE(sim.Plug());
  Modem modem(sim.LinkPath(SimPort::Modem));
  // The new port takes a new call, and connects counts across all calls.
  Connect(modem);
  EXPECT_EQ(dial->Status().connects, 2);
}

TEST_F(CardSimDialTest, ControlCommandsSetTheDialling) {
  bool quit = false;
  // "dial busy 15" sets both the result and the delay; the later "dial connect" with no MS keeps
  // the 15 ms.
  EXPECT_EQ(RunCardControlCommand(sim, *dial, "dial busy 15", &quit), "ok");
  EXPECT_EQ(dial->Options().result, DialOutcome::Busy);
  EXPECT_EQ(dial->Options().connectDelay, 15ms);
  EXPECT_EQ(RunCardControlCommand(sim, *dial, "dial connect", &quit), "ok");
  EXPECT_EQ(dial->Options().result, DialOutcome::Connect);
  EXPECT_EQ(dial->Options().connectDelay, 15ms);
  EXPECT_EQ(RunCardControlCommand(sim, *dial, "traffic 100", &quit), "ok");
  EXPECT_EQ(dial->Options().trafficBytesPerSecond, 100u);
  EXPECT_TRUE(RunCardControlCommand(sim, *dial, "dial", &quit).starts_with("call=idle "));
  for (const char* wrong :
       {"dial maybe", "dial busy x", "dial busy 1 2", "traffic", "traffic -5"}) {
    EXPECT_TRUE(RunCardControlCommand(sim, *dial, wrong, &quit).starts_with("error: usage"))
        << wrong;
  }
  EXPECT_TRUE(RunCardControlCommand(sim, *dial, "drop", &quit).starts_with("error:"));
  // The card's own commands still work, and help lists both.
  EXPECT_TRUE(RunCardControlCommand(sim, *dial, "status", &quit).starts_with("plugged"));
  const std::string help = RunCardControlCommand(sim, *dial, "help", &quit);
  // "signal A LEVEL" comes from the card's own help and "traffic BPS" from the dialling help.
  EXPECT_NE(help.find("signal A LEVEL"), std::string::npos);
  EXPECT_NE(help.find("traffic BPS"), std::string::npos);
  EXPECT_FALSE(quit);
  EXPECT_EQ(RunCardControlCommand(sim, *dial, "quit", &quit), "ok");
  EXPECT_TRUE(quit);
}

}  // namespace
}  // namespace vireo::cardsim
