// VireoUtility end to end: the built program, run from a directory of its own
// with VireoMng beside it and a fresh settings home, against the card
// simulator. Its first start records the user and creates the carrier
// profile; a connection made over the card by another program (vireo-dial)
// is taken over by the utility; SIGTERM then ends the utility the orderly way:
// the connection is ended and recorded, and the program exits with status 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "platform/linux/posix_file_system.h"
#include "platform/testing/recording_message_box.h"
#include "platform/testing/test_temp_dir.h"
#include "tools/cardsim/card_sim.h"
#include "tools/cardsim/card_sim_dial.h"
#include "utility/history/history_log.h"

namespace vireo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using cardsim::CallState;
using cardsim::CardSim;
using cardsim::DialSimStatus;
using cardsim::SimPort;
using platform::test_support::ReadFile;
using platform::test_support::TempDir;
using test_support::Child;
using test_support::Describe;
using test_support::PollUntil;

// Generous bounds: each step normally takes a second or two.
constexpr auto kStepBound = 30s;

class UtilityEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root.path().empty());
    for (const std::string& d : {bin, home, run}) fs::create_directories(d);
    fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
    fs::copy_file(VIREO_UTILITY_PATH, bin + "/VireoUtility");
    fs::copy_file(VIREO_MNG_PATH, bin + "/VireoMng");
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    dialSim = cardsim::InstallDialSupport(sim, {.connectDelay = 100ms});
    // A sanitizer build's programs check themselves as the tests do.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
  }

  // Starts the utility and waits for its first start to settle.
  std::unique_ptr<Child> StartUtility() {
    auto utility = std::make_unique<Child>(bin + "/VireoUtility", std::vector<std::string>{}, env,
                                           root / "utility.log");
    EXPECT_TRUE(utility->started());
    // First start: VireoMng records the user, the carrier profile is created.
    const std::string phonebook = config + "/vireo/phonebook.ini";
    EXPECT_TRUE(PollUntil([&] { return ReadFile(phonebook).find("Lumo.NET") != std::string::npos; },
                          kStepBound))
        << Log();
    EXPECT_NE(ReadFile(bin + "/vireomng.ini").find("USER0="), std::string::npos);
    // The card dialogues are running.
    EXPECT_TRUE(sim.WaitForCommands(SimPort::Diag, 2, kStepBound));
    return utility;
  }

  // Another program dials the carrier profile over the card, and the
  // utility takes the connection over.
  std::unique_ptr<Child> DialFromOutside() {
    auto dialler = std::make_unique<Child>(VIREO_DIAL_PATH, std::vector<std::string>{"Lumo.NET"},
                                           env, root / "dial.log");
    EXPECT_TRUE(dialler->started());
    EXPECT_TRUE(dialSim->WaitFor(
        [](const DialSimStatus& s) { return s.state == CallState::Connected; }, kStepBound))
        << ReadFile(root / "dial.log");
    // Three more diagnostic cycles (two commands each, one cycle per tick of
    // timer 0) span two ticks of the connection watch, which runs beside it:
    // the utility has taken the connection over by then.
    const std::size_t seen = sim.Received(SimPort::Diag).size();
    EXPECT_TRUE(sim.WaitForCommands(SimPort::Diag, seen + 6, kStepBound));
    return dialler;
  }

  std::string Log() { return ReadFile(root / "utility.log"); }

  TempDir root;
  const std::string bin = root / "bin";
  const std::string home = root / "home";
  const std::string run = root / "run";
  const std::string config = home + "/.config";
  const std::string data = home + "/.local/share";
  const std::string logFolder = data + "/Halvern/Lumo Vireo/log";
  CardSim sim{{.deviceMap = root / "devmap"}};
  std::shared_ptr<cardsim::DialSim> dialSim;
  std::vector<std::string> env = {
      "HOME=" + home,
      "XDG_CONFIG_HOME=" + config,
      "XDG_DATA_HOME=" + data,
      "XDG_RUNTIME_DIR=" + run,
      "VIREO_DEVICE_MAP=" + (root / "devmap"),
      "QT_QPA_PLATFORM=offscreen",
      "VIREO_TRAY=0",
      "LANG=C",
      "PATH=/usr/local/bin:/usr/bin:/bin",
  };
};

TEST_F(UtilityEndToEnd, SigtermWhileConnectedRecordsTheConnectionAndExitsCleanly) {
  auto utility = StartUtility();
  auto dialler = DialFromOutside();
  ASSERT_FALSE(utility->Exited()) << Log();

  ASSERT_TRUE(utility->Signal(SIGTERM));
  const std::optional<int> status = utility->WaitExit(kStepBound);
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Describe(status) << "\n"
                                                                         << Log();

  // The utility hung the line up; the dialler saw it go and ended.
  const std::optional<int> dialStatus = dialler->WaitExit(kStepBound);
  EXPECT_TRUE(dialStatus && WIFEXITED(*dialStatus) && WEXITSTATUS(*dialStatus) == 0)
      << Describe(dialStatus) << "\n"
      << ReadFile(root / "dial.log");
  EXPECT_EQ(dialSim->Status().state, CallState::Idle);

  platform::PosixFileSystem files;
  RecordingMessageBox boxes;
  HistoryLog history(
      files, boxes, [] { return std::chrono::system_clock::now(); }, logFolder);
  const LoadedHistory loaded = history.LoadHistory(0);
  ASSERT_EQ(loaded.records.size(), 1u) << Log();
  EXPECT_EQ(loaded.records[0].profile, "Lumo.NET");
  EXPECT_NE(loaded.records[0].connectTime, "");
  EXPECT_NE(loaded.records[0].received, "0");
  EXPECT_TRUE(boxes.calls.empty());
}

// The connection's record fails ("Save history failure." stays open, nobody
// answers it); SIGTERM still ends the program, within its own pauses.
TEST_F(UtilityEndToEnd, SigtermWhileAMessageBoxIsOpenEndsTheProgram) {
  auto utility = StartUtility();
  auto dialler = DialFromOutside();
  // The log folder becomes a file: no month file can be written there.
  fs::remove_all(logFolder);
  std::ofstream(logFolder) << "not a folder";
  // The dialler hangs up; the utility sees the line go and tries to record.
  ASSERT_TRUE(dialler->Signal(SIGTERM));
  ASSERT_TRUE(dialler->WaitExit(kStepBound));
  ASSERT_TRUE(dialSim->WaitFor([](const DialSimStatus& s) { return s.state == CallState::Idle; },
                               kStepBound));
  // Two ticks of the connection watch, then the box is up.
  const std::size_t seen = sim.Received(SimPort::Diag).size();
  ASSERT_TRUE(sim.WaitForCommands(SimPort::Diag, seen + 6, kStepBound));
  ASSERT_FALSE(utility->Exited()) << Log();

  ASSERT_TRUE(utility->Signal(SIGTERM));
  const std::optional<int> status = utility->WaitExit(15s);
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Describe(status) << "\n"
                                                                         << Log();
}

}  // namespace
}  // namespace vireo
