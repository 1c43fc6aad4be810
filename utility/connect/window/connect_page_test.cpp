/*
 * Drives the Connect page inside a real property sheet on a virtual message loop, with a file
 * phonebook, an in-memory registry, a recording message box and a fake dial service standing in
 * for the services the page works through. Each test arranges profiles, the stored CONNECT_ENTRY
 * value and the fixture's flags, then calls Show, which builds the sheet and runs the page's
 * initialisation and first activation. Tests then act as the user would: opening the drop-down
 * list, choosing items, clicking buttons or switching tabs. They check the combo box, the button
 * states, the stored value, the dials, hang-ups and history records. The fixture's destructor
 * pumps the loop until the dial notifier threads are idle before tearing the sheet down, so no
 * notice arrives at a destroyed page.
 */
#include "utility/connect/window/connect_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/language.h"
#include "common/text_table.h"
#include "platform/dialup/devices.h"
#include "platform/linux/dialup/phonebook_file.h"
#include "platform/qt/controls.h"
#include "platform/qt/property_sheet.h"
#include "platform/qt/testing/qt_test_support.h"
#include "platform/testing/device_list.h"
#include "platform/testing/memory_registry.h"
#include "platform/testing/recording_message_box.h"
#include "platform/testing/test_temp_dir.h"
#include "platform/testing/virtual_message_loop.h"
#include "resources/status_images.h"
#include "utility/connect/connect_test_support.h"
#include "utility/connect/fake_dial_service.h"
#include "utility/profiles/profile_store.h"

namespace vireo::connect {
namespace {

using namespace platform::dialup;
using Page = CQUILL_View_Connect;
using Names = std::vector<std::string>;
using test_support::kCardModem;

// Registered during static initialisation so a Qt application exists before any test makes a
// widget; the variable is never read, hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(new ui::test_support::QtApplicationEnvironment);

// The main window as far as the page needs it: it hands the engine's
// messages to the engine.
class TestSheet : public ui::PropertySheet {
 public:
  explicit TestSheet(platform::MessageLoop& loop) : PropertySheet(loop) {}
  CQUILL_View_Connect* page = nullptr;

 protected:
  // The engine sees main-window messages first and a handled one returns 0; page stays null until
  // Show sets it, so messages arriving earlier go straight to the sheet.
  std::intptr_t OnMessage(platform::Message& message) override {
    if (page && page->engine().HandleMainWindowMessage(message)) return 0;
    return PropertySheet::OnMessage(message);
  }
};

// A second tab, so the Connect page can be left and shown again.
class OtherPage : public ui::PropertyPage {
 public:
  using PropertyPage::PropertyPage;
};

class ConnectPageTest : public ::testing::Test {
 protected:
  // English first, because captions, box texts and counter strings are compared with English text;
  // the card is plugged by default so the Connect button can be enabled.
  ConnectPageTest() {
    SetLanguage(kLanguageEnglish);
    registry.CreateKey(kSettingsKey);
    PlugCard(true);
  }
  ~ConnectPageTest() override {
    // Notifier threads wait for the window thread; let them finish first.
    EXPECT_TRUE(loop.PumpUntil([&] { return dial.NotifiersIdle(); }));
    dial.JoinNotifiers();
    // The sheet goes after the notifiers are joined and while dial, store and the other members
    // the page refers to still exist; the language is global, so it is put back for the next test.
    sheet.reset();
    SetLanguage(kLanguageEnglish);
  }

  // Makes the sheet with the page and shows it: the page initialises and is
  // activated.
  void Show() {
    sheet = std::make_unique<TestSheet>(loop);
    // The callbacks capture the fixture, so userRecorded and recordUserWorks must be set before
    // Show; the status callback reads statusImageId and the language on every call, so later
    // changes show at the next activation or ReloadStatusImage.
    page = new Page(loop, {dial, book, store, boxes, history, [this] { return userRecorded; },
                           [this] {
                             ++recordUserCalls;
                             return recordUserWorks;
                           },
                           [this] {
                             return ui::StatusPicture{
                                 QPixmap::fromImage(resources::StatusBitmap(statusImageId)),
                                 resources::DescribeStatusBitmap(statusImageId,
                                                                 Language() == kLanguageJapanese)};
                           }});
    sheet->page = page;
    // The Connect page is tab 0 and the other page tab 1; Reactivate depends on these indices.
    sheet->AddPage(page, LookupText(1));
    sheet->AddPage(new OtherPage(loop), LookupText(17));
    sheet->resize(587, 546);
    sheet->ShowWindow();
  }
  void Reactivate() {
    // Leaving for tab 1 runs OnKillActive and coming back runs OnSetActive, which resolves the
    // default, captions and status image again.
    sheet->SetActivePage(1);
    sheet->SetActivePage(0);
  }

  void MakeProfile(const std::string& name) {
    // The new entry comes from the store's template and gets dial parameters, so the profile can
    // be dialled as well as listed.
    std::optional<RasEntry> entry = store.NewProfileEntry();
    ASSERT_TRUE(entry);
    ASSERT_EQ(book.SetEntryProperties("", name, *entry, entry->dwSize), ERROR_SUCCESS);
    ASSERT_EQ(book.SetEntryDialParams("", {kRasDialParamsSize, name, "me", "pw"}, false),
              ERROR_SUCCESS);
  }
  void MakeProfiles(const Names& names) {
    for (const std::string& name : names) MakeProfile(name);
  }
  bool ProfileExists(const std::string& name) {
    // A failed enumeration counts as the profile not existing.
    const std::optional<Names> names = store.EnumProfiles();
    return names && std::find(names->begin(), names->end(), name) != names->end();
  }
  void StoreConnectEntry(const std::string& name) {
    registry.WriteValue(kSettingsKey, profiles::kConnectEntryValue,
                        platform::RegValue::String(name));
  }
  // nullopt means no value at all, which tests keep apart from a stored empty string.
  std::optional<std::string> ConnectEntry() {
    const std::optional<platform::RegValue> value =
        registry.ReadValue(kSettingsKey, profiles::kConnectEntryValue);
    if (!value) return std::nullopt;
    return value->data;
  }
  void PlugCard(bool present) {
    // An empty device list is a missing card.
    devices.devices.clear();
    if (present) devices.devices.push_back({"modem", kCardModem, "/dev/null"});
  }

  ui::ComboBox& Combo() { return *page->ControlAs<ui::ComboBox>(Page::kProfileCombo); }
  Names Items() {
    Names items;
    for (int i = 0; i < Combo().Count(); ++i) items.push_back(Combo().ItemText(i));
    return items;
  }
  void OpenList() {
    // Opening the popup sends the DropDown notice, so FillList rebuilds the list in its sorted
    // order; closing it at once leaves the rebuilt items in place.
    Combo().showPopup();
    Combo().hidePopup();
  }
  // The user picks item `index` from the open list.
  void Choose(int index) {
    // setCurrentIndex alone does not emit activated in Qt; emitting it mimics a pick by the user
    // and reaches OnSelectionChange through the SelChange notice.
    Combo().setCurrentIndex(index);
    emit Combo().activated(index);
  }
  void Click(int id) { QTest::mouseClick(page->ControlAs<QPushButton>(id), Qt::LeftButton); }
  bool Enabled(int id) { return page->IsControlEnabled(id); }
  std::string Text(int id) { return page->ControlText(id); }

  // Dials the shown profile with the Connect button and lets the service
  // report the line up.
  ConnHandle ConnectAndComeUp() {
    Click(Page::kConnectButton);
    const ConnHandle handle = dial.LastDialHandle();
    EXPECT_NE(handle, 0u);
    // The events come from a notifier thread; pumping until it is idle lets the page and sheet
    // handle the notices they post.
    dial.NotifyOnThread(handle, {{RASCS_OpenPort, 0}, {RASCS_Connected, 0}});
    EXPECT_TRUE(loop.PumpUntil([&] { return dial.NotifiersIdle(); }));
    // With the line up and not yet hung up, no history record has been written.
    EXPECT_FALSE(page->engine().state().recordDone);
    return handle;
  }

  // Declaration order is construction order: log precedes history, dir and devices precede book,
  // and book, registry and boxes precede store; sheet comes after everything the page refers to,
  // so it is also destroyed before them.
  std::vector<std::string> log;
  platform::VirtualMessageLoop loop;
  platform::test_support::TempDir dir;
  DeviceList devices;
  FilePhonebook book{dir / "vireo", devices};
  platform::MemoryRegistry registry;
  RecordingMessageBox boxes;
  profiles::ProfileStore store{book, registry, boxes, book.Path()};
  FakeDialService dial;
  test_support::RecordingHistory history{log};
  bool userRecorded = true;
  bool recordUserWorks = true;
  int recordUserCalls = 0;
  int statusImageId = 153;
  std::unique_ptr<TestSheet> sheet;
  Page* page = nullptr;
};

// --- The default profile and the first start

struct FirstStartCase {
  const char* what;
  Names profiles;
  std::string stored;  // CONNECT_ENTRY before the start; "" = none
  bool recorded;       // the user is already in vireomng.ini
  bool recordWorks;    // running VireoMng records them
  // How often recordUser is expected to run during Show.
  int recordCalls;
  // Whether the carrier profile exists after Show.
  bool carrierAfter;
  // The expected CONNECT_ENTRY, combo text and sole list item; "" expects an empty list with
  // Connect disabled.
  std::string defaultAfter;
};

void PrintTo(const FirstStartCase& c, std::ostream* out) { *out << c.what; }

class FirstStartTest : public ConnectPageTest,
                       public ::testing::WithParamInterface<FirstStartCase> {};

TEST_P(FirstStartTest, MakesTheCarrierProfileOnlyForANewlyRecordedUserWhoLacksIt) {
  const FirstStartCase& c = GetParam();
  MakeProfiles(c.profiles);
  if (!c.stored.empty()) StoreConnectEntry(c.stored);
  userRecorded = c.recorded;
  recordUserWorks = c.recordWorks;

  Show();

  EXPECT_EQ(recordUserCalls, c.recordCalls);
  EXPECT_EQ(ProfileExists("Lumo.NET"), c.carrierAfter);
  // ConnectEntry returns an optional, so rows expecting "" need an empty value to have been
  // written, not just no value.
  EXPECT_EQ(ConnectEntry(), c.defaultAfter);
  EXPECT_EQ(page->DefaultProfileCopy(), c.defaultAfter);
  EXPECT_EQ(Items(), c.defaultAfter.empty() ? Names{} : Names{c.defaultAfter});
  EXPECT_EQ(Text(Page::kProfileCombo), c.defaultAfter);
  EXPECT_EQ(Enabled(Page::kConnectButton), !c.defaultAfter.empty());
  EXPECT_FALSE(Enabled(Page::kDisconnectButton));
}

// Only an unrecorded user triggers recordUser, and only a successful recording adds the carrier
// profile; in the second row the stored "Office" remains the default even though the carrier
// profile is added.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstStartTest,
    ::testing::Values(
        FirstStartCase{"new user, empty phonebook", {}, "", false, true, 1, true, "Lumo.NET"},
        FirstStartCase{"new user, own default, no carrier profile",
                       {"Office"},
                       "Office",
                       false,
                       true,
                       1,
                       true,
                       "Office"},
        FirstStartCase{"VireoMng did not record the user", {}, "", false, false, 1, false, ""},
        FirstStartCase{"user recorded before", {}, "", true, true, 0, false, ""}));

TEST_F(ConnectPageTest, TheCarrierProfileMadeAtFirstStartCanBeDialled) {
  userRecorded = false;
  Show();
  Click(Page::kConnectButton);
  ASSERT_EQ(dial.Dials().size(), 1u);
  EXPECT_EQ(dial.Dials()[0].params.szEntryName, "Lumo.NET");
  // No message box means the new profile dialled without complaint.
  EXPECT_TRUE(boxes.calls.empty());
}

struct ResolveCase {
  const char* what;
  Names profiles;
  std::optional<std::string> stored;
  std::string expected;
};

void PrintTo(const ResolveCase& c, std::ostream* out) { *out << c.what; }

class ResolveTest : public ConnectPageTest, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(ResolveTest, ActivationShowsAndStoresTheResolvedDefault) {
  const ResolveCase& c = GetParam();
  MakeProfiles(c.profiles);
  // nullopt leaves CONNECT_ENTRY unwritten, unlike a stored name that no profile has.
  if (c.stored) StoreConnectEntry(*c.stored);

  Show();

  EXPECT_EQ(ConnectEntry(), c.expected);
  EXPECT_EQ(page->DefaultProfileCopy(), c.expected);
  EXPECT_EQ(Items(), Names{c.expected});
  EXPECT_EQ(Text(Page::kProfileCombo), c.expected);
  EXPECT_TRUE(Enabled(Page::kConnectButton));
  EXPECT_TRUE(boxes.calls.empty());
}

// A stored name that exists wins; otherwise the carrier profile is chosen if present; otherwise
// "Office", though "Home" would sort first, so this fallback does not follow list order; "Office"
// does not match "office" because letter case counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveTest,
    ::testing::Values(
        ResolveCase{"remembered entry exists", {"Office", "Lumo.NET"}, "Office", "Office"},
        ResolveCase{"remembered entry deleted, carrier profile present",
                    {"Office", "Lumo.NET", "Home"},
                    "Gone",
                    "Lumo.NET"},
        ResolveCase{
            "remembered entry deleted, no carrier profile", {"Office", "Home"}, "Gone", "Office"},
        ResolveCase{"nothing remembered", {"Office", "Lumo.NET"}, std::nullopt, "Lumo.NET"},
        ResolveCase{"names compare with letter case", {"office", "Home"}, "Office", "office"}));

TEST_F(ConnectPageTest, EveryActivationResolvesTheDefaultAgain) {
  MakeProfiles({"Office", "Home"});
  StoreConnectEntry("Home");
  Show();
  ASSERT_EQ(Text(Page::kProfileCombo), "Home");

  // Deleting the shown profile after Show checks that activation reads the phonebook again and
  // does not reuse the earlier choice.
  ASSERT_EQ(book.DeleteEntry("", "Home"), ERROR_SUCCESS);
  Reactivate();
  EXPECT_EQ(Items(), Names{"Office"});
  EXPECT_EQ(ConnectEntry(), "Office");
}

// What the main window does when its notification-area menu opens: reload
// CONNECT_ENTRY (the Setting page may have changed it) and show it, so the
// menu's Connect dials it.
TEST_F(ConnectPageTest, TheMainWindowCanReloadTheDefaultAndDialIt) {
  MakeProfiles({"Office", "Home"});
  StoreConnectEntry("Office");
  Show();
  // The value changes behind the page, as another page would change it; only ReadDefault picks it
  // up.
  StoreConnectEntry("Home");

  page->ReadDefault();
  const std::string profile = page->DefaultProfileCopy();
  // SetComboText makes the Connect button dial this profile, because dialling reads the combo
  // text.
  page->SetComboText(profile);

  EXPECT_EQ(profile, "Home");
  EXPECT_EQ(page->ComboText(), "Home");
  page->engine().Connect();
  ASSERT_EQ(dial.Dials().size(), 1u);
  EXPECT_EQ(dial.Dials()[0].params.szEntryName, "Home");
}

// --- The drop-down list

struct OrderCase {
  const char* what;
  Names enumeration;
  std::string shown;
  Names listed;
};

void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.what; }

class ListOrderTest : public ConnectPageTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(ListOrderTest, OpeningTheListShowsTheCarrierFirstThenUtf16Order) {
  const OrderCase& c = GetParam();
  MakeProfiles(c.enumeration);
  StoreConnectEntry(c.shown);
  Show();
  ASSERT_EQ(Items(), Names{c.shown});

  OpenList();
  EXPECT_EQ(Items(), c.listed);
  EXPECT_EQ(Text(Page::kProfileCombo), c.shown);
  EXPECT_EQ(ConnectEntry(), c.shown);

  // Between openings the list holds only the current profile.
  Reactivate();
  EXPECT_EQ(Items(), Names{c.shown});
}

// In the first row the carrier profile comes first and the rest sort by code unit, so "A" (0x41)
// comes before "a" (0x61), which comes before "b".
INSTANTIATE_TEST_SUITE_P(
    Cases, ListOrderTest,
    ::testing::Values(OrderCase{"carrier profile first",
                                {"b", "Lumo.NET", "A", "a"},
                                "a",
                                {"Lumo.NET", "A", "a", "b"}},
                      // U+1F600 is D83D DE00 in UTF-16, below U+FF71; by code
                      // point (or UTF-8 byte) it would come last.
                      OrderCase{"UTF-16 code units, not code points",
                                {"\uFF71", "日本", "\U0001F600", "é", "a", "Z"},
                                "é",
                                {"Z", "a", "é", "日本", "\U0001F600", "\uFF71"}},
                      OrderCase{"no carrier profile", {"c", "B", "a"}, "c", {"B", "a", "c"}}));

TEST_F(ConnectPageTest, WhenTheShownProfileIsGoneTheTopOfTheListBecomesTheDefault) {
  MakeProfiles({"Office", "Lumo.NET", "Home"});
  StoreConnectEntry("Home");
  Show();
  // The stored "Home" is now gone, so the list opening has to pick a new default itself.
  ASSERT_EQ(book.DeleteEntry("", "Home"), ERROR_SUCCESS);

  OpenList();
  // The carrier profile leads the list and, as its top item, becomes the shown and stored default.
  EXPECT_EQ(Items(), (Names{"Lumo.NET", "Office"}));
  EXPECT_EQ(Text(Page::kProfileCombo), "Lumo.NET");
  EXPECT_EQ(page->DefaultProfileCopy(), "Lumo.NET");
  EXPECT_EQ(ConnectEntry(), "Lumo.NET");
}

TEST_F(ConnectPageTest, AListThatCannotBeReadIsReportedAndLeftEmpty) {
  MakeProfiles({"Office"});
  Show();
  ASSERT_TRUE(Enabled(Page::kConnectButton));
  // Overwriting the phonebook file makes the next listing fail.
  std::ofstream(book.Path(), std::ios::trunc) << "not a phonebook\n";

  OpenList();
  ASSERT_EQ(boxes.calls.size(), 1u);
  // The error box is owned by the page's window and has the utility's caption.
  EXPECT_EQ(boxes.calls[0].owner, page->handle());
  EXPECT_EQ(boxes.calls[0].text, "Connection information acquisition failure.");
  EXPECT_EQ(boxes.calls[0].caption, "Vireo Utility");
  EXPECT_EQ(boxes.calls[0].style, MB_OK | MB_ICONERROR);
  EXPECT_EQ(Items(), Names{});
  EXPECT_EQ(Text(Page::kProfileCombo), "");
  // With nothing chosen there is nothing to dial.
  EXPECT_FALSE(Enabled(Page::kConnectButton));
  // The failed listing empties the list and clears the selection but leaves the stored value as it
  // was.
  EXPECT_EQ(ConnectEntry(), "Office") << "a failed listing stores nothing";
}

TEST_F(ConnectPageTest, WithoutProfilesTheListIsEmptyAndConnectDisabled) {
  Show();
  EXPECT_EQ(Items(), Names{});
  EXPECT_FALSE(Enabled(Page::kConnectButton));
  EXPECT_FALSE(Enabled(Page::kDisconnectButton));

  OpenList();
  EXPECT_EQ(Items(), Names{});
  EXPECT_FALSE(Enabled(Page::kConnectButton));
  EXPECT_TRUE(boxes.calls.empty());
}

// --- Selection, buttons and the engine

TEST_F(ConnectPageTest, ConnectFollowsTheCardAtActivationAndSelection) {
  MakeProfiles({"Office", "Home"});
  StoreConnectEntry("Office");
  Show();
  EXPECT_TRUE(Enabled(Page::kConnectButton));

  // With the card removed, activation disables Connect even though a profile is shown.
  PlugCard(false);
  Reactivate();
  EXPECT_FALSE(Enabled(Page::kConnectButton));
  OpenList();
  // After the list opens the items are "Home", "Office", so index 0 is Home and index 1 is Office.
  Choose(0);
  EXPECT_EQ(Text(Page::kProfileCombo), "Home");
  EXPECT_FALSE(Enabled(Page::kConnectButton));

  PlugCard(true);
  Choose(1);
  EXPECT_TRUE(Enabled(Page::kConnectButton));
  EXPECT_FALSE(Enabled(Page::kDisconnectButton));
  // Choosing a profile changes only what is shown and dialled; CONNECT_ENTRY is written by
  // activation and list opening.
  EXPECT_EQ(ConnectEntry(), "Office") << "choosing a profile does not make it the default";
}

TEST_F(ConnectPageTest, ConnectAndDisconnectButtonsDriveTheEngine) {
  MakeProfiles({"Office"});
  Show();

  const ConnHandle handle = ConnectAndComeUp();
  ASSERT_EQ(dial.Dials().size(), 1u);
  EXPECT_EQ(dial.Dials()[0].params.szEntryName, "Office");
  EXPECT_FALSE(Enabled(Page::kConnectButton));
  EXPECT_TRUE(Enabled(Page::kDisconnectButton));
  // The combo box is disabled while connected, so another profile cannot be picked.
  EXPECT_FALSE(Enabled(Page::kProfileCombo));

  // The status timer runs on the page and shows the counters.
  dial.SetStatistics(handle, 1000, 234, 65000);
  // One timer period on the virtual loop runs the engine's status timer on the page.
  loop.Advance(1000);
  EXPECT_EQ(Text(Page::kConnectTimeText), "00:01:05");
  EXPECT_EQ(Text(Page::kByteTotalText), "1,234 Bytes");

  Click(Page::kDisconnectButton);
  EXPECT_EQ(dial.HangUps(), std::vector<ConnHandle>{handle});
  ASSERT_EQ(history.records.size(), 1u);
  // The record carries the same figures: 65 seconds, its formatted time, and the two byte counts.
  EXPECT_EQ(history.records[0], (test_support::Record{"Office", 65, "00:01:05", 1000, 234, true}));
  EXPECT_EQ(page->engine().connection(), 0u);
  EXPECT_TRUE(Enabled(Page::kConnectButton));
  EXPECT_FALSE(Enabled(Page::kDisconnectButton));
  EXPECT_TRUE(Enabled(Page::kProfileCombo));
  // After the hang-up the counters return to their zero texts.
  EXPECT_EQ(Text(Page::kConnectTimeText), "00:00:00");
  EXPECT_EQ(Text(Page::kByteTotalText), "0 Bytes");
}

TEST_F(ConnectPageTest, ADialFailureReachesThePageAndTheMainWindow) {
  MakeProfiles({"Office"});
  Show();
  // The second event carries a non-zero code, which the test expects to end in the failure box.
  dial.SetEventsAfterNextDial({{RASCS_OpenPort, 0}, {RASCS_OpenPort, 678}});

  Click(Page::kConnectButton);
  ASSERT_TRUE(loop.PumpUntil([&] { return dial.NotifiersIdle(); }));
  ASSERT_EQ(boxes.calls.size(), 1u);
  EXPECT_EQ(boxes.calls[0].text, "Connected failure.");
  // A failed dial stops the status timer, clears the connection and writes no history record.
  EXPECT_FALSE(loop.IsTimerRunning(page->handle(), STATUS_TIMER));
  EXPECT_EQ(page->engine().connection(), 0u);
  EXPECT_TRUE(Enabled(Page::kConnectButton));
  EXPECT_TRUE(history.records.empty());
}

TEST_F(ConnectPageTest, ChoosingAProfileWhileConnectedChangesNothing) {
  MakeProfiles({"Office", "Home"});
  StoreConnectEntry("Office");
  Show();
  OpenList();
  ASSERT_EQ(Items(), (Names{"Home", "Office"}));
  const ConnHandle handle = ConnectAndComeUp();

  // The combo box is disabled, but the activated signal is emitted directly, so this checks that
  // the engine and model ignore the selection while connected.
  Choose(0);
  EXPECT_EQ(page->engine().connection(), handle);
  EXPECT_FALSE(Enabled(Page::kConnectButton));
  EXPECT_TRUE(Enabled(Page::kDisconnectButton));
  EXPECT_EQ(ConnectEntry(), "Office");
}

TEST_F(ConnectPageTest, ActivatingWithoutAnyProfileEndsTheRunningConnection) {
  MakeProfiles({"Office"});
  Show();
  const ConnHandle handle = ConnectAndComeUp();
  // 5000 appears below as 5 seconds, shown as 00:00:05, with 100 and 200 kept as the byte counts.
  dial.SetStatistics(handle, 100, 200, 5000);
  loop.Advance(1000);

  ASSERT_EQ(book.DeleteEntry("", "Office"), ERROR_SUCCESS);
  // Activation finds no profile, so it hangs up and records the session before emptying the list.
  Reactivate();
  ASSERT_EQ(history.records.size(), 1u);
  EXPECT_EQ(history.records[0], (test_support::Record{"Office", 5, "00:00:05", 100, 200, true}));
  EXPECT_EQ(page->engine().connection(), 0u);
  EXPECT_EQ(Items(), Names{});
  EXPECT_FALSE(Enabled(Page::kConnectButton));
  EXPECT_FALSE(Enabled(Page::kDisconnectButton));
}

// --- Window

TEST_F(ConnectPageTest, TheSheetButtonsAreHiddenWhileThePageIsShown) {
  Show();
  for (int id : {ui::kSheetOk, ui::kSheetCancel, ui::kSheetApply}) {
    EXPECT_FALSE(sheet->IsControlShown(id)) << id;
  }
  // OnKillActive shows the sheet's buttons again once the page is left.
  sheet->SetActivePage(1);
  for (int id : {ui::kSheetOk, ui::kSheetCancel, ui::kSheetApply}) {
    EXPECT_TRUE(sheet->IsControlShown(id)) << id;
  }
}

TEST_F(ConnectPageTest, ResizingPlacesTheControls) {
  MakeProfiles({"Office"});
  Show();
  const QRect notice = page->Control(Page::kFeeNotice)->geometry();
  sheet->resize(800, 640);
  // The resize reaches the page through the event loop, so the test waits until the page has
  // actually grown.
  ASSERT_TRUE(ui::test_support::SpinUntil([&] { return page->width() > 700; }));
  const int w = page->width();
  const int h = page->height();

  struct Expected {
    int id;
    QRect at;
  };
  // Groups stretch to w - 20 and buttons and counters sit at a fixed distance from the right edge;
  // their vertical places are the same as at template size.
  const Expected expected[] = {
      {Page::kProfileGroup, {10, 10, w - 20, 120}},
      {Page::kConnectButton, {w - 100, 65, 80, 20}},
      {Page::kDisconnectButton, {w - 100, 95, 80, 20}},
      {Page::kInfoGroup, {10, 140, w - 20, 80}},
      {Page::kConnectTimeText, {w - 100, 160, 80, 20}},
      {Page::kByteTotalText, {w - 360, 190, 340, 20}},
  };
  for (const Expected& e : expected) {
    EXPECT_EQ(page->Control(e.id)->geometry(), e.at) << e.id;
  }
  // The combo box keeps its own closed height; its list opens below it.
  const QRect combo = page->Control(Page::kProfileCombo)->geometry();
  // Only the position and width are compared, because the closed height is the combo box's own.
  EXPECT_EQ(QRect(combo.x(), combo.y(), combo.width(), 0), QRect(30, 65, w - 200, 0));
  // The fee notice is not placed by the resize table, so it stays where it was made.
  EXPECT_EQ(page->Control(Page::kFeeNotice)->geometry(), notice);
  // The status image is anchored at the bottom-left, 70 pixels above the page's lower edge.
  EXPECT_EQ(page->StatusImageRect(), QRect(10, h - 70, 56, 56));
}

TEST_F(ConnectPageTest, CaptionsAndStatusImageFollowTheLanguageAtEachActivation) {
  const std::pair<int, int> captions[] = {
      {Page::kProfileGroup, 11},    {Page::kPrompt, 12},    {Page::kConnectButton, 1},
      {Page::kDisconnectButton, 2}, {Page::kInfoGroup, 13}, {Page::kConnectTimeLabel, 14},
      {Page::kByteLabel, 15},       {Page::kFeeNotice, 16},
  };
  auto expectCaptions = [&](int language) {
    for (const auto& [id, key] : captions) {
      EXPECT_EQ(Text(id), LookupText(key, language)) << id;
    }
  };
  auto shownImage = [&] {
    return page->StatusImage().toImage().convertToFormat(QImage::Format_RGB32);
  };
  auto image = [](int id) {
    return resources::StatusBitmap(id).convertToFormat(QImage::Format_RGB32);
  };
  const std::string dir = ui::test_support::ScreenshotPath("screenshots");
  QDir().mkpath(QString::fromStdString(dir));
  auto screenshot = [&](const std::string& name) {
    sheet->SetPageTitle(0, LookupText(1));
    sheet->SetPageTitle(1, LookupText(17));
    EXPECT_TRUE(sheet->grab().save(QString::fromStdString(dir + "/" + name)));
  };

  MakeProfiles({"Lumo.NET", "Office"});
  SetLanguage(kLanguageJapanese);
  statusImageId = 154;
  Show();
  expectCaptions(kLanguageJapanese);
  EXPECT_EQ(Text(Page::kConnectTimeText), "00:00:00");
  EXPECT_EQ(Text(Page::kByteTotalText), "0 Bytes");
  EXPECT_EQ(shownImage(), image(154));
  screenshot("connect_page_ja.png");

  // A change of language shows when the page is next shown.
  SetLanguage(kLanguageEnglish);
  statusImageId = 132;
  // SetCaptions runs only at initialisation and activation, so the shown page keeps its Japanese
  // captions until it is activated again.
  expectCaptions(kLanguageJapanese);
  Reactivate();
  expectCaptions(kLanguageEnglish);
  EXPECT_EQ(shownImage(), image(132));

  // The main window changed the picture while the page is shown.
  statusImageId = 130;
  // ReloadStatusImage redraws from the callback immediately, without an activation.
  page->ReloadStatusImage();
  EXPECT_EQ(shownImage(), image(130));
  screenshot("connect_page_en.png");
}

}  // namespace
}  // namespace vireo::connect
