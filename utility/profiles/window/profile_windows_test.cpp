// The Setting page, the profile editor and the advanced dialog as windows:
// driven by control ids over a real phonebook file, offscreen, virtual time.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/language.h"
#include "common/settings.h"
#include "common/text_table.h"
#include "platform/linux/dialup/phonebook_file.h"
#include "platform/qt/controls.h"
#include "platform/qt/property_sheet.h"
#include "platform/qt/testing/qt_test_support.h"
#include "platform/testing/device_list.h"
#include "platform/testing/memory_registry.h"
#include "platform/testing/recording_message_box.h"
#include "platform/testing/test_temp_dir.h"
#include "platform/testing/virtual_message_loop.h"
#include "utility/profiles/window/advance_set_dialog.h"
#include "utility/profiles/window/profile_editor_dialog.h"
#include "utility/profiles/window/setting_page.h"

namespace vireo::profiles {
namespace {

using namespace platform::dialup;
using platform::test_support::TempDir;
using Names = std::vector<std::string>;
using Editor = CQUILL_View_ProfileSetting;
using Advanced = CQUILL_VIEW_AdvanceSet;
using E = ProfileEditorModel;
using A = AdvanceSetModel;

// A registered environment gives every test one QApplication, and Google Test takes ownership of
// it. The variable exists only for this side effect.
[[maybe_unused]] ::testing::Environment* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(new ui::test_support::QtApplicationEnvironment);

// The open framework dialog of type T (the dialogs carry no meta-object).
template <class T>
void WhenOpens(std::function<void(T&)> act) {
  // Each modal QDialog that opens is cast to T. A failed ASSERT returns only from this lambda, so
  // the dialog stays open.
  ui::test_support::WhenModalOpens<QDialog>([act](QDialog& d) {
    T* dialog = dynamic_cast<T*>(&d);
    ASSERT_NE(dialog, nullptr);
    act(*dialog);
  });
}

void Click(ui::ControlHost& host, int id) {
  // The control must be a button, and a failure reports the id.
  auto* button = qobject_cast<QAbstractButton*>(host.Control(id));
  ASSERT_NE(button, nullptr) << id;
  button->click();
}

std::string AccessibleName(QWidget* w) {
  // The name that assistive technology reads for the widget, as UTF-8.
  return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name).toStdString();
}

void SaveShot(QWidget& w, const std::string& name) {
  // The directory is created first, and a failed save fails the test without stopping it.
  const std::string dir = ui::test_support::ScreenshotPath("screenshots");
  QDir().mkpath(QString::fromStdString(dir));
  EXPECT_TRUE(w.grab().save(QString::fromStdString(dir + "/" + name)));
}

class ProfileWindowsTest : public ::testing::Test {
 protected:
  ProfileWindowsTest() {
    // Tests start in English with the settings key present and exactly one modem device, which the
    // phonebook uses.
    SetLanguage(kLanguageEnglish);
    registry.CreateKey(kSettingsKey);
    devices.devices = {{"modem", "Lumo Vireo Modem (vireomdm0)", "/dev/null"}};
  }
  // The language is reset because a test switches to Japanese.
  ~ProfileWindowsTest() override { SetLanguage(kLanguageEnglish); }

  void ShowPage() {
    // A fresh sheet and page each call, so a second call replaces the earlier sheet.
    sheet = std::make_unique<ui::PropertySheet>(loop);
    page = new CQUILL_View_Setting(loop, {store, boxes, [] { return 153; }, {}});
    sheet->AddPage(page, LookupText(17));
    sheet->resize(587, 546);
    sheet->ShowWindow();
  }
  // "(failed)" makes an enumeration failure show up as a mismatching list instead of an empty one.
  Names Listed() { return store.EnumProfiles().value_or(Names{"(failed)"}); }
  RasEntry Stored(std::string_view name) {
    RasEntry entry;
    // The entry size and the buffer size must both be set before the properties are read.
    entry.dwSize = kRasEntrySize;
    uint32_t size = kRasEntrySize;
    EXPECT_EQ(book.GetEntryProperties("", name, &entry, &size), ERROR_SUCCESS) << name;
    return entry;
  }

  // Members are built in declaration order: the phonebook needs dir and devices, and the store
  // needs book, registry and boxes, so this order must be kept.
  TempDir dir;
  DeviceList devices;
  FilePhonebook book{dir / "vireo", devices};
  platform::MemoryRegistry registry;
  RecordingMessageBox boxes;
  ProfileStore store{book, registry, boxes, book.Path()};
  platform::VirtualMessageLoop loop;
  std::unique_ptr<ui::PropertySheet> sheet;
  CQUILL_View_Setting* page = nullptr;
};

TEST_F(ProfileWindowsTest, NewProfileThroughTheEditorAndAdvancedDialogIsSavedAndDefault) {
  ShowPage();
  // With no profile yet, the page shows Edit and Delete disabled.
  EXPECT_FALSE(page->IsControlEnabled(SettingPageModel::kEditButton));
  EXPECT_FALSE(page->IsControlEnabled(SettingPageModel::kDeleteButton));
  bool advancedSeen = false;
  WhenOpens<Editor>([&](Editor& editor) {
    EXPECT_FALSE(editor.IsControlEnabled(E::kApplyButton));
    QTest::keyClicks(editor.Control(E::kNameEdit), "Office");
    QTest::keyClicks(editor.Control(E::kDialNumberEdit), "*99#");
    QTest::keyClicks(editor.Control(E::kUserNameEdit), "me");
    QTest::keyClicks(editor.Control(E::kPasswordEdit), "secret");
    EXPECT_TRUE(editor.IsControlEnabled(E::kApplyButton));
    // Apply is called on the model directly, so the dialog's Apply button is then synced by hand
    // on the next line.
    ASSERT_TRUE(editor.Model().OnApply({"Office", "*99#", "me", "secret"}));  // saved once
    editor.EnableControl(E::kApplyButton, editor.Model().ApplyEnabled());
    EXPECT_FALSE(editor.IsControlEnabled(E::kApplyButton));

    // The nested handler is registered before Advance is clicked, so it runs when the advanced
    // dialog opens.
    WhenOpens<Advanced>([&](Advanced& advanced) {
      advancedSeen = true;
      EXPECT_FALSE(advanced.IsControlEnabled(A::kDnsPrimary));
      Click(advanced, A::kDnsManual);
      EXPECT_TRUE(advanced.IsControlEnabled(A::kDnsPrimary));
      auto* dns = advanced.ControlAs<ui::IpAddressField>(A::kDnsPrimary);
      dns->Field(0)->setFocus();
      // The address is typed key by key into whichever widget has focus, starting at the first
      // part.
      for (char c : std::string("192.0.2.53")) {
        QTest::keyClick(advanced.focusWidget(), c);
      }
      Click(advanced, A::kPap);
      Click(advanced, A::kApplyButton);
      EXPECT_FALSE(advanced.IsControlEnabled(A::kApplyButton));
      Click(advanced, A::kCancelButton);  // after Apply: the applied values go back
    });
    Click(editor, E::kAdvanceButton);
    // A record coming back from the advanced dialog counts as a change, so Apply is enabled again.
    EXPECT_TRUE(editor.IsControlEnabled(E::kApplyButton));
    Click(editor, E::kOkButton);
  });
  // Clicking New opens the editor, which runs the handler above.
  Click(*page, SettingPageModel::kNewButton);
  EXPECT_TRUE(advancedSeen);

  EXPECT_EQ(Listed(), Names{"Office"});
  const RasEntry entry = Stored("Office");
  EXPECT_EQ(entry.szLocalPhoneNumber, "*99#");
  EXPECT_EQ(entry.ipaddrDns, (RasIpAddr{192, 0, 2, 53}));
  // Of the two protocol bits, only PAP is set.
  EXPECT_EQ(entry.dwfOptions & (RASEO_RequirePAP | RASEO_RequireCHAP), RASEO_RequirePAP);
  RasCredentials c{kRasCredentialsSize, RASCM_UserName | RASCM_Password, {}, {}};
  ASSERT_EQ(book.GetCredentials("", "Office", c), ERROR_SUCCESS);
  EXPECT_EQ(c.szUserName, "me");
  EXPECT_EQ(c.szPassword, "secret");
  // The new profile is listed, shown, stored as the default, and no box was shown.
  EXPECT_EQ(page->ControlText(SettingPageModel::kProfileList), "Office");
  EXPECT_TRUE(page->IsControlEnabled(SettingPageModel::kEditButton));
  std::string stored;
  store.ReadDefaultProfileName(stored);
  EXPECT_EQ(stored, "Office");
  EXPECT_TRUE(boxes.calls.empty());
}

TEST_F(ProfileWindowsTest, TimerFiveEnablesApplyForAChangeMadeWithoutANotice) {
  ProfileRecord record;
  record.dnsManual = 1;
  record.dnsPrimary = {192, 0, 2, 1};
  Advanced advanced(loop, nullptr, record);
  WhenOpens<Advanced>([&](Advanced& dialog) {
    EXPECT_EQ(dialog.ControlText(A::kDnsPrimary), "192.0.2.1");
    EXPECT_TRUE(dialog.ControlAs<ui::IpAddressField>(A::kIpAddress)->IsBlank());
    // A program change sends no field-changed notice.
    dialog.ControlAs<ui::IpAddressField>(A::kDnsSecondary)->SetText("192.0.2.2");
    // The check timer fires at exactly 500 virtual milliseconds: at 499 Apply is still disabled,
    // and at 500 it is enabled.
    loop.Advance(499);
    EXPECT_FALSE(dialog.IsControlEnabled(A::kApplyButton));
    loop.Advance(1);
    EXPECT_TRUE(dialog.IsControlEnabled(A::kApplyButton));
    Click(dialog, A::kOkButton);
  });
  EXPECT_EQ(advanced.DoModal(), IDOK);
  EXPECT_EQ(advanced.Record().dnsSecondary, (Ipv4Octets{192, 0, 2, 2}));
  // OK leaves the check timer stopped.
  EXPECT_FALSE(loop.IsTimerRunning(advanced.handle(), A::kCheckTimer));
}

TEST_F(ProfileWindowsTest, RefusedSaveKeepsTheEditorOpenAsTypedWithTheFocusOnTheName) {
  // Two profiles are saved through the store before the editor is opened.
  for (const char* name : {"Home", "Work"}) {
    ProfileRecord r;
    std::optional<RasEntry> entry = store.NewProfileEntry();
    std::string oldName;
    ASSERT_EQ(store.SaveProfile(0, r, *entry, true, oldName, {name, "1", "", ""}), 1);
  }
  ProfileRecord record;
  record.name = "Work";
  Editor editor(loop, nullptr, store, record);
  WhenOpens<Editor>([&](Editor& dialog) {
    dialog.SetControlText(E::kNameEdit, "Home");  // taken
    dialog.FocusControl(E::kPasswordEdit);
    Click(dialog, E::kOkButton);
    // A refused save keeps the dialog in its modal run with the typed name kept, and focus moves
    // from the password to the name.
    EXPECT_TRUE(dialog.InModalRun());
    EXPECT_EQ(dialog.ControlText(E::kNameEdit), "Home");
    EXPECT_EQ(dialog.focusWidget(), dialog.Control(E::kNameEdit));

    dialog.SetControlText(E::kNameEdit, "Work");
    // The literal is split because a hex escape takes every hex digit that follows, and "\x0134"
    // would be one code unit.
    dialog.SetControlText(E::kDialNumberEdit,
                          "12\x01"
                          "34");
    Click(dialog, E::kOkButton);
    EXPECT_TRUE(dialog.InModalRun());
    EXPECT_EQ(dialog.ControlText(E::kDialNumberEdit),
              "12\x01"
              "34");

    // Pasting far more than a field holds keeps the limit, in UTF-16 units.
    auto* edit = dialog.ControlAs<QLineEdit>(E::kUserNameEdit);
    edit->clear();
    // 10000 copies of U+3042 are pasted, and only the edit's limit is kept.
    edit->insert(QString(10000, QChar(0x3042)));
    EXPECT_EQ(edit->text().size(), E::kUserNameLimit);
    Click(dialog, E::kCancelButton);
  });
  EXPECT_EQ(editor.DoModal(), IDCANCEL);
  std::vector<std::string> texts;
  for (const auto& call : boxes.calls) texts.push_back(call.text);
  // Exactly two failure boxes appear, one for each refused OK, and neither stored profile changed.
  EXPECT_EQ(texts, (std::vector<std::string>(2, "Profile setting failure.")));
  EXPECT_EQ(Listed(), (Names{"Home", "Work"}));
  EXPECT_EQ(Stored("Work").szLocalPhoneNumber, "1");
}

TEST_F(ProfileWindowsTest, ControlsAreToldApartByTheirLabelsInBothLanguages) {
  // A carrier profile gives the page a list to show in both languages.
  ASSERT_TRUE(store.CreateCarrierProfile());
  for (int language : {kLanguageEnglish, kLanguageJapanese}) {
    SetLanguage(language);
    ShowPage();
    auto* list = page->Control(SettingPageModel::kProfileList);
    // The prompt label is the list's buddy, which ties the label to the list.
    EXPECT_EQ(qobject_cast<QLabel*>(page->Control(SettingPageModel::kPrompt))->buddy(), list);
    EXPECT_EQ(AccessibleName(page->StatusImageLabel()),
              language == kLanguageEnglish ? "no card" : "カードなし");
    SaveShot(*sheet, std::string("setting_page_") + (language == 1 ? "ja" : "en") + ".png");

    ProfileRecord record;
    record.ipManual = 1;
    record.ipAddress = {10, 0, 0, 7};
    record.dnsManual = 1;
    record.dnsPrimary = {192, 0, 2, 53};
    {
      Editor editor(loop, sheet.get(), store, {});
      // The editor opens with an empty record, and the handler checks accessible names, which come
      // from the field labels.
      WhenOpens<Editor>([&](Editor& dialog) {
        QTest::keyClicks(dialog.Control(E::kNameEdit), "Office");
        QTest::keyClicks(dialog.Control(E::kPasswordEdit), "secret");
        EXPECT_EQ(AccessibleName(dialog.Control(E::kNameEdit)),
                  language == kLanguageEnglish ? "Profile Name:" : "プロファイル名：");
        EXPECT_EQ(AccessibleName(dialog.Control(E::kDialNumberEdit)), LookupText(25));
        EXPECT_EQ(AccessibleName(dialog.Control(E::kOkButton)), "OK");
        SaveShot(dialog, std::string("profile_editor_") + (language == 1 ? "ja" : "en") + ".png");
        Click(dialog, E::kCancelButton);
      });
      editor.DoModal();

      Advanced advanced(loop, sheet.get(), record);
      WhenOpens<Advanced>([&](Advanced& dialog) {
        auto* dns = dialog.ControlAs<ui::IpAddressField>(A::kDnsPrimary);
        EXPECT_EQ(qobject_cast<QLabel*>(dialog.Control(A::kDnsPrimaryLabel))->buddy(), dns);
        // Each part of an address field is named by its label plus its position, here part 1 of 4.
        EXPECT_EQ(AccessibleName(dns->Field(0)), LookupText(41) + " 1/4");
        EXPECT_EQ(AccessibleName(dialog.Control(A::kWinsAuto)), LookupText(35));
        QAccessibleInterface* radio =
            QAccessible::queryAccessibleInterface(dialog.Control(A::kPap));
        EXPECT_EQ(radio->role(), QAccessible::RadioButton);
        // The radio is described by its group caption, which tells apart the captions shared by
        // three groups.
        EXPECT_EQ(radio->text(QAccessible::Description).toStdString(), LookupText(37));
        // Keyboard only: Tab goes group by group (one stop per radio group, the
        // arrow keys choose within it), each address field once.
        std::vector<int> order;
        dialog.Control(A::kIpManual)->setFocus();
        // Eight Tab presses are recorded, starting from IP Manual.
        for (int i = 0; i < 8; ++i) {
          // The dialog's own focus child: on a busy display the window may
          // not have become the active one yet.
          ASSERT_NE(dialog.focusWidget(), nullptr);
          QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
          QWidget* at = dialog.focusWidget();
          ASSERT_NE(at, nullptr);
          // A focused part of an address field is reported as the field it belongs to.
          order.push_back(ui::ControlId(at->parentWidget() == &dialog ? at : at->parentWidget()));
        }
        // The list has one stop per radio group and no WINS address fields, so OK follows WINS
        // Auto.
        EXPECT_EQ(order, (std::vector<int>{A::kIpAddress, A::kChap, A::kDnsAuto, A::kDnsPrimary,
                                           A::kDnsSecondary, A::kWinsAuto, A::kOkButton,
                                           A::kCancelButton}));
        dialog.Control(A::kChap)->setFocus();
        // The Right arrow moves the check within the pair, and that counts as a change that
        // enables Apply.
        QTest::keyClick(dialog.Control(A::kChap), Qt::Key_Right);
        EXPECT_TRUE(dialog.IsChecked(A::kPap));
        EXPECT_TRUE(dialog.IsControlEnabled(A::kApplyButton));
        SaveShot(dialog,
                 std::string("advanced_settings_") + (language == 1 ? "ja" : "en") + ".png");
        Click(dialog, A::kCancelButton);
      });
      advanced.DoModal();
    }
    // The sheet is destroyed before the next language, so ShowPage builds the page again.
    sheet.reset();
  }
}

}  // namespace
}  // namespace vireo::profiles
