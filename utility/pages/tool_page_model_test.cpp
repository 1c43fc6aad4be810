// The Tool page's rules without a window: a fake page and main window over a
// settings store in memory.
#include "utility/pages/tool_page_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/language.h"
#include "common/settings.h"
#include "common/text_table.h"
#include "platform/linux/file_registry.h"
#include "platform/testing/memory_registry.h"
#include "platform/testing/test_temp_dir.h"

namespace vireo::pages {
namespace {

using platform::kRunKey;
using platform::RegValue;

// The Run value is expected to hold this path in double quotes.
constexpr char kProgram[] = "/opt/vireo/bin/VireoUtility";

// A store whose writes of the named values fail.
class FailingRegistry : public platform::MemoryRegistry {
 public:
  // Every attempted name is recorded, the failing ones too, so the order of attempts and the last
  // one can be checked.
  bool WriteValue(std::string_view key, std::string_view name, const RegValue& value) override {
    writes.emplace_back(name);
    if (failing.count(std::string(name))) return false;
    return MemoryRegistry::WriteValue(key, name, value);
  }
  std::set<std::string> failing;
  std::vector<std::string> writes;
};

class FakeControls : public ToolControls {
 public:
  // An id never set counts as unchecked.
  bool IsChecked(int id) const override {
    const auto it = checked.find(id);
    return it != checked.end() && it->second;
  }
  void SetChecked(int id, bool value) override { checked[id] = value; }
  void SetText(int id, const std::string& text) override { texts[id] = text; }
  void SetModified(bool value) override { modified = value; }
  // The user picks a radio button: its group partner goes off.
  void Pick(int on, int off) {
    // Both buttons are set by hand, since the fake does not group them.
    checked[on] = true;
    checked[off] = false;
  }

  std::map<int, bool> checked;
  std::map<int, std::string> texts;
  bool modified = false;
};

class FakeHost : public ToolSettingsHost {
 public:
  // Each call becomes one string, so the order and arguments of all host calls compare as a single
  // vector.
  void ShowStatusInLanguage(int language) override {
    calls.push_back("status " + std::to_string(language));
  }
  void SetTitleAndTip(const std::string& text) override { calls.push_back("title " + text); }
  void ClearLedSent() override { calls.push_back("led"); }
  void SetPageTitle(int tab, const std::string& title) override {
    calls.push_back("tab " + std::to_string(tab) + " " + title);
  }
  std::vector<std::string> calls;
};

class ToolPageModelTest : public ::testing::Test {
 protected:
  // The settings key exists, so LoadValues and StoreValues do not return early.
  ToolPageModelTest() { registry.CreateKey(kSettingsKey); }
  // The language is global; restoring Japanese keeps a test that switched to English from leaking
  // into the next.
  ~ToolPageModelTest() override { SetLanguage(kLanguageJapanese); }

  void Store(std::string_view name, uint32_t value) {
    registry.WriteValue(kSettingsKey, name, RegValue::Dword(value));
  }
  std::optional<RegValue> Stored(std::string_view name) {
    return registry.ReadValue(kSettingsKey, name);
  }
  std::optional<RegValue> RunValue() { return registry.ReadValue(kRunKey, kRunValueName); }

  FailingRegistry registry;
  // Starts from the ToolSettings defaults {1, 1, 0, 1}.
  ToolPageModel model{registry, kProgram};
  FakeControls controls;
  FakeHost host;
};

TEST_F(ToolPageModelTest, LoadStopsAtTheFirstValueThatCannotBeRead) {
  struct Case {
    const char* name;
    std::map<std::string, RegValue> values;
    ToolSettings expected;
  };
  const ToolSettings defaults;
  // In the byte case, 0x0102 loads as 2, and 0x100 and 0x0300 both load as 0. In the last case
  // AUTO_RUN is eleven characters, over the ten-byte limit, so only LANGUAGE loads.
  const Case cases[] = {
      {"all four",
       {{"LANGUAGE", RegValue::Dword(2)},
        {"AUTO_RUN", RegValue::Dword(0)},
        {"MIN_START", RegValue::Dword(1)},
        {"LED_ON", RegValue::Dword(0)}},
       {2, 0, 1, 0}},
      {"AUTO_RUN missing: the later ones are not read either",
       {{"LANGUAGE", RegValue::Dword(2)},
        {"MIN_START", RegValue::Dword(1)},
        {"LED_ON", RegValue::Dword(0)}},
       {2, defaults.autoRun, defaults.minStart, defaults.led}},
      {"the lowest byte counts",
       {{"LANGUAGE", RegValue::Dword(0x0102)},
        {"AUTO_RUN", RegValue::Dword(0x100)},
        {"MIN_START", {platform::RegType::Binary, std::string("\x01", 1)}},
        {"LED_ON", RegValue::Dword(0x0300)}},
       {2, 0, 1, 0}},
      {"a value longer than ten bytes cannot be read",
       {{"LANGUAGE", RegValue::Dword(2)}, {"AUTO_RUN", RegValue::String("01234567890")}},
       {2, defaults.autoRun, defaults.minStart, defaults.led}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a store of its own, so no values carry over.
    FailingRegistry store;
    store.CreateKey(kSettingsKey);
    for (const auto& [name, value] : c.values) store.WriteValue(kSettingsKey, name, value);
    ToolPageModel fresh(store, kProgram);
    fresh.LoadValues();
    EXPECT_EQ(fresh.settings(), c.expected);
  }

  // No settings key: nothing changes.
  platform::MemoryRegistry empty;
  ToolPageModel fresh(empty, kProgram);
  fresh.LoadValues();
  EXPECT_EQ(fresh.settings(), defaults);
}

TEST_F(ToolPageModelTest, StoreWritesInOrderAndTheRunEntryFollowsAutoRun) {
  // On: the quoted program path.
  model.StoreValues();
  // With the default settings, auto-run is on: the four values are written in order, then the Run
  // value.
  EXPECT_EQ(registry.writes, (std::vector<std::string>{"LANGUAGE", "AUTO_RUN", "MIN_START",
                                                       "LED_ON", std::string(kRunValueName)}));
  EXPECT_EQ(Stored("LANGUAGE"), RegValue::Dword(1));
  EXPECT_EQ(Stored("AUTO_RUN"), RegValue::Dword(1));
  EXPECT_EQ(Stored("MIN_START"), RegValue::Dword(0));
  EXPECT_EQ(Stored("LED_ON"), RegValue::Dword(1));
  EXPECT_EQ(RunValue(), RegValue::String("\"/opt/vireo/bin/VireoUtility\""));

  // Off: the Run value goes.
  controls.Pick(kJapaneseRadio, kEnglishRadio);
  controls.Pick(kAutoRunOff, kAutoRunOn);
  controls.Pick(kMinStartOn, kMinStartOff);
  controls.Pick(kLedOff, kLedOn);
  // The picked buttons become {1, 0, 1, 0}; the language stays Japanese.
  model.ReadRadioButtons(controls);
  model.StoreValues();
  EXPECT_EQ(Stored("AUTO_RUN"), RegValue::Dword(0));
  EXPECT_EQ(Stored("MIN_START"), RegValue::Dword(1));
  EXPECT_EQ(Stored("LED_ON"), RegValue::Dword(0));
  // Auto-run off deletes the Run value instead of writing it.
  EXPECT_FALSE(RunValue());
}

// On the desktop the Run value is the autostart entry the session starts
// programs from.
TEST_F(ToolPageModelTest, TheAutostartEntryComesAndGoesWithAutoRun) {
  platform::test_support::TempDir dir;
  // Going by the checks below, this store backs the Run value with an entry file in the temporary
  // autostart directory.
  platform::FileRegistry hive(dir / "registry.ini",
                              {dir / "autostart", std::string(kRunValueName),
                               std::string(kAutostartEntryFileName), std::string(kRunValueName)});
  ASSERT_TRUE(hive.CreateKey(kSettingsKey));
  // A path with a space, so the quoting shows in both the entry file and the Run value.
  ToolPageModel page(hive, "/opt/vireo dir/bin/VireoUtility");
  FakeControls buttons;
  // Puts the defaults on the buttons, auto-run on included, so the later Pick starts from a
  // consistent page.
  page.SetRadioButtons(buttons);

  page.StoreValues();
  std::ifstream entry(hive.AutostartFilePath());
  ASSERT_TRUE(entry) << "auto-run on writes the entry";
  std::stringstream text;
  text << entry.rdbuf();
  EXPECT_NE(text.str().find("/opt/vireo dir/bin/VireoUtility"), std::string::npos) << text.str();
  EXPECT_EQ(hive.ReadValue(kRunKey, kRunValueName),
            RegValue::String("\"/opt/vireo dir/bin/VireoUtility\""));

  buttons.Pick(kAutoRunOff, kAutoRunOn);
  page.ReadRadioButtons(buttons);
  page.StoreValues();
  // Deleting the Run value removes the file as well.
  EXPECT_FALSE(std::filesystem::exists(hive.AutostartFilePath()));
  EXPECT_FALSE(hive.ReadValue(kRunKey, kRunValueName));
  // The setting itself is stored as 0 alongside.
  EXPECT_EQ(hive.ReadValue(kSettingsKey, "AUTO_RUN"), RegValue::Dword(0));
}

TEST_F(ToolPageModelTest, AFailedWriteStopsTheLaterOnesAndLeavesTheRunEntryAlone) {
  // Each value fails in turn, each time with a fresh store.
  for (const char* failing : {"LANGUAGE", "AUTO_RUN", "MIN_START", "LED_ON"}) {
    SCOPED_TRACE(failing);
    FailingRegistry store;
    store.CreateKey(kSettingsKey);
    for (std::string_view name : kToolValueNames) {
      // 7 is not a default, so old values stand apart from the page's.
      store.WriteValue(kSettingsKey, name, RegValue::Dword(7));
    }
    store.WriteValue(kRunKey, kRunValueName, RegValue::String("\"/old/path\""));
    store.failing = {failing};
    // Only the StoreValues attempts below are recorded.
    store.writes.clear();

    ToolPageModel page(store, kProgram);  // auto-run on, so the Run value would be rewritten
    page.StoreValues();
    // The page's own values (the defaults) up to the failure, the old ones from there on.
    const uint32_t pageValues[] = {1, 1, 0, 1};
    bool reached = false;
    for (std::size_t i = 0; i < std::size(kToolValueNames); ++i) {
      // Once the failing name is reached, the flag stays set: with AUTO_RUN failing, LANGUAGE
      // holds 1 and the other three still hold 7.
      reached = reached || kToolValueNames[i] == failing;
      EXPECT_EQ(store.ReadValue(kSettingsKey, kToolValueNames[i]),
                RegValue::Dword(reached ? 7 : pageValues[i]))
          << kToolValueNames[i];
    }
    // The failing write is the last attempt, so the Run value is never tried.
    EXPECT_EQ(store.writes.back(), failing) << "nothing is written after the failure";
    EXPECT_EQ(store.ReadValue(kRunKey, kRunValueName), RegValue::String("\"/old/path\""));
  }
}

TEST_F(ToolPageModelTest, ClicksMarkThePageAndOnlySomeSetTheirValueAtOnce) {
  struct Case {
    int id;
    ToolSettings after;
    bool modified;
  };
  // Only the English radio changes a value here, to language 2; the Japanese radio keeps the
  // default 1. Every radio marks the page, while kNumberText is not a radio and marks nothing.
  const Case cases[] = {
      {kEnglishRadio, {2, 1, 0, 1}, true}, {kJapaneseRadio, {1, 1, 0, 1}, true},
      {kAutoRunOff, {1, 1, 0, 1}, true},   {kMinStartOn, {1, 1, 0, 1}, true},
      {kLedOff, {1, 1, 0, 1}, true},       {kNumberText, {1, 1, 0, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // A fresh model and fresh controls for each case, so no click carries over.
    ToolPageModel page(registry, kProgram);
    FakeControls fresh;
    page.OnClicked(c.id, fresh);
    EXPECT_EQ(page.settings(), c.after);
    EXPECT_EQ(fresh.modified, c.modified);
  }
  // Auto-run on sets its value even after it was read as off.
  Store("LANGUAGE", 1);
  Store("AUTO_RUN", 0);
  ToolPageModel page(registry, kProgram);
  // MIN_START is missing, so loading stops after AUTO_RUN with autoRun at 0.
  page.LoadValues();
  page.OnClicked(kAutoRunOn, controls);
  EXPECT_EQ(page.settings().autoRun, 1);
}

TEST_F(ToolPageModelTest, RadioButtonsShowOnlyOneMeaningOn) {
  // Only MIN_START holds exactly 1; LANGUAGE 3 and AUTO_RUN 2 both show as off, which for the
  // language means English.
  for (const auto& [name, value] :
       {std::pair{"LANGUAGE", 3u}, {"AUTO_RUN", 2u}, {"MIN_START", 1u}, {"LED_ON", 0u}}) {
    Store(name, value);
  }
  model.LoadValues();
  model.SetRadioButtons(controls);
  const std::map<int, bool> expected = {
      {kJapaneseRadio, false}, {kEnglishRadio, true}, {kAutoRunOn, false}, {kAutoRunOff, true},
      {kMinStartOn, true},     {kMinStartOff, false}, {kLedOn, false},     {kLedOff, true},
  };
  EXPECT_EQ(controls.checked, expected);
  model.ReadRadioButtons(controls);
  // Reading back normalises the stray values: language 3 becomes 2 and auto-run 2 becomes 0.
  EXPECT_EQ(model.settings(), (ToolSettings{2, 0, 1, 0}));
}

TEST_F(ToolPageModelTest, CaptionsFollowTheLanguageAndTheNumberShowsDashWithoutOne) {
  SetLanguage(kLanguageEnglish);
  // An empty number shows as the dash.
  model.SetCaptions(controls, "");
  EXPECT_EQ(controls.texts[kLanguageGroup], "Language Setting");
  EXPECT_EQ(controls.texts[kNumberLabel], "Dial Number:");
  EXPECT_EQ(controls.texts[kAutoRunGroup], "Utility Will Start Automatically With OS Starting");
  EXPECT_EQ(controls.texts[kMinStartOn], "ON");
  EXPECT_EQ(controls.texts[kLedOff], "OFF");
  EXPECT_EQ(controls.texts[kSheetCancel], "Cancel");
  EXPECT_EQ(controls.texts[kSheetApply], "Apply");
  EXPECT_EQ(controls.texts[kNumberText], "-");

  SetLanguage(kLanguageJapanese);
  model.SetCaptions(controls, "09012345678");
  EXPECT_EQ(controls.texts[kLanguageGroup], "言語設定");
  EXPECT_EQ(controls.texts[kJapaneseRadio], "日本語");
  EXPECT_EQ(controls.texts[kMinStartOff], "無効");
  EXPECT_EQ(controls.texts[kSheetApply], "適用");
  EXPECT_EQ(controls.texts[kNumberText], "09012345678");
  // Seventeen captions plus the number text, each under its own id.
  EXPECT_EQ(controls.texts.size(), std::size(kToolCaptions) + 1);

  EXPECT_EQ(PhoneNumberText("-"), "-");
  EXPECT_EQ(PhoneNumberText(""), "-");
}

TEST_F(ToolPageModelTest, ApplyStoresSwitchesTheLanguageAndRelabelsTheWindow) {
  model.LoadValues();
  model.SetRadioButtons(controls);
  // Each Pick followed by OnClicked stands for one user click: the buttons change and the page is
  // marked.
  controls.Pick(kEnglishRadio, kJapaneseRadio);
  model.OnClicked(kEnglishRadio, controls);
  controls.Pick(kLedOff, kLedOn);
  model.OnClicked(kLedOff, controls);
  ASSERT_TRUE(controls.modified);

  // Apply reads the buttons, so both the English language and LED off are stored.
  model.ApplyToolSettings(controls, host, "09012345678");
  EXPECT_EQ(Language(), kLanguageEnglish);
  EXPECT_FALSE(controls.modified);
  EXPECT_EQ(Stored("LANGUAGE"), RegValue::Dword(2));
  EXPECT_EQ(Stored("LED_ON"), RegValue::Dword(0));
  // Status, title and LED come first, then the six page titles in tab order.
  const std::vector<std::string> expected = {
      "status 2",         "title Vireo Utility", "led",
      "tab 0 Connection", "tab 1 Setting",       "tab 2 Connect History",
      "tab 3 Tool",       "tab 4 Help",          "tab 5 Software Update",
  };
  EXPECT_EQ(host.calls, expected);
  EXPECT_EQ(controls.texts[kLanguageGroup], "Language Setting");
  EXPECT_EQ(controls.texts[kNumberText], "09012345678");

  // And back to Japanese.
  host.calls.clear();
  // There is no OnClicked here; apply reads the Japanese pick from the buttons anyway.
  controls.Pick(kJapaneseRadio, kEnglishRadio);
  model.ApplyToolSettings(controls, host, "-");
  EXPECT_EQ(Language(), kLanguageJapanese);
  // The status image follows language 1, and the title is looked up after the switch.
  EXPECT_EQ(host.calls.front(), "status 1");
  EXPECT_EQ(host.calls[1], "title Vireo ユーティリティ");
  EXPECT_EQ(host.calls.back(), "tab 5 ケータイアップデート");
  EXPECT_EQ(controls.texts[kSheetOk], "OK");
  EXPECT_EQ(controls.texts[kSheetCancel], "キャンセル");
}

TEST_F(ToolPageModelTest, RevertBringsBackTheStoredValues) {
  Store("LANGUAGE", 1);
  Store("AUTO_RUN", 1);
  Store("MIN_START", 0);
  Store("LED_ON", 1);
  model.LoadValues();
  model.SetRadioButtons(controls);
  // These clicks are never applied: the English click sets language 2 in the model only.
  controls.Pick(kEnglishRadio, kJapaneseRadio);
  model.OnClicked(kEnglishRadio, controls);
  controls.Pick(kAutoRunOff, kAutoRunOn);
  model.OnClicked(kAutoRunOff, controls);

  // Reloading brings back {1, 1, 0, 1} from the store and rewrites all eight buttons.
  model.RevertToolSettings(controls);
  EXPECT_FALSE(controls.modified);
  EXPECT_EQ(model.settings(), (ToolSettings{1, 1, 0, 1}));
  EXPECT_TRUE(controls.IsChecked(kJapaneseRadio));
  EXPECT_FALSE(controls.IsChecked(kEnglishRadio));
  EXPECT_TRUE(controls.IsChecked(kAutoRunOn));
  EXPECT_FALSE(controls.IsChecked(kAutoRunOff));
  // Still Japanese: neither the clicks nor the revert touch the global language.
  EXPECT_EQ(Language(), kLanguageJapanese);
  // Nothing was stored, so AUTO_RUN still holds 1.
  EXPECT_EQ(Stored("AUTO_RUN"), RegValue::Dword(1));
}

}  // namespace
}  // namespace vireo::pages
