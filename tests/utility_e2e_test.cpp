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
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/recording_message_box.h"
#include "platform/linux/posix_file_system.h"
#include "platform/testing/test_temp_dir.h"
#include "child_process.h"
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

TEST(UtilityEndToEnd, SigtermWhileConnectedRecordsTheConnectionAndExitsCleanly) {
  TempDir root;
  ASSERT_FALSE(root.path().empty());
  const std::string bin = root / "bin";
  const std::string home = root / "home";
  const std::string run = root / "run";
  for (const std::string& d : {bin, home, run}) fs::create_directories(d);
  fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
  fs::copy_file(VIREO_UTILITY_PATH, bin + "/VireoUtility");
  fs::copy_file(VIREO_MNG_PATH, bin + "/VireoMng");

  CardSim sim({.deviceMap = root / "devmap"});
  std::string error;
  ASSERT_TRUE(sim.Start(&error)) << error;
  auto dialSim = cardsim::InstallDialSupport(sim, {.connectDelay = 100ms});

  const std::string config = home + "/.config";
  const std::string data = home + "/.local/share";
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
  // A sanitizer build's programs check themselves as the tests do.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }

  Child utility(bin + "/VireoUtility", {}, env, root / "utility.log");
  ASSERT_TRUE(utility.started());

  // First start: VireoMng records the user, the carrier profile is created.
  const std::string phonebook = config + "/vireo/phonebook.ini";
  ASSERT_TRUE(PollUntil([&] { return ReadFile(phonebook).find("Lumo.NET") != std::string::npos; },
                        kStepBound))
      << ReadFile(root / "utility.log");
  EXPECT_NE(ReadFile(bin + "/vireomng.ini").find("USER0="), std::string::npos);
  // The card dialogues are running.
  ASSERT_TRUE(sim.WaitForCommands(SimPort::Diag, 2, kStepBound));

  // Another program dials the carrier profile over the card.
  Child dialler(VIREO_DIAL_PATH, {"Lumo.NET"}, env, root / "dial.log");
  ASSERT_TRUE(dialler.started());
  ASSERT_TRUE(dialSim->WaitFor(
      [](const DialSimStatus& s) { return s.state == CallState::Connected; }, kStepBound))
      << ReadFile(root / "dial.log");
  // Three more diagnostic cycles (two commands each, one cycle per tick of
  // timer 0) span two ticks of the connection watch, which runs beside it:
  // the utility has taken the connection over by then.
  const std::size_t seen = sim.Received(SimPort::Diag).size();
  ASSERT_TRUE(sim.WaitForCommands(SimPort::Diag, seen + 6, kStepBound));
  ASSERT_FALSE(utility.Exited()) << ReadFile(root / "utility.log");

  ASSERT_TRUE(utility.Signal(SIGTERM));
  const std::optional<int> status = utility.WaitExit(kStepBound);
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
      << Describe(status) << "\n"
      << ReadFile(root / "utility.log");

  // The utility hung the line up; the dialler saw it go and ended.
  const std::optional<int> dialStatus = dialler.WaitExit(kStepBound);
  EXPECT_TRUE(dialStatus && WIFEXITED(*dialStatus) && WEXITSTATUS(*dialStatus) == 0)
      << Describe(dialStatus) << "\n"
      << ReadFile(root / "dial.log");
  EXPECT_EQ(dialSim->Status().state, CallState::Idle);

  platform::PosixFileSystem files;
  RecordingMessageBox boxes;
  HistoryLog history(
      files, boxes, [] { return std::chrono::system_clock::now(); },
      data + "/Halvern/Lumo Vireo/log");
  const LoadedHistory loaded = history.LoadHistory(0);
  ASSERT_EQ(loaded.records.size(), 1u) << ReadFile(root / "utility.log");
  EXPECT_EQ(loaded.records[0].profile, "Lumo.NET");
  EXPECT_NE(loaded.records[0].connectTime, "");
  EXPECT_NE(loaded.records[0].received, "0");
  EXPECT_TRUE(boxes.calls.empty());
}

}  // namespace
}  // namespace vireo
