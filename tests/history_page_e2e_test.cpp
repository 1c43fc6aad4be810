// The Connect History page in the running utility: the real main window in
// real time over the card simulator, with the utility's own dial-up service,
// phonebook and history files. A connection made with the Connect page's
// button and ended with its Disconnect button shows on the History page the
// next time that page is shown, and its month's totals count it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <chrono>
#include <memory>
#include <string>

#include "common/card_channel.h"
#include "common/card_modem.h"
#include "common/language.h"
#include "common/text_table.h"
#include "platform/dialup/devices.h"
#include "platform/linux/dialup/modem_dial_service.h"
#include "platform/linux/dialup/phonebook_file.h"
#include "platform/linux/posix_file_system.h"
#include "platform/linux/posix_serial_port.h"
#include "platform/qt/qt_message_loop.h"
#include "platform/qt/testing/qt_test_support.h"
#include "platform/testing/memory_registry.h"
#include "platform/testing/recording_message_box.h"
#include "platform/testing/test_temp_dir.h"
#include "tools/cardsim/card_sim.h"
#include "tools/cardsim/card_sim_dial.h"
#include "utility/app/window/main_window.h"
#include "utility/connect/window/connect_page.h"
#include "utility/history/history_log.h"
#include "utility/history/window/history_page.h"
#include "utility/profiles/profile_store.h"

namespace vireo {
namespace {

using namespace std::chrono_literals;
using cardsim::CallState;
using cardsim::CardSim;

// Upper bound in milliseconds for each SpinUntil wait below. The waits run in real time because
// the loop is the real Qt loop and the simulator runs on its own, so a wait that reaches the bound
// fails its assertion instead of hanging.
constexpr int kBoundMs = 30000;

TEST(HistoryPageEndToEnd, AConnectionOverTheSimulatedCardShowsWhenThePageIsNextShown) {
  // app owns a QApplication only when this test makes one. If another test in the binary already
  // made one, that instance is reused and app stays null.
  std::unique_ptr<QApplication> app;
  int argc = 1;
  char name[] = "integration_tests";
  char* argv[] = {name, nullptr};
  // The offscreen platform lets the window be built without a display, and a platform already set
  // in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (QApplication::instance() == nullptr) app = std::make_unique<QApplication>(argc, argv);
  // English is set before LookupText(0) below, so the window is built with English texts.
  SetLanguage(kLanguageEnglish);

  platform::test_support::TempDir root;
  ASSERT_FALSE(root.path().empty());
  CardSim sim({.deviceMap = root / "devmap"});
  std::string error;
  ASSERT_TRUE(sim.Start(&error)) << error;
  // Dial support answers the modem's dial and connects 100 ms later; its Status() is what the
  // waits below poll.
  auto dialSim = cardsim::InstallDialSupport(sim, {.connectDelay = 100ms});

  {
    platform::QtMessageLoop loop;
    platform::PosixSerialPorts serial(root / "devmap");
    vireo::CardModemSource modems{serial};
    platform::dialup::FilePhonebook phonebook(root / "config", modems);
    // The run directory must exist before the dial service is built over it.
    std::filesystem::create_directories(root / "run");
    platform::dialup::ModemDialService dial(phonebook, modems, root / "run");
    CardChannel channel(serial, loop);
    RecordingMessageBox boxes;
    platform::MemoryRegistry registry;
    registry.CreateKey(kSettingsKey);
    profiles::ProfileStore store(phonebook, registry, boxes, phonebook.Path());
    ASSERT_TRUE(store.CreateCarrierProfile());
    platform::PosixFileSystem files;
    // Record times come from the message loop's clock.
    HistoryLog history(
        files, boxes, [&loop] { return loop.Now(); }, root / "log");

    app::CQUILL_PropertySheet sheet(loop, LookupText(0),
                                    {.registry = registry,
                                     .ports = channel,
                                     .dial = dial,
                                     .phonebook = phonebook,
                                     .profiles = store,
                                     .boxes = boxes,
                                     .history = history,
                                     .isUserRecorded = [] { return true; },
                                     .recordUser = [] { return true; },
                                     .registerSessionNotices = {},
                                     .programPath = {},
                                     .urlOpener = nullptr});
    sheet.Tray().SetExistsOverride(false);
    sheet.ShowWindow();
    connect::CQUILL_View_Connect& connectPage = sheet.ConnectPage();
    auto* connectButton =
        connectPage.ControlAs<QPushButton>(connect::CQUILL_View_Connect::kConnectButton);
    // The card answers and the carrier profile can be dialled.
    ASSERT_TRUE(ui::test_support::SpinUntil([&] { return connectButton->isEnabled(); }, kBoundMs));

    connectButton->click();
    // This waits on the simulator's own call state, not on the window.
    ASSERT_TRUE(ui::test_support::SpinUntil(
        [&] { return dialSim->Status().state == CallState::Connected; }, kBoundMs));
    auto* disconnectButton =
        connectPage.ControlAs<QPushButton>(connect::CQUILL_View_Connect::kDisconnectButton);
    ASSERT_TRUE(
        ui::test_support::SpinUntil([&] { return disconnectButton->isEnabled(); }, kBoundMs));
    // A second or two of traffic.
    ASSERT_TRUE(ui::test_support::SpinUntil(
        [&] {
          return connectPage.ControlText(connect::CQUILL_View_Connect::kByteTotalText) !=
                 connect::kZeroByteTotal;
        },
        kBoundMs));

    // Showing History while the call is still up must show no row, because a connection appears
    // only after it has ended and the page is shown again.
    sheet.SetActivePage(app::kHistoryTab);
    history::CQUILL_View_History& page = sheet.HistoryPage();
    EXPECT_EQ(page.Model().RowCount(), 0u);
    sheet.SetActivePage(app::kConnectTab);
    disconnectButton->click();
    ASSERT_TRUE(ui::test_support::SpinUntil([&] { return !connectPage.engine().HasConnection(); },
                                            kBoundMs));

    sheet.SetActivePage(app::kHistoryTab);
    // On failure this prints the first recorded message box text, if any box was raised.
    ASSERT_EQ(page.Model().RowCount(), 1u) << (boxes.calls.empty() ? "" : boxes.calls[0].text);
    const history::HistoryPageModel& model = page.Model();
    EXPECT_EQ(model.CellText(0, history::kProfileColumn), "Lumo.NET");
    // The row's place in Records() is taken through RecordIndex, not by using the row number as
    // the index.
    const HistoryRecord& record = model.Records()[model.RecordIndex(0)];
    EXPECT_NE(record.received, "0");

    // This month's totals are that one connection.
    const auto [year, month] = model.ButtonMonth(0);
    // Totals are for row 0's month; with a single connection they must equal that record's values.
    const history::HistoryTotalValues totals = model.MonthTotals(year, month);
    EXPECT_EQ(totals.sent, history::LeadingNumber(record.sent));
    EXPECT_EQ(totals.received, history::LeadingNumber(record.received));
    // Totals are split into hours, minutes and seconds, so they are folded back into seconds for
    // comparison. For example, 0 h 1 m 5 s gives 65.
    EXPECT_EQ(totals.hours * 3600 + totals.minutes * 60 + totals.seconds,
              history::ConnectTimeSeconds(record.connectTime));
    // No message box was raised during the whole run.
    EXPECT_TRUE(boxes.calls.empty());
  }
  // The dial support is released while the simulator is still running, and only then is the
  // simulator stopped.
  dialSim.reset();
  sim.Stop();
}

}  // namespace
}  // namespace vireo
