// The Setting page, the profile editor and the advanced dialog as window-free
// models over a real phonebook file.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/language.h"
#include "common/settings.h"
#include "common/text_table.h"
#include "platform/linux/dialup/phonebook_file.h"
#include "platform/testing/device_list.h"
#include "platform/testing/memory_registry.h"
#include "platform/testing/recording_message_box.h"
#include "platform/testing/test_temp_dir.h"
#include "platform/testing/virtual_message_loop.h"
#include "utility/profiles/advance_set_model.h"
#include "utility/profiles/profile_editor_model.h"
#include "utility/profiles/profile_list.h"
#include "utility/profiles/setting_page_model.h"

namespace vireo::profiles {
namespace {

using namespace platform::dialup;
using platform::test_support::TempDir;
using Names = std::vector<std::string>;

// What the user does in one opening of the profile editor.
using EditorScript = std::function<void(ProfileEditorModel&)>;

// The phonebook is a real file in a temporary directory, with an in-memory registry and a message
// box that records its calls. Whenever the page opens the editor, the callback builds a real
// ProfileEditorModel, opens it and runs the next queued script, so each page action that opens the
// editor uses up one script, in order.
class ProfilePagesTest : public ::testing::Test {
 protected:
  // The tests compare English texts. The settings key must exist because WriteDefaultProfileName
  // writes nothing without it. The device list gives the phonebook a single modem.
  ProfilePagesTest() {
    SetLanguage(kLanguageEnglish);
    registry.CreateKey(kSettingsKey);
    devices.devices = {{"modem", "Lumo Vireo Modem (vireomdm0)", "/dev/null"}};
  }

  // Reports a change, then presses OK with the given texts; the save must succeed so that the
  // dialog closes.
  static EditorScript SaveWithOk(ProfileFieldTexts fields) {
    return [fields](ProfileEditorModel& editor) {
      editor.OnFieldChanged();
      EXPECT_TRUE(editor.OnOk(fields));
    };
  }
  // Keeps the texts the editor loaded from the phonebook and changes only the name, so number and
  // credentials are saved again as they were.
  static EditorScript Rename(std::string name) {
    return [name](ProfileEditorModel& editor) {
      ProfileFieldTexts fields = editor.Fields();
      fields.name = name;
      editor.OnFieldChanged();
      EXPECT_TRUE(editor.OnOk(fields));
    };
  }

  // Each name is saved as a new profile on a fresh starting entry. ASSERT_EQ ends only this
  // helper, not the test that called it.
  void MakeProfiles(const Names& names) {
    for (const std::string& name : names) {
      ProfileRecord record;
      std::optional<RasEntry> entry = store.NewProfileEntry();
      std::string oldName;
      ASSERT_EQ(store.SaveProfile(0, record, *entry, true, oldName, {name, "*99#", "u", "p"}), 1);
    }
  }
  // Phonebook order, unsorted. "(failed)" keeps a failed enumeration apart from an empty list.
  Names Listed() { return store.EnumProfiles().value_or(Names{"(failed)"}); }
  // "(none)" survives when ReadDefaultProfileName leaves the name alone: no value, an empty one,
  // or one that is too long.
  std::string ConnectEntry() {
    std::string name = "(none)";
    store.ReadDefaultProfileName(name);
    return name;
  }
  std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const auto& call : boxes.calls) texts.push_back(call.text);
    return texts;
  }
  // Reads the entry from the phonebook directly, without going through the store; the name is
  // added to any failure message.
  RasEntry Stored(std::string_view name) {
    RasEntry entry;
    entry.dwSize = kRasEntrySize;
    uint32_t size = kRasEntrySize;
    EXPECT_EQ(book.GetEntryProperties("", name, &entry, &size), ERROR_SUCCESS) << name;
    return entry;
  }

  // Members are built in declaration order and the later ones hold references to the earlier ones:
  // book needs dir and devices, store needs book, registry and boxes, and page needs store.
  TempDir dir;
  DeviceList devices;
  FilePhonebook book{dir / "vireo", devices};
  platform::MemoryRegistry registry;
  RecordingMessageBox boxes;
  ProfileStore store{book, registry, boxes, book.Path()};
  // Consumed from the front. When it is empty, the editor closes untouched, which works as Cancel.
  std::vector<EditorScript> scripts;
  // The record the page handed to the editor each time, taken before any script runs.
  std::vector<ProfileRecord> opened;
  // The page opens the editor as the window would, and the next script acts.
  SettingPageModel page{store, boxes, [this](const ProfileRecord& record) {
                          // No advanced dialog is given, so OnAdvance does nothing here.
                          ProfileEditorModel editor(store, record, {});
                          editor.Open();
                          opened.push_back(record);
                          if (!scripts.empty()) {
                            EditorScript script = scripts.front();
                            scripts.erase(scripts.begin());
                            script(editor);
                          }
                          return editor.Record();
                        }};
};

// An empty phonebook: no items, and Edit and Delete are disabled until a profile exists.
TEST_F(ProfilePagesTest, FirstProfileBecomesTheDefaultAndLaterOnesDoNot) {
  page.OnShown();
  EXPECT_TRUE(page.Items().empty());
  EXPECT_FALSE(page.EditEnabled());
  EXPECT_FALSE(page.DeleteEnabled());

  // The first saved profile becomes the default both on the page and in the registry.
  scripts = {SaveWithOk({"Work", "*99#", "me", "pw"})};
  page.OnNew();
  EXPECT_EQ(page.DefaultName(), "Work");
  EXPECT_EQ(ConnectEntry(), "Work");
  EXPECT_EQ(page.Items(), Names{"Work"});
  EXPECT_EQ(page.ListText(), "Work");
  EXPECT_TRUE(page.EditEnabled() && page.DeleteEnabled());

  // A second profile leaves the default alone. Listed shows creation order, and no box appears.
  scripts = {SaveWithOk({"Alpha", "1", "", ""})};
  page.OnNew();
  EXPECT_EQ(opened.back(), ProfileRecord{}) << "New starts from a reset record";
  EXPECT_EQ(page.DefaultName(), "Work");
  EXPECT_EQ(ConnectEntry(), "Work");
  EXPECT_EQ(page.ListText(), "Work");
  EXPECT_EQ(Listed(), (Names{"Work", "Alpha"}));
  EXPECT_TRUE(boxes.calls.empty());
}

// The script only types and never presses OK, so the editor hands back its record unsaved.
TEST_F(ProfilePagesTest, CancellingANewProfileChangesNothing) {
  MakeProfiles({"Work"});
  page.OnShown();
  const Names items = page.Items();
  scripts = {[](ProfileEditorModel& editor) { editor.OnFieldChanged(); }};  // typed, then Cancel
  page.OnNew();
  EXPECT_EQ(page.Items(), items);
  EXPECT_EQ(page.ListText(), "Work");
  EXPECT_EQ(Listed(), Names{"Work"});
  EXPECT_EQ(ConnectEntry(), "Work");
}

// The names mix the carrier's name, both letter cases, a character above U+E000 and one beyond the
// Basic Multilingual Plane.
TEST_F(ProfilePagesTest, OpenedListPutsTheCarrierFirstThenCodeUnitOrder) {
  MakeProfiles({"b", "Lumo.NET", "a", "B", "Z", "\xEF\xBD\x81" /* U+FF41 */,
                "\xF0\x9F\x98\x80" /* U+1F600 */});
  registry.WriteValue(kSettingsKey, kConnectEntryValue, platform::RegValue::String("a"));
  // On showing, the list holds only the remembered default; the drop-down fills it in order.
  page.OnShown();
  EXPECT_EQ(page.Items(), Names{"a"});
  page.OnDropDown();
  // "B" (0x42) < "Z" (0x5A) < "a" (0x61) < "b", and U+1F600 sorts by its high surrogate 0xD83D,
  // which is before U+FF41.
  EXPECT_EQ(page.Items(),
            (Names{"Lumo.NET", "B", "Z", "a", "b", "\xF0\x9F\x98\x80", "\xEF\xBD\x81"}));
  EXPECT_EQ(page.ListText(), "a");

  // A selection change takes the item; with one item or none chosen, the first.
  page.OnSelChange(4);
  // Index 4 of the sorted list is "b", and OnDefault stores it.
  EXPECT_EQ(page.CurrentName(), "b");
  page.OnDefault();
  EXPECT_EQ(ConnectEntry(), "b");
  page.OnSelChange(-1);
  EXPECT_EQ(page.CurrentName(), "Lumo.NET");

  // The shown profile went away outside the program: the top of the list
  // becomes the default as the list opens.
  page.OnSelChange(3);
  ASSERT_EQ(book.DeleteEntry("", "a"), ERROR_SUCCESS);
  page.OnDropDown();
  EXPECT_EQ(page.ListText(), "Lumo.NET");
  EXPECT_EQ(ConnectEntry(), "Lumo.NET");
}

// The two names differ only in case. "Work" sorts first, yet the remembered "work" must be the one
// shown.
TEST_F(ProfilePagesTest, DefaultSelectionPrefersTheExactNameOverOneDifferingInCase) {
  MakeProfiles({"work", "Work"});
  registry.WriteValue(kSettingsKey, kConnectEntryValue, platform::RegValue::String("work"));
  page.OnShown();
  page.OnDropDown();
  ASSERT_EQ(page.Items(), (Names{"Work", "work"}));
  page.OnDefault();
  EXPECT_EQ(page.ListText(), "work") << "Edit and Delete act on the selected one";
}

// The page marks the opened record as the default. After the rename, both the registry and the
// page follow the new name.
TEST_F(ProfilePagesTest, RenamingTheDefaultKeepsItTheDefault) {
  MakeProfiles({"Lumo.NET", "Work"});
  registry.WriteValue(kSettingsKey, kConnectEntryValue, platform::RegValue::String("Work"));
  page.OnShown();
  scripts = {Rename("Office")};
  page.OnEdit();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].name, "Work");
  EXPECT_EQ(opened[0].isDefault, 1);
  EXPECT_EQ(Listed(), (Names{"Lumo.NET", "Office"}));
  EXPECT_EQ(page.DefaultName(), "Office");
  EXPECT_EQ(ConnectEntry(), "Office");
  EXPECT_EQ(page.Items(), Names{"Office"});
  EXPECT_EQ(page.ListText(), "Office");

  // Renaming another profile leaves the default alone and lists the new name.
  page.OnDropDown();
  page.OnSelChange(0);
  scripts = {Rename("Carrier")};
  page.OnEdit();
  EXPECT_EQ(opened[1].isDefault, 0);
  EXPECT_EQ(ConnectEntry(), "Office");
  EXPECT_EQ(page.Items(), (Names{"Carrier", "Office"}));
  EXPECT_EQ(page.ListText(), "Office");
}

// The first delete is answered No and nothing is removed; the later ones go ahead.
TEST_F(ProfilePagesTest, DeletingAsksFirstAndTheDefaultFallsBackToTheCarrier) {
  MakeProfiles({"Alpha", "Lumo.NET", "Work"});
  registry.WriteValue(kSettingsKey, kConnectEntryValue, platform::RegValue::String("Work"));
  page.OnShown();

  boxes.answers = {IDNO};
  page.OnDelete();
  ASSERT_EQ(boxes.calls.size(), 1u);
  EXPECT_EQ(boxes.calls[0].text, "Do you delete it?");
  EXPECT_EQ(boxes.calls[0].style, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(boxes.calls[0].caption, LookupText(0));
  EXPECT_EQ(Listed().size(), 3u);

  // The default "Work" is deleted and ResolveDefaultProfile falls back to the carrier's profile.
  page.OnDelete();  // Yes
  EXPECT_EQ(Listed(), (Names{"Alpha", "Lumo.NET"}));
  EXPECT_EQ(page.DefaultName(), "Lumo.NET");
  EXPECT_EQ(ConnectEntry(), "Lumo.NET");
  EXPECT_EQ(page.Items(), Names{"Lumo.NET"});

  // The carrier's profile is now deleted, and the default becomes the first listed.
  page.OnDelete();
  EXPECT_EQ(ConnectEntry(), "Alpha") << "no carrier profile: the first listed";
  page.OnDelete();
  EXPECT_TRUE(page.Items().empty());
  EXPECT_FALSE(page.EditEnabled() || page.DeleteEnabled());
  EXPECT_EQ(ConnectEntry(), "(none)") << "an empty name is stored and reads as none";

  // With no profile left, Delete and Edit both report the read failure and never open the editor.
  boxes.calls.clear();
  page.OnDelete();
  page.OnEdit();
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Profile information acquisition failure.",
                                                  "Profile information acquisition failure."}));
  EXPECT_TRUE(opened.empty());
}

// The profile is removed behind the page, so the confirmed deletion fails and the shown name
// stays. The phonebook file is then made unreadable, so listing fails and leaves the list empty.
TEST_F(ProfilePagesTest, FailedDeletionAndListingAreReported) {
  MakeProfiles({"Work"});
  page.OnShown();
  ASSERT_EQ(book.DeleteEntry("", "Work"), ERROR_SUCCESS);  // gone behind the page's back
  page.OnDelete();
  EXPECT_EQ(BoxTexts(),
            (std::vector<std::string>{"Do you delete it?", "Profile deletion failure."}));
  EXPECT_EQ(page.ListText(), "Work");

  boxes.calls.clear();
  platform::test_support::WriteFile(book.Path(), "[broken");
  page.OnDropDown();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Profile information acquisition failure."});
  EXPECT_TRUE(page.Items().empty());
}

// --- The profile editor

TEST_F(ProfilePagesTest, ApplyThenRenameSavesOneEntryAndOkAfterApplyDoesNotSaveAgain) {
  // An empty record opens as a new profile, with Apply disabled until a field changes.
  ProfileEditorModel editor(store, {}, {});
  editor.Open();
  EXPECT_TRUE(editor.IsNew());
  EXPECT_FALSE(editor.ApplyEnabled());
  editor.OnFieldChanged();
  EXPECT_TRUE(editor.ApplyEnabled());
  // The first Apply creates the entry; OldName becomes the saved name, so the second Apply renames
  // it rather than adding a second entry.
  ASSERT_TRUE(editor.OnApply({"First", "*99#", "me", "pw"}));
  EXPECT_FALSE(editor.IsNew());
  EXPECT_FALSE(editor.ApplyEnabled());
  EXPECT_EQ(editor.OldName(), "First");

  editor.OnFieldChanged();
  ASSERT_TRUE(editor.OnApply({"Second", "*99#", "me", "pw"}));
  EXPECT_EQ(Listed(), Names{"Second"});
  EXPECT_EQ(editor.Record().name, "Second");

  // The entry vanishes; OK right after a successful Apply closes unsaved.
  ASSERT_EQ(book.DeleteEntry("", "Second"), ERROR_SUCCESS);
  // Nothing has changed since the last Apply, so OK closes at once without saving; the vanished
  // entry is neither noticed nor written back.
  EXPECT_TRUE(editor.OnOk({"Second", "*99#", "me", "pw"}));
  EXPECT_TRUE(boxes.calls.empty());
  EXPECT_TRUE(Listed().empty());
}

// Each case fails either at the empty-name check, at the phonebook's name checks or at the number
// check. Only the number case leaves the focus away from the name, and every failure keeps Apply
// enabled.
TEST_F(ProfilePagesTest, RefusedSavesShowText92KeepTheDialogOpenAndSayWhereTheFocusGoes) {
  MakeProfiles({"Home", "Work"});
  struct Case {
    const char* opened;  // "" = a new profile
    ProfileFieldTexts fields;
    bool focusName;
  };
  const Case cases[] = {
      {"Work", {"Home", "1", "", ""}, true},  // renamed onto a taken name
      {"Work", {"", "1", "", ""}, true},
      {"", {"Home", "1", "", ""}, true},  // a new profile with a taken name
      {"", {"bad\nname", "1", "", ""}, true},
      {"", {std::string(257, 'n'), "1", "", ""}, true},
      {"Work", {"Work", "12\r34", "", ""}, false},  // a control character in the number
  };
  for (const Case& c : cases) {
    boxes.calls.clear();
    ProfileRecord record;
    record.name = c.opened;
    ProfileEditorModel editor(store, record, {});
    editor.Open();
    editor.OnFieldChanged();
    EXPECT_FALSE(editor.OnOk(c.fields)) << c.fields.name;
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Profile setting failure."}) << c.fields.name;
    EXPECT_EQ(editor.FocusNameField(), c.focusName) << c.fields.name;
    EXPECT_TRUE(editor.ApplyEnabled());
  }
  // The refused saves changed nothing: neither profile was renamed, and Work's number is still the
  // one written by MakeProfiles.
  EXPECT_EQ(Listed(), (Names{"Home", "Work"}));
  EXPECT_EQ(Stored("Work").szLocalPhoneNumber, "*99#");
}

// "Gone" is not in the phonebook. The name is kept, but the credentials the record arrived with
// are cleared instead of being shown.
TEST_F(ProfilePagesTest, AnUnreadableProfileShowsNoLeftoverCredentials) {
  ProfileRecord leftover;
  leftover.name = "Gone";
  leftover.userName = "someone-else";
  leftover.password = "their-password";
  ProfileEditorModel editor(store, leftover, {});
  editor.Open();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Profile information acquisition failure."});
  const ProfileFieldTexts fields = editor.Fields();
  EXPECT_EQ(fields.name, "Gone");
  EXPECT_EQ(fields.userName, "");
  EXPECT_EQ(fields.password, "");
}

// SaveProfile always sets PAP and sets CHAP only for authChap 1, so the mask of both bits must
// equal set. Manual DNS turns on the name-server bit and writes the preferred server.
TEST_F(ProfilePagesTest, AdvanceOkHandsItsRecordToTheEditorAndTheSaveWritesTheAuthBits) {
  struct Case {
    int authChap;
    uint32_t set, cleared;
  };
  for (const Case& c : {Case{0, RASEO_RequirePAP, RASEO_RequireCHAP},
                        Case{1, RASEO_RequirePAP | RASEO_RequireCHAP, 0}}) {
    std::optional<ProfileRecord> answer;
    ProfileEditorModel editor(store, {}, [&](const ProfileRecord& record) {
      ProfileRecord changed = record;
      changed.authChap = c.authChap;
      changed.dnsManual = 1;
      changed.dnsPrimary = {192, 0, 2, 53};
      // The record handed back is also kept in answer.
      return answer = changed;
    });
    editor.Open();
    editor.OnAdvance();
    EXPECT_TRUE(editor.ApplyEnabled());
    EXPECT_FALSE(editor.Applied());
    const std::string name = "Auth" + std::to_string(c.authChap);
    ASSERT_TRUE(editor.OnOk({name, "1", "", ""}));
    const RasEntry entry = Stored(name);
    EXPECT_EQ(entry.dwfOptions & (c.set | c.cleared), c.set) << name;
    EXPECT_TRUE(entry.dwfOptions & RASEO_SpecificNameServers);
    EXPECT_EQ(entry.ipaddrDns, (RasIpAddr{192, 0, 2, 53}));
  }

  // Cancel in the advanced dialog leaves the editor as it was.
  ProfileEditorModel editor(store, {}, [](const ProfileRecord&) { return std::nullopt; });
  editor.Open();
  editor.OnAdvance();
  EXPECT_FALSE(editor.ApplyEnabled());
}

// --- The advanced dialog

class AdvanceSetTest : public ::testing::Test {
 protected:
  // The dialog's window as far as its timer goes.
  struct Window : platform::MessageWindow {
    using MessageWindow::MessageWindow;
    // Set by Open once the model exists, so timer ticks reach the model together with what the
    // controls hold at that moment.
    std::function<void(unsigned)> onTimer;
    std::intptr_t OnMessage(platform::Message& m) override {
      if (m.id == platform::WM_TIMER && onTimer) onTimer(static_cast<unsigned>(m.wParam));
      return 0;
    }
  };

  // The controls start as the model's view shows them; tests change them directly to stand for
  // what the user typed.
  std::unique_ptr<AdvanceSetModel> Open(const ProfileRecord& record) {
    auto model = std::make_unique<AdvanceSetModel>(loop, window.handle(), record);
    model->Open();
    controls = model->View().controls;
    window.onTimer = [this, m = model.get()](unsigned id) { m->OnTimer(id, controls); };
    return model;
  }

  // Virtual time passes only through loop.Advance, so timers fire exactly where the tests say.
  platform::VirtualMessageLoop loop;
  Window window{loop};
  AdvanceControls controls;  // what the controls hold
};

TEST_F(AdvanceSetTest, OpeningShowsTheRecordAndEnablesOnlyManualFields) {
  ProfileRecord record;
  record.ipManual = 1;
  record.ipAddress = {10, 1, 2, 3};
  record.authChap = 0;
  record.winsManual = 1;
  record.winsPrimary = {10, 0, 0, 1};
  record.dnsPrimary = {9, 9, 9, 9};  // not shown: DNS is automatic
  auto model = Open(record);
  const AdvanceView& view = model->View();
  EXPECT_TRUE(view.controls.ipManual);
  EXPECT_FALSE(view.controls.chap);
  EXPECT_FALSE(view.controls.dnsManual);
  EXPECT_EQ(view.controls.addresses, (Addresses{0x0A010203, 0, 0, 0x0A000001, 0}));
  EXPECT_EQ(view.fieldEnabled, (std::array<bool, 5>{true, false, false, true, true}));
  EXPECT_FALSE(view.applyEnabled);
  EXPECT_TRUE(loop.IsTimerRunning(window.handle(), 5));

  // Choosing manual DNS enables both DNS fields and counts as a change.
  controls.dnsManual = true;
  model->OnRadio(AdvanceSetModel::kDnsManual, controls);
  EXPECT_TRUE(model->View().fieldEnabled[kDnsPrimaryField]);
  EXPECT_TRUE(model->View().fieldEnabled[kDnsSecondaryField]);
  EXPECT_TRUE(model->View().applyEnabled);
}

// The address changes without any change notice. Timer 5 first fires at 500 ms, notices it and
// enables Apply.
TEST_F(AdvanceSetTest, TimerFiveNoticesAnAddressChangeWithinHalfASecond) {
  auto model = Open({});
  controls.addresses[kDnsSecondaryField] = 0x01020304;  // changed without a notice
  loop.Advance(499);
  EXPECT_FALSE(model->View().applyEnabled);
  loop.Advance(1);
  EXPECT_TRUE(model->View().applyEnabled);

  // After the first Apply the timer has stopped, so a later change counts only when it is reported
  // through OnFieldChanged.
  model->OnApply(controls);
  EXPECT_FALSE(model->View().applyEnabled);
  EXPECT_FALSE(loop.IsTimerRunning(window.handle(), 5)) << "the first save stops it";
  controls.addresses[kIpField] = 0x0A000001;
  loop.Advance(1000);
  EXPECT_FALSE(model->View().applyEnabled);
  model->OnFieldChanged(controls);
  EXPECT_TRUE(model->View().applyEnabled);
}

TEST_F(AdvanceSetTest, CancelAfterApplyHandsBackTheAppliedValues) {
  auto model = Open({});
  // Without any Apply, Cancel answers IDCANCEL.
  EXPECT_EQ(model->OnCancel(), IDCANCEL);
  EXPECT_FALSE(loop.IsTimerRunning(window.handle(), 5));

  model = Open({});
  controls.chap = false;
  model->OnRadio(AdvanceSetModel::kPap, controls);
  model->OnApply(controls);
  controls.ipManual = true;  // after Apply, then Cancel: not taken
  // After an Apply, Cancel answers IDOK and hands back the applied values, not the later change to
  // ipManual.
  EXPECT_EQ(model->OnCancel(), IDOK);
  EXPECT_EQ(model->Record().authChap, 0);
  EXPECT_EQ(model->Record().ipManual, 0);
}

TEST_F(AdvanceSetTest, SaveRules) {
  struct Case {
    const char* what;
    AdvanceControls controls;
    int ipManual, dnsManual, winsManual;
    Ipv4Octets ip, dns1, dns2, wins1, wins2;
  };
  const Case cases[] = {
      {"manual DNS without a preferred server is automatic",
       {false, true, true, false, {0, 0, 0x01020304, 0, 0}},
       0,
       0,
       0,
       {},
       {},
       {},
       {},
       {}},
      {"manual DNS",
       {false, true, true, false, {0, 0x01020304, 0x05060708, 0, 0}},
       0,
       1,
       0,
       {},
       {1, 2, 3, 4},
       {5, 6, 7, 8},
       {},
       {}},
      {"automatic DNS drops typed servers",
       {false, true, false, false, {0, 0x01020304, 0x05060708, 0, 0}},
       0,
       0,
       0,
       {},
       {},
       {},
       {},
       {}},
      {"manual WINS without a preferred server is automatic",
       {false, true, false, true, {0, 0, 0, 0, 0x0A000002}},
       0,
       0,
       0,
       {},
       {},
       {},
       {},
       {}},
      {"manual WINS",
       {false, true, false, true, {0, 0, 0, 0x0A000001, 0}},
       0,
       0,
       1,
       {},
       {},
       {},
       {10, 0, 0, 1},
       {}},
      {"manual IP 0.0.0.0 stays manual",
       {true, true, false, false, {}},
       1,
       0,
       0,
       {},
       {},
       {},
       {},
       {}},
      {"manual IP",
       {true, true, false, false, {0xC0A80005, 0, 0, 0, 0}},
       1,
       0,
       0,
       {192, 168, 0, 5},
       {},
       {},
       {},
       {}},
  };
  for (const Case& c : cases) {
    ProfileRecord dirty;
    dirty.dnsPrimary = dirty.dnsSecondary = dirty.winsSecondary = {7, 7, 7, 7};
    auto model = Open(dirty);
    model->OnOk(c.controls);
    const ProfileRecord& r = model->Record();
    EXPECT_EQ(r.ipManual, c.ipManual) << c.what;
    EXPECT_EQ(r.dnsManual, c.dnsManual) << c.what;
    EXPECT_EQ(r.winsManual, c.winsManual) << c.what;
    EXPECT_EQ(r.ipAddress, c.ip) << c.what;
    EXPECT_EQ(r.dnsPrimary, c.dns1) << c.what;
    EXPECT_EQ(r.dnsSecondary, c.dns2) << c.what;
    EXPECT_EQ(r.winsPrimary, c.wins1) << c.what;
    EXPECT_EQ(r.winsSecondary, c.wins2) << c.what;
  }
}

}  // namespace
}  // namespace vireo::profiles
