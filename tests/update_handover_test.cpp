// The Update page's hand-over over the real serial channel: the utility's
// card dialogue holds both ports of the simulated card, Start (answered Yes)
// releases them and runs the built VireoKup from the utility's own directory,
// which plays a whole scripted update (the card vanishing and returning
// midway) and ends; the utility's dialogue then takes the card back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/card_channel.h"
#include "common/language.h"
#include "platform/linux/posix_serial_port.h"
#include "platform/linux/posix_shell.h"
#include "platform/testing/recording_message_box.h"
#include "platform/testing/test_temp_dir.h"
#include "platform/testing/virtual_message_loop.h"
#include "tools/cardsim/card_sim.h"
#include "tools/cardsim/card_sim_update.h"
#include "utility/device/card_dialogue.h"
#include "utility/device/card_test_support.h"
#include "utility/update/update_page_model.h"

namespace vireo {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
namespace fs = std::filesystem;
using cardsim::CardSim;
using cardsim::SimPort;

TEST(UpdateHandOver, VireoKupRunsTheWholeUpdateAndTheUtilityTakesTheCardBack) {
  SetLanguage(kLanguageEnglish);
  platform::test_support::TempDir root;
  ASSERT_FALSE(root.path().empty());
  const std::string devmap = root / "devmap";
  fs::create_directories(root / "bin");
  fs::copy_file(VIREO_KUP_PATH, root / "bin/VireoKup");

  CardSim sim({.deviceMap = devmap});
  ASSERT_TRUE(sim.Start());
  sim.SetEcho(false);  // the utility's first check has turned it off long ago
  const auto update = cardsim::InstallUpdateSupport(sim);

  // The program VireoKup sees: this card, its box answered on its output.
  setenv("VIREO_DEVICE_MAP", devmap.c_str(), 1);
  setenv("VIREO_ANSWER_BOXES", "1", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);

  platform::VirtualMessageLoop loop;
  platform::PosixSerialPorts serial(devmap);
  CardChannel channel(serial, loop, 20ms);
  device::testing::RecordingCardWindow screen;
  std::unique_ptr<device::CardDialogue> dialogue;
  int cancels = 0;
  const platform::WindowHandle mainWindow = loop.Register([&](platform::Message& m) {
    if (m.id == device::WM_CANCEL_CARD_REPLIES) ++cancels;
    if (dialogue) dialogue->HandleMessage(m);
    return std::intptr_t{0};
  });
  dialogue =
      std::make_unique<device::CardDialogue>(loop, mainWindow, channel, screen, [] { return 1; });

  // The utility in the middle of its exchanges: both ports open and read.
  dialogue->OnDiagTick();
  dialogue->OnModemTick();
  ASSERT_TRUE(channel.OpenFlags() & kDiagOpenBit);
  ASSERT_TRUE(channel.OpenFlags() & kModemOpenBit);

  RecordingMessageBox boxes;
  boxes.answers = {IDYES};
  platform::PosixShellOptions shellOptions;
  shellOptions.programPath = root / "bin/VireoUtility";
  platform::PosixShell shell(shellOptions);
  update::UpdatePageModel page({loop, channel, boxes, shell, mainWindow, [] {}});
  const std::size_t diagBefore = sim.Received(SimPort::Diag).size();
  EXPECT_EQ(page.OnStart(), update::StartOutcome::Ran);  // returns once VireoKup has ended
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(boxes.calls.size(), 1u);  // the question only
  EXPECT_EQ(channel.OpenFlags(), 0u);

  // VireoKup's own exchange, after the utility let go of the port.
  const auto received = sim.Received(SimPort::Diag);
  ASSERT_GE(received.size(), diagBefore + 2);
  EXPECT_EQ(received[received.size() - 2].rawBytes, "ATE0V1Q0\r\n\0"s);
  EXPECT_EQ(received.back().rawBytes, "AT@KUPSTART\r\n\0"s);
  const cardsim::UpdateSimStatus played = update->Status();
  EXPECT_TRUE(played.done);  // every report, the final "OK" too, was played
  EXPECT_EQ(played.starts, 1);

  // The utility's next tick takes the card back.
  dialogue->OnDiagTick();
  EXPECT_TRUE(channel.OpenFlags() & kDiagOpenBit);
  EXPECT_TRUE(sim.WaitForCommands(SimPort::Diag, received.size() + 1, 10s));
  EXPECT_EQ(sim.Received(SimPort::Diag).back().rawBytes, "ATE0V1Q0\r\n\0"s);

  unsetenv("VIREO_DEVICE_MAP");
  unsetenv("VIREO_ANSWER_BOXES");
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace vireo
