// VireoKup end to end: the built program against the card simulator over
// real pseudo-terminals, its final message answered through
// VIREO_ANSWER_BOXES (written to its output). A normal update with the
// card's ports vanishing and returning during the rewrite ends with message
// 99 and exit status 0; a second VireoKup started meanwhile cannot have the
// port and ends with text 114 while the first runs on; without a card the
// run ends at once with text 114. No run leaves the port held.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/testing/test_temp_dir.h"
#include "tools/cardsim/card_sim.h"
#include "tools/cardsim/card_sim_update.h"

namespace vireo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using cardsim::CardSim;
using cardsim::SimPort;
using cardsim::UpdateSimStatus;
using platform::test_support::ReadFile;
using platform::test_support::TempDir;
using test_support::Child;
using test_support::Describe;

constexpr auto kRunBound = 60s;

class KupEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.path().empty());
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "home");
    fs::copy_file(VIREO_KUP_PATH, root_ / "bin/VireoKup");
    env_ = {
        "HOME=" + (root_ / "home"),
        "XDG_CONFIG_HOME=" + (root_ / "home/.config"),
        "VIREO_DEVICE_MAP=" + (root_ / "devmap"),
        "QT_QPA_PLATFORM=offscreen",
        "VIREO_ANSWER_BOXES=1",
        "LANG=en_US.UTF-8",
        "PATH=/usr/local/bin:/usr/bin:/bin",
    };
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) env_.push_back(std::string(name) + "=" + value);
    }
  }

  std::string Kup() const { return root_ / "bin/VireoKup"; }
  static bool ExitedWith(const std::optional<int>& status, int code) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
  }

  TempDir root_;
  std::vector<std::string> env_;
};

TEST_F(KupEndToEnd, NormalUpdateWithThePortVanishingAndReturning) {
  CardSim sim({.deviceMap = root_ / "devmap"});
  std::string error;
  ASSERT_TRUE(sim.Start(&error)) << error;
  const auto update = cardsim::InstallUpdateSupport(sim);
  update->Choose(*cardsim::BuiltInUpdateRun("normal", &error));

  Child first(Kup(), {}, env_, root_ / "first.log");
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(sim.WaitForCommands(SimPort::Diag, 2, kRunBound)) << ReadFile(root_ / "first.log");

  // A second copy while the first holds the port.
  Child second(Kup(), {}, env_, root_ / "second.log");
  const auto secondStatus = second.WaitExit(kRunBound);
  EXPECT_TRUE(ExitedWith(secondStatus, 1)) << Describe(secondStatus);
  EXPECT_NE(ReadFile(root_ / "second.log").find("message: error It failed in the update.\n"),
            std::string::npos)
      << ReadFile(root_ / "second.log");

  const auto status = first.WaitExit(kRunBound);
  const std::string log = ReadFile(root_ / "first.log");
  ASSERT_TRUE(ExitedWith(status, 0)) << Describe(status) << "\n" << log;
  EXPECT_NE(log.find("message: information The update was completed.\n"), std::string::npos) << log;
  const auto received = sim.Received(SimPort::Diag);
  ASSERT_EQ(received.size(), 2u);  // what the second copy wrote never reached the card
  EXPECT_EQ(received[0].rawBytes, std::string("ATE0V1Q0\r\n") + '\0');
  EXPECT_EQ(received[1].rawBytes, std::string("AT@KUPSTART\r\n") + '\0');
  const UpdateSimStatus played = update->Status();
  EXPECT_TRUE(played.done);
  EXPECT_EQ(played.starts, 1);
  // Nothing holds the port any more.
  EXPECT_TRUE(sim.HoldBusy(SimPort::Diag));
  sim.Release(SimPort::Diag);
}

// Other scripted runs and the exit status each ends with.
TEST_F(KupEndToEnd, ScriptedRunsEndWithTheirMessageAndStatus) {
  struct Case {
    const char* run;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"fno", 2, "message: information It is not necessary to update it.(FNO)\n"},
      {"error FSTOP", 1, "message: error It failed in the update.(FSTOP)\n"},
      {"echo", 1, "message: information It failed in the update.\n"},
      {"mid 100", 0, "message: information The update was completed.\n"},
  };
  CardSim sim({.deviceMap = root_ / "devmap"});
  ASSERT_TRUE(sim.Start());
  const auto update = cardsim::InstallUpdateSupport(sim);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run);
    std::string error;
    update->Choose(*cardsim::BuiltInUpdateRun(c.run, &error));
    const std::string log = root_ / (std::string(c.run) + ".log");
    Child kup(Kup(), {}, env_, log);
    const auto status = kup.WaitExit(kRunBound);
    EXPECT_TRUE(ExitedWith(status, c.status)) << Describe(status) << "\n" << ReadFile(log);
    EXPECT_NE(ReadFile(log).find(c.message), std::string::npos) << ReadFile(log);
  }
}

// The card misbehaving at one of the program's two commands, or between its
// reports: the program ends with the message and status that fault means,
// and lets the port go. (Faults that end a run only through its 70 s or
// ten-minute timers are played in virtual time by the protocol's own tests.)
TEST_F(KupEndToEnd, AFaultEndsTheRunWithItsMessageAndStatus) {
  struct Case {
    const char* fault;  // a control command, or none
    const char* run;    // the card's reports after AT@KUPSTART
    int status;
    const char* message;
  };
  const char* const kShortRun = "100 VERCFSTR\n100 FDLSTART\n100 FDL20\n100 OK\n";
  const char* const kCompleted = "message: information The update was completed.\n";
  const char* const kRefused = "message: information It failed in the update.\n";
  const Case cases[] = {
      {"fault diag error ATE0V1Q0", kShortRun, 1, kRefused},
      {"fault diag garbage ATE0V1Q0", kShortRun, 1, kRefused},
      {"fault diag flood AT@KUPSTART", kShortRun, 0, kCompleted},
      {"fault diag echo AT@KUPSTART", kShortRun, 0, kCompleted},
      {"",
       "100 VERCFSTR\n100 flood\n100 ERROR\n100 VERCFCPL\n100 garbage\n100 FDLSTART\n"
       "100 AT@KUPSTART\n100 FDL20\n100 OK\n",
       0, kCompleted},
  };
  CardSim sim({.deviceMap = root_ / "devmap"});
  ASSERT_TRUE(sim.Start());
  const auto update = cardsim::InstallUpdateSupport(sim);
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.fault ? c.fault : c.run);
    const std::string log = root_ / ("fault" + std::to_string(++number) + ".log");
    std::string error;
    auto run = cardsim::ParseUpdateScript(c.run, &error);
    ASSERT_TRUE(run) << error;
    update->Choose(std::move(*run));
    if (*c.fault) {
      ASSERT_EQ(cardsim::RunControlCommand(sim, c.fault, nullptr), "ok");
    }
    Child kup(Kup(), {}, env_, log);
    const auto status = kup.WaitExit(kRunBound);
    EXPECT_TRUE(ExitedWith(status, c.status)) << Describe(status) << "\n" << ReadFile(log);
    EXPECT_NE(ReadFile(log).find(c.message), std::string::npos) << ReadFile(log);
    EXPECT_FALSE(sim.FaultArmed(SimPort::Diag));
    EXPECT_TRUE(sim.HoldBusy(SimPort::Diag));
    sim.Release(SimPort::Diag);
  }
}

TEST_F(KupEndToEnd, WithoutACardTheRunFailsAtOnce) {
  CardSim sim({.deviceMap = root_ / "devmap", .plugged = false});
  ASSERT_TRUE(sim.Start());
  Child kup(Kup(), {}, env_, root_ / "kup.log");
  const auto status = kup.WaitExit(kRunBound);
  EXPECT_TRUE(ExitedWith(status, 1)) << Describe(status);
  EXPECT_NE(ReadFile(root_ / "kup.log").find("message: error It failed in the update.\n"),
            std::string::npos)
      << ReadFile(root_ / "kup.log");
}

}  // namespace
}  // namespace vireo
