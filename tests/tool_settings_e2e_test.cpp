// The Tool page's Apply in the real main window, in real time, over the real
// card channel against the card simulator and with the real settings hive:
// switching the language relabels the window, the card's LED follows the LED
// setting at the next diagnostic cycle, and the desktop's autostart entry
// follows the auto-start setting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "common/card_channel.h"
#include "common/card_modem.h"
#include "common/language.h"
#include "common/settings.h"
#include "common/text_table.h"
#include "platform/dialup/devices.h"
#include "platform/linux/dialup/modem_dial_service.h"
#include "platform/linux/dialup/phonebook_file.h"
#include "platform/linux/file_registry.h"
#include "platform/linux/posix_file_system.h"
#include "platform/linux/posix_serial_port.h"
#include "platform/qt/qt_message_loop.h"
#include "platform/qt/testing/qt_test_support.h"
#include "platform/testing/recording_message_box.h"
#include "platform/testing/recording_url_opener.h"
#include "platform/testing/test_temp_dir.h"
#include "tools/cardsim/card_sim.h"
#include "utility/app/window/main_window.h"
#include "utility/history/history_log.h"
#include "utility/pages/tool_page_model.h"
#include "utility/pages/window/tool_page.h"
#include "utility/profiles/profile_store.h"

namespace vireo {
namespace {

using namespace std::chrono_literals;
using cardsim::CardSim;
using cardsim::SimPort;
using platform::RegValue;

// Upper bound in milliseconds for each real-time wait, mostly for the LED to follow a diagnostic
// cycle.
constexpr int kBoundMs = 15000;
// This path is stored as the Run value and is expected inside the autostart file; it is never
// started.
constexpr char kProgram[] = "/opt/vireo/bin/VireoUtility";

// What the card heard on its diagnostic port, for failure messages.
std::string Commands(const CardSim& sim) {
  // Commands are joined with "; " into one string for a failure message.
  std::string all;
  for (const cardsim::ReceivedCommand& c : sim.Received(SimPort::Diag)) all += c.text + "; ";
  return all;
}

// The click lands at a fixed point near the radio's left edge, not at the widget's centre.
void ClickRadio(QWidget* radio) { QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, 10)); }

TEST(ToolSettingsEndToEnd, ApplyRelabelsTheWindowDrivesTheLedAndTheAutostartEntry) {
  int argc = 1;
  char name[] = "integration_tests";
  char* argv[] = {name, nullptr};
  std::unique_ptr<QApplication> application;
  // A QApplication, and the offscreen platform if none is set, are created only when no
  // application exists yet.
  if (!qApp) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    application = std::make_unique<QApplication>(argc, argv);
  }

  platform::test_support::TempDir root;
  ASSERT_FALSE(root.path().empty());
  // The run and log directories must exist before the dial service and history log use them.
  std::filesystem::create_directories(root / "run");
  std::filesystem::create_directories(root / "log");
  CardSim sim({.deviceMap = root / "devmap"});
  std::string error;
  ASSERT_TRUE(sim.Start(&error)) << error;

  // A user who chose Japanese, auto-start and the LED on.
  platform::FileRegistry hive(root / "registry.ini",
                              {root / "autostart", std::string(kRunValueName),
                               std::string(kAutostartEntryFileName), std::string(kRunValueName)});
  // The settings key is created before its values are written.
  ASSERT_TRUE(hive.CreateKey(kSettingsKey));
  for (const auto& [value, data] :
       {std::pair{"LANGUAGE", 1u}, {"AUTO_RUN", 1u}, {"MIN_START", 0u}, {"LED_ON", 1u}}) {
    hive.WriteValue(kSettingsKey, value, RegValue::Dword(data));
  }
  hive.WriteValue(platform::kRunKey, kRunValueName,
                  RegValue::String(std::string("\"") + kProgram + "\""));
  ASSERT_TRUE(std::filesystem::exists(hive.AutostartFilePath()));
  SetLanguage(kLanguageJapanese);

  platform::QtMessageLoop loop;
  platform::PosixSerialPorts serial(root / "devmap");
  vireo::CardModemSource modems{serial};
  platform::dialup::FilePhonebook phonebook(root / "phonebook", modems);
  platform::dialup::ModemDialService dial(phonebook, modems, root / "run");
  CardChannel channel(serial, loop);
  RecordingMessageBox boxes;
  // The profile store shares the same hive as the window.
  profiles::ProfileStore profiles(phonebook, hive, boxes, phonebook.Path());
  platform::PosixFileSystem files;
  HistoryLog history(
      files, boxes, [&loop] { return loop.Now(); }, root / "log");
  platform::RecordingUrlOpener urls;
  app::CQUILL_PropertySheet sheet(loop, LookupText(0),
                                  {.registry = hive,
                                   .ports = channel,
                                   .dial = dial,
                                   .phonebook = phonebook,
                                   .profiles = profiles,
                                   .boxes = boxes,
                                   .history = history,
                                   .isUserRecorded = [] { return true; },
                                   .recordUser = [] { return false; },
                                   .registerSessionNotices = {},
                                   .programPath = kProgram,
                                   .urlOpener = &urls});
  sheet.ShowWindow();
  // With LED_ON stored as 1, the card's LED must be on once the diagnostic cycle has run.
  ASSERT_TRUE(ui::test_support::SpinUntil([&] { return sim.LedState() == 1; }, kBoundMs));
  EXPECT_EQ(sheet.windowTitle().toStdString(), "Vireo ユーティリティ");

  // English, LED off, no auto-start; Apply.
  sheet.SetActivePage(app::kToolTab);
  ui::PropertyPage& tool = sheet.ToolPage();
  // Radios are clicked as a user would, and nothing changes until Apply.
  ClickRadio(tool.Control(pages::kEnglishRadio));
  ClickRadio(tool.Control(pages::kLedOff));
  ClickRadio(tool.Control(pages::kAutoRunOff));
  QTest::mouseClick(sheet.Control(ui::kSheetApply), Qt::LeftButton);
  // Relabelling happens during Apply itself, so the title, tab and group texts are checked at once
  // with no wait.
  EXPECT_EQ(sheet.windowTitle().toStdString(), "Vireo Utility");
  EXPECT_EQ(sheet.PageTitle(app::kUpdateTab), "Software Update");
  EXPECT_EQ(tool.ControlText(pages::kLedGroup), "LED Display ON/OFF");
  // Turning auto-start off removes the autostart file during Apply.
  EXPECT_FALSE(std::filesystem::exists(hive.AutostartFilePath()));
  // The LED changes only at the next diagnostic cycle, so it is polled; on failure the card's
  // diagnostic commands are printed.
  EXPECT_TRUE(ui::test_support::SpinUntil([&] { return sim.LedState() == 0; }, kBoundMs))
      << Commands(sim);

  // And back: Japanese, LED on, auto-start.
  ClickRadio(tool.Control(pages::kJapaneseRadio));
  ClickRadio(tool.Control(pages::kLedOn));
  ClickRadio(tool.Control(pages::kAutoRunOn));
  QTest::mouseClick(sheet.Control(ui::kSheetApply), Qt::LeftButton);
  // Applying Japanese again brings back the Japanese title and the Update tab's Japanese label.
  EXPECT_EQ(sheet.windowTitle().toStdString(), "Vireo ユーティリティ");
  EXPECT_EQ(sheet.PageTitle(app::kUpdateTab), "ケータイアップデート");
  // The re-created autostart entry must name kProgram.
  EXPECT_TRUE(std::filesystem::exists(hive.AutostartFilePath()));
  EXPECT_NE(platform::test_support::ReadFile(hive.AutostartFilePath()).find(kProgram),
            std::string::npos);
  EXPECT_TRUE(ui::test_support::SpinUntil([&] { return sim.LedState() == 1; }, kBoundMs))
      << Commands(sim);
  EXPECT_TRUE(boxes.calls.empty());

  // The language is process-wide state, so after the window is hidden it is set explicitly rather
  // than left to what Apply set.
  sheet.Hide();
  SetLanguage(kLanguageJapanese);
}

}  // namespace
}  // namespace vireo
