// A profile made in the window dials with its own values: the main window
// over the real phonebook files, dial-up service and card channel, against
// the card simulator. New on the Setting page, the editor and its advanced
// dialog filled in by keyboard, then Connect on the Connect page: the card
// is dialled with the profile's number, and the phonebook and credentials
// files hold what was typed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/card_channel.h"
#include "common/card_modem.h"
#include "common/language.h"
#include "common/settings.h"
#include "platform/linux/dialup/modem_dial_service.h"
#include "platform/linux/dialup/phonebook_file.h"
#include "platform/linux/posix_file_system.h"
#include "platform/linux/posix_serial_port.h"
#include "platform/qt/controls.h"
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
#include "utility/profiles/window/advance_set_dialog.h"
#include "utility/profiles/window/profile_editor_dialog.h"
#include "utility/profiles/window/setting_page.h"

namespace vireo {
namespace {

using namespace std::chrono_literals;
using cardsim::CallState;
using cardsim::CardSim;
using platform::test_support::ReadFile;
using platform::test_support::TempDir;
using Editor = profiles::CQUILL_View_ProfileSetting;
using Advanced = profiles::CQUILL_VIEW_AdvanceSet;
using E = profiles::ProfileEditorModel;
using A = profiles::AdvanceSetModel;

// This registers, once for the whole test binary, an environment that provides the QApplication.
// The pointer is kept only for the registration's side effect at static initialisation.
[[maybe_unused]] ::testing::Environment* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(new ui::test_support::QtApplicationEnvironment);

// Upper bound in milliseconds for each real-time wait in the test.
constexpr int kStepBoundMs = 30000;

// WhenOpens arranges for act to run on the next modal QDialog. It must be called before the click
// that opens the dialog, because the click does not return until the modal closes.
template <class T>
void WhenOpens(std::function<void(T&)> act) {
  ui::test_support::WhenModalOpens<QDialog>([act](QDialog& d) {
    // The dialog is checked to be of the expected type before act runs. An ASSERT failure inside
    // the lambda leaves only the lambda.
    T* dialog = dynamic_cast<T*>(&d);
    ASSERT_NE(dialog, nullptr);
    act(*dialog);
  });
}

// Looks a control up by id and clicks it; if the control is not a button, the test fails with the
// id printed.
void Click(ui::ControlHost& host, int id) {
  auto* button = qobject_cast<QAbstractButton*>(host.Control(id));
  ASSERT_NE(button, nullptr) << id;
  button->click();
}

// Focus comes first, so the text arrives as typed keys through the field's own key handling.
void Type(QWidget* field, const char* text) {
  field->setFocus();
  QTest::keyClicks(field, text);
}

TEST(ProfileDialEndToEnd, ANewProfileDialsWithTheValuesTypedInTheEditor) {
  // English is set so the profile name and texts compared below are in English.
  SetLanguage(kLanguageEnglish);
  TempDir root;
  ASSERT_FALSE(root.path().empty());
  // The runtime directory is made before the dial service uses it and is restricted to the owner
  // right after.
  const std::string runtime = root / "run";
  std::filesystem::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);

  CardSim sim({.deviceMap = root / "devmap"});
  std::string error;
  ASSERT_TRUE(sim.Start(&error)) << error;
  auto dialSim = cardsim::InstallDialSupport(sim, {.connectDelay = 100ms});

  platform::QtMessageLoop loop;
  platform::PosixSerialPorts serial(root / "devmap");
  CardModemSource modems(serial);
  platform::dialup::FilePhonebook phonebook(root / "vireo", modems);
  platform::dialup::ModemDialService dial(phonebook, modems, runtime);
  CardChannel channel(serial, loop);
  RecordingMessageBox boxes;
  platform::MemoryRegistry registry;
  registry.CreateKey(kSettingsKey);
  profiles::ProfileStore store(phonebook, registry, boxes, phonebook.Path());
  platform::PosixFileSystem files;
  HistoryLog history(
      files, boxes, [&loop] { return loop.Now(); }, root / "log");

  auto sheet = std::make_unique<app::CQUILL_PropertySheet>(
      loop, "Vireo Utility",
      app::MainWindowServices{.registry = registry,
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
  sheet->ShowWindow();
  // The Setting page must be the active page before its New button is clicked.
  sheet->SetActivePage(app::kSettingTab);
  profiles::CQUILL_View_Setting& setting = sheet->SettingPage();

  WhenOpens<Editor>([&](Editor& editor) {
    Type(editor.Control(E::kNameEdit), "Office");
    Type(editor.Control(E::kDialNumberEdit), "*99#");
    Type(editor.Control(E::kUserNameEdit), "me@office");
    Type(editor.Control(E::kPasswordEdit), "s3cret");
    WhenOpens<Advanced>([&](Advanced& advanced) {
      // Manual DNS is chosen before the primary address is typed.
      Click(advanced, A::kDnsManual);
      auto* dns = advanced.ControlAs<ui::IpAddressField>(A::kDnsPrimary);
      // Only the address field's first part is focused here. Each character is then sent to
      // whichever widget has focus at that moment, so the field's own focus moves decide which
      // part each digit lands in.
      dns->Field(0)->setFocus();
      for (char c : std::string("192.0.2.53")) QTest::keyClick(advanced.focusWidget(), c);
      Click(advanced, A::kOkButton);
    });
    Click(editor, E::kAdvanceButton);
    Click(editor, E::kOkButton);
  });
  Click(setting, profiles::SettingPageModel::kNewButton);
  // The streamed text is evaluated only on failure, when calls[0] exists.
  ASSERT_TRUE(boxes.calls.empty()) << boxes.calls[0].text;

  // The phonebook and credentials files hold what was typed.
  const std::string entries = ReadFile(phonebook.Path());
  // The profile's section name, number and DNS address must each appear in the phonebook file.
  EXPECT_NE(entries.find("[Office]"), std::string::npos) << entries;
  EXPECT_NE(entries.find("*99#"), std::string::npos) << entries;
  EXPECT_NE(entries.find("192.0.2.53"), std::string::npos) << entries;
  // User name and password are looked for in the separate credentials file.
  const std::string credentials = ReadFile(phonebook.CredentialsPath());
  EXPECT_NE(credentials.find("me@office"), std::string::npos);
  EXPECT_NE(credentials.find("s3cret"), std::string::npos);

  // The first profile is the default; the Connect page dials it once the
  // card has been seen.
  sheet->SetActivePage(app::kConnectTab);
  connect::CQUILL_View_Connect& page = sheet->ConnectPage();
  // Office is the only profile, so it is the one shown in the combo.
  EXPECT_EQ(page.ComboText(), "Office");
  // Connect becomes enabled only after the card has been seen.
  ASSERT_TRUE(ui::test_support::SpinUntil(
      [&] { return page.IsControlEnabled(connect::CQUILL_View_Connect::kConnectButton); },
      kStepBoundMs));
  Click(page, connect::CQUILL_View_Connect::kConnectButton);
  ASSERT_TRUE(ui::test_support::SpinUntil(
      [&] { return dialSim->Status().state == CallState::Connected; }, kStepBoundMs));
  // This is the number the simulator itself received in the dial.
  EXPECT_EQ(dialSim->Status().number, "*99#");
  bool dialled = false;
  // Every command on the modem port is scanned; a single ATD with the typed number is enough.
  for (const cardsim::ReceivedCommand& command : sim.Received(cardsim::SimPort::Modem)) {
    dialled = dialled || command.rawBytes.find("ATD*99#") != std::string::npos;
  }
  EXPECT_TRUE(dialled) << "the modem transcript holds the profile's number";

  ASSERT_TRUE(ui::test_support::SpinUntil(
      [&] { return page.IsControlEnabled(connect::CQUILL_View_Connect::kDisconnectButton); },
      kStepBoundMs));
  Click(page, connect::CQUILL_View_Connect::kDisconnectButton);
  // Idle confirms that the simulator saw the call end, not just that the button was clicked.
  EXPECT_TRUE(ui::test_support::SpinUntil(
      [&] { return dialSim->Status().state == CallState::Idle; }, kStepBoundMs));
  // Destroying the window before the final check means boxes raised during teardown are counted
  // too.
  sheet.reset();
  EXPECT_TRUE(boxes.calls.empty());
}

}  // namespace
}  // namespace vireo
