// The Tool and Help pages as windows, in a bare property sheet (offscreen,
// virtual time): what the user and a screen reader meet, and where the
// controls go.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <string>

#include "common/language.h"
#include "common/settings.h"
#include "common/text_table.h"
#include "platform/qt/property_sheet.h"
#include "platform/qt/testing/qt_test_support.h"
#include "platform/testing/memory_registry.h"
#include "platform/testing/recording_url_opener.h"
#include "platform/testing/virtual_message_loop.h"
#include "utility/pages/help_page_model.h"
#include "utility/pages/tool_page_model.h"
#include "utility/pages/window/help_page.h"
#include "utility/pages/window/tool_page.h"

namespace vireo::pages {
namespace {

using platform::RegValue;

// Registering this at static initialisation gives every test a Qt application; the variable itself
// is never read.
[[maybe_unused]] ::testing::Environment* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(new ui::test_support::QtApplicationEnvironment());

// A first page that, like the Connect page, acts through its own buttons.
class OwnButtonsPage : public ui::PropertyPage {
 public:
  using PropertyPage::PropertyPage;

 protected:
  // Hides the sheet buttons on entry, as the Help page does, so the tests can check that the Tool
  // page shows them again.
  void OnSetActive() override {
    for (int id : {ui::kSheetOk, ui::kSheetCancel, ui::kSheetApply}) SheetControl(id)->hide();
  }
  void OnKillActive() override {
    for (int id : {ui::kSheetOk, ui::kSheetCancel, ui::kSheetApply}) SheetControl(id)->show();
  }
};

class PagesWindowTest : public ::testing::Test {
 protected:
  // The language is global, so each test starts from English here.
  PagesWindowTest() {
    SetLanguage(kLanguageEnglish);
    registry.CreateKey(kSettingsKey);
    for (const auto& [name, value] :
         {std::pair{"LANGUAGE", 2u}, {"AUTO_RUN", 0u}, {"MIN_START", 1u}, {"LED_ON", 1u}}) {
      registry.WriteValue(kSettingsKey, name, RegValue::Dword(value));
    }
    // Page indices follow insertion order: 0 is this page, 1 is Tool and 2 is Help.
    sheet.AddPage(new OwnButtonsPage(loop), "first");
    tool = new CQUILL_View_Tool(loop,
                                {registry, "/usr/bin/VireoUtility", [this] { return number; }, {}});
    sheet.AddPage(tool, "Tool");
    // No status-image callback is given, so the Help page shows an empty picture.
    help = new CQUILL_View_Help(loop, {&urls, {}});
    sheet.AddPage(help, "Help");
    sheet.resize(587, 546);
    sheet.ShowWindow();
  }
  // This leaves Japanese selected after each test; the next test's constructor sets English again.
  ~PagesWindowTest() override { SetLanguage(kLanguageJapanese); }

  bool SheetButtonsShown() {
    return sheet.IsControlShown(ui::kSheetOk) && sheet.IsControlShown(ui::kSheetCancel) &&
           sheet.IsControlShown(ui::kSheetApply);
  }
  QAccessibleInterface* Accessible(ui::PropertyPage& page, int id) {
    // The result is null when the control has no accessible interface, which is why one test
    // asserts it is not null before use.
    return QAccessible::queryAccessibleInterface(page.Control(id));
  }

  platform::VirtualMessageLoop loop;
  platform::MemoryRegistry registry;
  platform::RecordingUrlOpener urls;
  std::string number = "09012345678";
  ui::PropertySheet sheet{loop};
  CQUILL_View_Tool* tool = nullptr;
  CQUILL_View_Help* help = nullptr;
};

TEST_F(PagesWindowTest, ToolPageShowsTheStoredChoicesAndClicksEnableApply) {
  // Coming from page 0, which hid the sheet buttons, the Tool page must show them again.
  sheet.SetActivePage(1);
  EXPECT_TRUE(SheetButtonsShown());
  EXPECT_TRUE(tool->IsChecked(kEnglishRadio));
  EXPECT_TRUE(tool->IsChecked(kAutoRunOff));
  EXPECT_TRUE(tool->IsChecked(kMinStartOn));
  EXPECT_TRUE(tool->IsChecked(kLedOn));
  EXPECT_EQ(tool->ControlText(kNumberText), "09012345678");
  EXPECT_EQ(sheet.ControlText(ui::kSheetApply), "Apply");
  EXPECT_FALSE(sheet.IsControlEnabled(ui::kSheetApply));

  // A radio button takes clicks on its mark and caption.
  QTest::mouseClick(tool->Control(kLedOff), Qt::LeftButton, {}, QPoint(6, 10));
  EXPECT_TRUE(tool->IsChecked(kLedOff));
  EXPECT_FALSE(tool->IsChecked(kLedOn)) << "each pair is one choice";
  EXPECT_TRUE(tool->IsModified());
  EXPECT_TRUE(sheet.IsControlEnabled(ui::kSheetApply));

  // The keyboard moves within a pair as well.
  sheet.activateWindow();
  // Key events reach the focused widget only once the window is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet, 2000));
  tool->Control(kJapaneseRadio)->setFocus();
  // Right arrow from Japanese moves focus to English because MakeRadioGroup joined the pair.
  QTest::keyClick(tool->Control(kJapaneseRadio), Qt::Key_Right);
  EXPECT_TRUE(tool->Control(kEnglishRadio)->hasFocus());

  // Revert restores the loaded values and clears the modified state, so Apply is disabled again.
  tool->RevertToolSettings();
  EXPECT_TRUE(tool->IsChecked(kLedOn));
  EXPECT_FALSE(sheet.IsControlEnabled(ui::kSheetApply));
}

TEST_F(PagesWindowTest, ScreenReadersTellTheToolPagesControlsApart) {
  sheet.SetActivePage(1);
  // Radio buttons speak their caption, with their group as description.
  QAccessibleInterface* ledOff = Accessible(*tool, kLedOff);
  ASSERT_NE(ledOff, nullptr);
  EXPECT_EQ(ledOff->text(QAccessible::Name), "OFF");
  EXPECT_EQ(ledOff->text(QAccessible::Description), "LED Display ON/OFF");
  EXPECT_EQ(Accessible(*tool, kMinStartOn)->text(QAccessible::Description),
            "Utility Is Started By Minimization");
  EXPECT_EQ(Accessible(*tool, kAutoRunGroup)->text(QAccessible::Name),
            "Utility Will Start Automatically With OS Starting");
  // The phone number is read with its label, and is its label's buddy.
  EXPECT_EQ(Accessible(*tool, kNumberText)->text(QAccessible::Name), "Dial Number: 09012345678");
  EXPECT_EQ(tool->ControlAs<QLabel>(kNumberLabel)->buddy(), tool->Control(kNumberText));
  EXPECT_NE(tool->Control(kNumberText)->focusPolicy(), Qt::NoFocus);

  // No number: "-", for the eye and the ear.
  number = "";
  // The caption is not refreshed automatically when `number` changes; SetCaptions reads it again
  // through the callback.
  tool->SetCaptions();
  EXPECT_EQ(tool->ControlText(kNumberText), "-");
  EXPECT_EQ(Accessible(*tool, kNumberText)->text(QAccessible::Name), "Dial Number: -");
}

TEST_F(PagesWindowTest, ToolPageLaysOutItsGroupsAndTheSheetButtons) {
  sheet.SetActivePage(1);
  const int w = tool->width();
  const int h = tool->height();
  EXPECT_EQ(tool->Control(kLanguageGroup)->geometry(), QRect(10, 10, w - 20, 60));
  EXPECT_EQ(tool->Control(kNumberText)->geometry(), QRect(w - 120, 110, 100, 20));
  EXPECT_EQ(tool->Control(kLedGroup)->geometry(), QRect(10, 290, w - 20, 60));
  // While the Tool page is shown, it places the sheet's buttons relative to its own size; OK and
  // Apply are 190 pixels apart.
  EXPECT_EQ(sheet.Control(ui::kSheetOk)->geometry(), QRect(w - 265, h + 35, 90, 20));
  EXPECT_EQ(sheet.Control(ui::kSheetApply)->geometry(), QRect(w - 75, h + 35, 90, 20));

  // A resize while another page is shown leaves the sheet's buttons to it.
  sheet.SetActivePage(0);
  sheet.resize(700, 600);
  EXPECT_EQ(tool->Control(kLanguageGroup)->width(), tool->width() - 20);
  // With page 0 shown, the sheet places Apply by its own rule: x = 700 - 7 - 90 = 603, y = 600 -
  // 25 = 575.
  EXPECT_EQ(sheet.Control(ui::kSheetApply)->geometry(), QRect(700 - 7 - 90, 600 - 25, 90, 20));
}

TEST_F(PagesWindowTest, HelpPageHidesTheSheetButtonsAndOpensTheFaqPage) {
  sheet.SetActivePage(2);
  EXPECT_FALSE(sheet.IsControlShown(ui::kSheetOk));
  EXPECT_FALSE(sheet.IsControlShown(ui::kSheetCancel));
  EXPECT_FALSE(sheet.IsControlShown(ui::kSheetApply));
  EXPECT_EQ(help->ControlText(kVersionText), "Ver 1.2.9");
  EXPECT_EQ(help->ControlText(kFaqButton), "Connection");
  EXPECT_EQ(Accessible(*help, kFaqButton)->text(QAccessible::Name), "Connection");
  // The description is the FAQ label's caption, which SetCaptions copies in.
  EXPECT_EQ(Accessible(*help, kFaqButton)->text(QAccessible::Description), "Link To Vireo FAQ:");
  EXPECT_EQ(Accessible(*help, kVersionText)->text(QAccessible::Name),
            "Version Information: Ver 1.2.9");

  const int w = help->width();
  EXPECT_EQ(help->Control(kAboutGroup)->geometry(), QRect(10, 10, w - 20, 90));
  EXPECT_EQ(help->Control(kFaqButton)->geometry(), QRect(w - 100, 35, 80, 20));
  EXPECT_EQ(help->Control(kVersionText)->geometry(), QRect(w - 100, 65, 80, 20));

  QTest::mouseClick(help->Control(kFaqButton), Qt::LeftButton);
  // The recording opener keeps every address it is asked to open, so exactly one click gives
  // exactly one entry.
  EXPECT_EQ(urls.opened, std::vector<std::string>{std::string(kFaqAddress)});

  // Another language shows when the page is next shown.
  sheet.SetActivePage(1);
  // The Help page's OnKillActive has shown the buttons again.
  EXPECT_TRUE(SheetButtonsShown());
  SetLanguage(kLanguageJapanese);
  // The Help page is hidden, so its captions keep the English text until it is activated again.
  EXPECT_EQ(help->ControlText(kAboutGroup), "About Vireo");
  sheet.SetActivePage(2);
  // Activation calls SetCaptions, which picks up the new language.
  EXPECT_EQ(help->ControlText(kAboutGroup), "本製品の情報");
  EXPECT_EQ(help->ControlText(kFaqButton), "接続");
  // The version text is the same in both languages.
  EXPECT_EQ(help->ControlText(kVersionText), "Ver 1.2.9");
}

}  // namespace
}  // namespace vireo::pages
