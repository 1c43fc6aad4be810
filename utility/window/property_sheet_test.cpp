/*
 * Drives PropertySheet and PropertyPage through a virtual message loop with two kinds of page. One
 * hides the sheet's OK, Cancel and Apply while it is active, as the Connect page does; the other
 * keeps them and places them with kToolPageLayout. Every page and sheet hook appends to one shared
 * Log, so the tests check the order of initialising, activating and ending. TestSheet's consume
 * flags choose whether its OK, Cancel and Apply handlers stop the default handling. Other tests
 * cover resizing, Apply's enabling, keys, show and minimise states, timers, status-picture
 * repainting and screenshots.
 */
#include "platform/qt/property_sheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "common/language.h"
#include "common/message_box.h"
#include "common/text_table.h"
#include "platform/qt/controls.h"
#include "platform/qt/testing/qt_test_support.h"
#include "platform/testing/virtual_message_loop.h"
#include "utility/window/page_layouts.h"

namespace vireo::ui {
namespace {

using vireo::IDCANCEL;
using vireo::IDOK;

using Log = std::vector<std::string>;

// A page with the connection controls, laid out as the Connect page is.
class ConnectLikePage : public PropertyPage {
 public:
  ConnectLikePage(platform::MessageLoop& loop, std::string name, Log& log)
      : PropertyPage(loop), name_(std::move(name)), log_(log) {
    // Texts are looked up in English whatever the current language, so the expected strings do not
    // depend on other tests.
    const int e = kLanguageEnglish;
    AddGroupBox(this, 1046, LookupText(11, e), {});
    AddLabel(this, 1045, LookupText(12, e), {30, 35, 300, 20});
    AddComboBox(this, 1000, {});
    AddButton(this, 1001, LookupText(1, e), {});
    AddButton(this, 1006, LookupText(2, e), {});
    AddGroupBox(this, 1050, LookupText(13, e), {});
    AddLabel(this, 1061, LookupText(14, e), {30, 160, 200, 20});
    // Right-aligned start values for the time and the byte total, which the layout places from the
    // width.
    AddLabel(this, 1048, "00:00:00", {}, Qt::AlignRight);
    AddLabel(this, 1062, LookupText(15, e), {30, 190, 200, 20});
    AddLabel(this, 1049, "0 Bytes", {}, Qt::AlignRight);
    AddLabel(this, 1064, LookupText(16, e), {20, 240, 540, 110});
  }

  QSize lastSize;

 protected:
  void OnInitDialog() override { log_.push_back(name_ + ".init"); }
  void OnSetActive() override {
    log_.push_back(name_ + ".set");
    for (int id : {kSheetOk, kSheetCancel, kSheetApply}) SheetControl(id)->hide();
  }
  void OnKillActive() override {
    log_.push_back(name_ + ".kill");
    for (int id : {kSheetOk, kSheetCancel, kSheetApply}) SheetControl(id)->show();
  }
  // lastSize lets the resize test compare what OnSize received with the page's real size.
  void OnSize(int w, int h) override {
    lastSize = {w, h};
    ApplyLayout(kConnectPageLayout, w, h, *this);
  }
  void OnTimer(unsigned id) override { log_.push_back(name_ + ".timer" + std::to_string(id)); }

 private:
  std::string name_;
  Log& log_;
};

// A page that keeps the sheet's buttons and places them as the Tool page does.
class ToolLikePage : public PropertyPage {
 public:
  ToolLikePage(platform::MessageLoop& loop, std::string name, Log& log)
      : PropertyPage(loop), name_(std::move(name)), log_(log) {
    AddGroupBox(this, 1051, LookupText(63, kLanguageEnglish), {});
    AddRadioButton(this, 1016, LookupText(64, kLanguageEnglish), {30, 35, 120, 20});
    AddRadioButton(this, 1018, LookupText(65, kLanguageEnglish), {160, 35, 120, 20});
    MakeRadioGroup(this, {1016, 1018});
    AddGroupBox(this, 1052, LookupText(66, kLanguageEnglish), {});
    AddLabel(this, 1056, "090-0000-0000", {}, Qt::AlignRight);
    // These controls are given content so that the screenshot shows them filled.
    auto* list = AddListView(this, 1021, {10, 160, 300, 110});
    list->AddColumn("Profile Name", 150, Qt::AlignLeft);
    list->AddColumn("Sending Data", 120, Qt::AlignRight);
    list->InsertItem(0, "Lumo.NET");
    list->SetItemText(0, 1, "12,345");
    AddIpAddress(this, 1034, {330, 160, 150, 22})->SetText("192.168.0.1");
    AddEdit(this, 1014, {330, 190, 150, 22}, 256, true)->setText("secret");
    AddProgressBar(this, 1042, {330, 220, 150, 16})->setValue(40);
  }

  QSize lastSize;

 protected:
  void OnInitDialog() override { log_.push_back(name_ + ".init"); }
  void OnSetActive() override { log_.push_back(name_ + ".set"); }
  void OnKillActive() override { log_.push_back(name_ + ".kill"); }
  void OnSize(int w, int h) override {
    lastSize = {w, h};
    // Passing Sheet() lets the rows marked outer place the sheet's buttons, in sheet coordinates.
    ApplyLayout(kToolPageLayout, w, h, *this, Sheet());
  }

 private:
  std::string name_;
  Log& log_;
};

class TestSheet : public PropertySheet {
 public:
  TestSheet(platform::MessageLoop& loop, Log& log) : PropertySheet(loop), log_(log) {
    // The resize test relies on this as the smallest size.
    SetMinimumTrackSize(587, 546);
    SetCaption("Vireo Utility");
  }

  bool consumeOk = false;
  bool consumeCancel = false;
  bool consumeApply = false;
  bool minimiseOnShow = false;

 protected:
  void OnInitDialog() override { log_.push_back("sheet.init"); }
  bool OnOk() override {
    log_.push_back("sheet.ok");
    // Returning true means the hook handled the button; false lets the sheet's default handling go
    // on.
    return consumeOk;
  }
  bool OnCancel() override {
    log_.push_back("sheet.cancel");
    return consumeCancel;
  }
  bool OnApply() override {
    log_.push_back("sheet.apply");
    return consumeApply;
  }
  void OnClose() override {
    log_.push_back("sheet.close");
    // The base close goes on to the cancel path, as KeysAndTheCloseBoxGoThroughCancel shows.
    PropertySheet::OnClose();
  }
  void OnShowWindow(bool shown) override {
    log_.push_back(shown ? "sheet.shown" : "sheet.hidden");
    // While the flag is set, the sheet minimises on every show.
    if (shown && minimiseOnShow) Minimize();
  }
  void OnDestroy() override { log_.push_back("sheet.destroy"); }

 private:
  Log& log_;
};

class PropertySheetTest : public ::testing::Test {
 protected:
  PropertySheetTest() : sheet(loop, log) {
    connectPage = new ConnectLikePage(loop, "connect", log);
    toolPage = new ToolLikePage(loop, "tool", log);
    sheet.AddPage(connectPage, LookupText(1, kLanguageEnglish));
    sheet.AddPage(toolPage, LookupText(62, kLanguageEnglish));
  }

  // Runs the sheet modally; `act` runs once the loop is going.
  int RunWith(std::function<void()> act) {
    // A zero-delay timer fires only once RunModal's loop is processing events, so act runs inside
    // the run.
    QTimer::singleShot(0, &sheet, std::move(act));
    return sheet.RunModal();
  }

  platform::VirtualMessageLoop loop;
  Log log;
  TestSheet sheet;
  ConnectLikePage* connectPage;
  ToolLikePage* toolPage;
};

TEST_F(PropertySheetTest, PagesInitialiseOnceAndActivateInOrder) {
  EXPECT_EQ(sheet.PageCount(), 2);
  EXPECT_EQ(sheet.PageTitle(0), "Connection");
  EXPECT_EQ(sheet.PageTitle(1), "Tool");
  EXPECT_EQ(sheet.TabControl()->tabText(1), "Tool");
  EXPECT_TRUE(log.empty()) << "nothing is initialised before the first show";

  sheet.ShowWindow();
  // On the first show the start page is initialised and activated before the sheet's own
  // OnInitDialog and OnShowWindow.
  EXPECT_EQ(log, (Log{"connect.init", "connect.set", "sheet.init", "sheet.shown"}));
  EXPECT_EQ(sheet.ActivePage(), connectPage);

  log.clear();
  sheet.SetActivePage(1);
  sheet.SetActivePage(0);
  // The Tool page is initialised at its first activation. In each switch the page being left is
  // deactivated before the next one is activated.
  EXPECT_EQ(log, (Log{"connect.kill", "tool.init", "tool.set", "tool.kill", "connect.set"}));

  // The user's tab click takes the same path.
  log.clear();
  sheet.TabControl()->tabBar()->setCurrentIndex(1);
  // There is no init this time, because each page is initialised once.
  EXPECT_EQ(log, (Log{"connect.kill", "tool.set"}));
  EXPECT_EQ(sheet.ActiveIndex(), 1);

  sheet.SetPageTitle(1, LookupText(62, kLanguageJapanese));
  EXPECT_EQ(sheet.PageTitle(1), "ツール");
}

TEST_F(PropertySheetTest, StartPageChosenBeforeTheFirstShowIsTheOneInitialised) {
  // Choosing a page before the first show only records the index; no hook runs yet.
  sheet.SetActivePage(1);
  EXPECT_EQ(sheet.ActiveIndex(), 1);
  EXPECT_TRUE(log.empty());
  sheet.ShowWindow();
  EXPECT_EQ(log, (Log{"tool.init", "tool.set", "sheet.init", "sheet.shown"}));
  // The page never made active is never created.
  EXPECT_FALSE(connectPage->IsCreated());
}

TEST_F(PropertySheetTest, ButtonsReachTheirHooksAndUnhandledOnesEndTheRun) {
  struct Case {
    int button;
    bool consumed;
    std::string hook;
    int endCode;  // 0: the run goes on
  };
  const Case cases[] = {
      {kSheetOk, true, "sheet.ok", 0},         {kSheetOk, false, "sheet.ok", IDOK},
      {kSheetCancel, true, "sheet.cancel", 0}, {kSheetCancel, false, "sheet.cancel", IDCANCEL},
      {kSheetApply, true, "sheet.apply", 0},   {kSheetApply, false, "sheet.apply", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hook + (c.consumed ? " consumed" : " default"));
    sheet.consumeOk = sheet.consumeCancel = sheet.consumeApply = c.consumed;
    sheet.SetActivePage(1);   // the Tool-like page leaves the buttons shown
    toolPage->SetModified();  // Apply is pressable only then
    log.clear();
    bool stillRunning = false;
    const int code = RunWith([&] {
      QTest::mouseClick(sheet.Control(c.button), Qt::LeftButton);
      stillRunning = sheet.InModalRun();
      // Only a run still going after the click is ended here, with 42. A run the click already
      // ended keeps its own code.
      if (stillRunning) sheet.EndDialog(42);
    });
    EXPECT_EQ(std::count(log.begin(), log.end(), c.hook), 1);
    // OK and Cancel left to the default end with IDOK and IDCANCEL. Apply, handled or not, leaves
    // the run going.
    EXPECT_EQ(code, c.endCode == 0 ? 42 : c.endCode);
    EXPECT_EQ(stillRunning, c.endCode == 0);
    // Each run ends with the sheet destroyed and hidden, and the next case runs the same sheet
    // again.
    EXPECT_EQ(log.back(), "sheet.destroy");
    EXPECT_FALSE(sheet.isVisible());
  }
}

TEST_F(PropertySheetTest, ApplyFollowsThePagesModifiedMarks) {
  sheet.SetActivePage(1);
  sheet.ShowWindow();
  QWidget* apply = sheet.Control(kSheetApply);
  // With no page marked modified, Apply is disabled.
  EXPECT_FALSE(apply->isEnabled());
  toolPage->SetModified();
  EXPECT_TRUE(apply->isEnabled());
  sheet.Command(kSheetApply);  // default handling: everything applied
  EXPECT_FALSE(apply->isEnabled());
  // The default Apply clears the page's modified mark, and the button is disabled with it.
  EXPECT_FALSE(toolPage->IsModified());

  toolPage->SetModified();
  sheet.consumeApply = true;
  sheet.Command(kSheetApply);
  EXPECT_TRUE(apply->isEnabled()) << "a handled Apply leaves the marks to the handler";
  toolPage->SetModified(false);
  // Clearing the last mark disables Apply again.
  EXPECT_FALSE(apply->isEnabled());
}

TEST_F(PropertySheetTest, KeysAndTheCloseBoxGoThroughCancel) {
  sheet.consumeCancel = true;
  sheet.ShowWindow();
  log.clear();
  QTest::keyClick(&sheet, Qt::Key_Escape);
  // Escape reaches OnCancel, and since OnCancel consumes it the sheet stays up.
  EXPECT_EQ(log, (Log{"sheet.cancel"}));

  log.clear();
  EXPECT_FALSE(sheet.close()) << "closing is the handler's decision";
  // The close box logs OnClose first and then goes through the cancel path.
  EXPECT_EQ(log, (Log{"sheet.close", "sheet.cancel"}));
  EXPECT_TRUE(sheet.isVisible());

  // Enter presses OK only where OK is there to press.
  log.clear();
  sheet.consumeOk = true;
  QTest::keyClick(&sheet, Qt::Key_Return);
  EXPECT_TRUE(log.empty()) << "OK is hidden on the connection page";
  sheet.SetActivePage(1);
  log.clear();
  // On the Tool page OK is shown, so Enter reaches OnOk.
  QTest::keyClick(&sheet, Qt::Key_Return);
  EXPECT_EQ(log, (Log{"sheet.ok"}));
}

TEST_F(PropertySheetTest, EndDialogBeforeTheLoopStartsEndsTheRunAtOnce) {
  struct EndsOnShow : TestSheet {
    using TestSheet::TestSheet;
    void OnShowWindow(bool shown) override {
      // EndDialog is called during the show, before RunModal's loop has started.
      if (shown) EndDialog(3);
    }
  };
  Log own;
  EndsOnShow quick(loop, own);
  EXPECT_EQ(quick.RunModal(), 3);
  // This override does not log "sheet.shown", so only init and destroy appear.
  EXPECT_EQ(own, (Log{"sheet.init", "sheet.destroy"}));
}

TEST_F(PropertySheetTest, ResizePlacesTabControlButtonsAndPageLayouts) {
  sheet.ShowWindow();
  sheet.resize(100, 100);
  EXPECT_EQ(sheet.size(), QSize(587, 546)) << "the smallest size";

  sheet.resize(700, 600);
  // The tab control leaves 7 pixels at the left, top and right and 27 below: 700 - 14 = 686 and
  // 600 - 34 = 566.
  EXPECT_EQ(sheet.TabControl()->geometry(), QRect(7, 7, 686, 566));
  const QSize page = connectPage->size();
  // OnSize receives the page's own client size, which is smaller than the tab control.
  EXPECT_EQ(connectPage->lastSize, page);
  EXPECT_LT(page.width(), 686);
  EXPECT_LT(page.height(), 566);
  const int w = page.width();
  // Rows worked from w: the group box is w - 20 wide, Connect starts at w - 100 and the byte total
  // at w - 360.
  EXPECT_EQ(connectPage->Control(1046)->geometry(), QRect(10, 10, w - 20, 120));
  EXPECT_EQ(connectPage->Control(1001)->geometry(), QRect(w - 100, 65, 80, 20));
  EXPECT_EQ(connectPage->Control(1049)->geometry(), QRect(w - 360, 190, 340, 20));
  const QRect combo = connectPage->Control(1000)->geometry();
  EXPECT_EQ(combo.topLeft(), QPoint(30, 65));
  EXPECT_EQ(combo.width(), w - 200);
  EXPECT_LT(combo.height(), 400) << "a combo box keeps its closed height";

  // The Tool-like page places the sheet's buttons from its own size.
  sheet.SetActivePage(1);
  sheet.resize(640, 560);
  const QSize tool = toolPage->size();
  EXPECT_EQ(toolPage->lastSize, tool);
  // FromH(35) on an outer row means 35 below the page's height, in the sheet's coordinates.
  EXPECT_EQ(sheet.Control(kSheetOk)->geometry(),
            QRect(tool.width() - 265, tool.height() + 35, 90, 20));
  EXPECT_EQ(sheet.Control(kSheetApply)->geometry(),
            QRect(tool.width() - 75, tool.height() + 35, 90, 20));

  // The pages' controls are theirs; the sheet's are its buttons.
  EXPECT_EQ(sheet.Control(1001), nullptr);
  // A control's object name is its id written as text.
  EXPECT_EQ(connectPage->Control(1001)->objectName(), "1001");
  EXPECT_EQ(connectPage->SheetControl(kSheetCancel), sheet.Control(kSheetCancel));
  // ControlText reads the caption set in the constructor.
  EXPECT_EQ(connectPage->ControlText(1001), "Connection");
  connectPage->SetControlText(1048, "01:02:03");
  EXPECT_EQ(connectPage->ControlText(1048), "01:02:03");
  EXPECT_EQ(connectPage->ControlText(1050), "Connect Information");
}

TEST_F(PropertySheetTest, ShowHideAndMinimiseStates) {
  // The main window asks for a minimise each time it is shown; a plain show
  // keeps it, a restore overrules it, a hide stays hidden.
  sheet.minimiseOnShow = true;
  // OnShowWindow minimises the sheet at once, so it is both visible and minimised.
  sheet.ShowWindow();
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_TRUE(sheet.IsMinimized());
  sheet.Hide();
  EXPECT_FALSE(sheet.isVisible());
  sheet.ShowNormal();
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_FALSE(sheet.IsMinimized());
  // ShowWindow and ShowNormal each log one show, and Hide logs the one hide.
  EXPECT_EQ(std::count(log.begin(), log.end(), "sheet.shown"), 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), "sheet.hidden"), 1);

  // Without a notification area, putting the window away minimises it.
  sheet.minimiseOnShow = false;
  // With false there is no notification area, so the window stays visible but minimised; with true
  // it is hidden.
  sheet.HideToTray(false);
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_TRUE(sheet.IsMinimized());
  sheet.ShowNormal();
  sheet.HideToTray(true);
  EXPECT_FALSE(sheet.isVisible());
}

TEST_F(PropertySheetTest, PagesAndSheetAreWindowsOfTheLoop) {
  sheet.ShowWindow();
  connectPage->SetTimer(3, 1000);
  log.clear();
  // The clock is virtual: the timer fires at exactly 1000 ms and not one millisecond earlier.
  loop.Advance(999);
  EXPECT_TRUE(log.empty());
  loop.Advance(1);
  EXPECT_EQ(log, (Log{"connect.timer3"}));
  // KillTimer returns true for a timer that was set.
  EXPECT_TRUE(connectPage->KillTimer(3));
  EXPECT_EQ(FindWindowWidget(connectPage->handle()), connectPage);
  EXPECT_EQ(FindWindowWidget(sheet.handle()), &sheet);
  // Handle 0 finds no widget.
  EXPECT_EQ(FindWindowWidget(0), nullptr);
}

// Counts the paints a widget gets.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // The base filter's answer is returned, so the paint is still delivered.
    return QObject::eventFilter(watched, event);
  }
};

TEST_F(PropertySheetTest, TheSameStatusPictureIsNotPaintedAgain) {
  QPixmap status(56, 56);
  status.fill(QColor(40, 120, 200));
  sheet.ShowWindow();
  // The first picture is set and painted before the counter is installed, so only later paints are
  // counted.
  connectPage->SetStatusImage(status);
  QApplication::processEvents();
  PaintCounter counter(*connectPage);
  for (int i = 0; i < 3; ++i) {
    // A copy of the same picture is set three times, and the page is not repainted for it.
    connectPage->SetStatusImage(QPixmap(status));
    QApplication::processEvents();
  }
  EXPECT_EQ(counter.paints, 0);
  QPixmap other(56, 56);
  other.fill(QColor(200, 40, 40));
  connectPage->SetStatusImage(other);
  QApplication::processEvents();
  // A different picture needs at least one paint.
  EXPECT_GE(counter.paints, 1);
}

TEST_F(PropertySheetTest, Screenshot) {
  QPixmap status(56, 56);
  status.fill(QColor(40, 120, 200));
  connectPage->SetStatusImage(status);
  toolPage->SetStatusImage(status);
  auto* combo = connectPage->ControlAs<ComboBox>(1000);
  combo->AddString("Lumo.NET");
  combo->SetCurSel(0);
  sheet.resize(587, 546);
  sheet.ShowWindow();
  // The status image sits 10 pixels from the left and 70 above the bottom, at 56 by 56.
  EXPECT_EQ(connectPage->StatusImageRect(), QRect(10, connectPage->height() - 70, 56, 56));

  const std::string dir = test_support::ScreenshotPath("screenshots");
  // mkpath creates the directory and any missing parents.
  QDir().mkpath(QString::fromStdString(dir));
  const QString connectShot = QString::fromStdString(dir + "/platform_qt_sheet_connect.png");
  EXPECT_TRUE(sheet.grab().save(connectShot));
  // The same page in Japanese.
  const int j = kLanguageJapanese;
  // Each id gets the Japanese text for the key its constructor used in English.
  for (auto [id, key] : {std::pair{1046, 11},
                         {1045, 12},
                         {1001, 1},
                         {1006, 2},
                         {1050, 13},
                         {1061, 14},
                         {1062, 15},
                         {1064, 16}}) {
    connectPage->SetControlText(id, LookupText(key, j));
  }
  sheet.SetPageTitle(0, LookupText(1, j));
  sheet.SetPageTitle(1, LookupText(62, j));
  EXPECT_TRUE(sheet.grab().save(QString::fromStdString(dir + "/platform_qt_sheet_connect_ja.png")));
  sheet.SetActivePage(1);
  const QString toolShot = QString::fromStdString(dir + "/platform_qt_sheet_tool.png");
  EXPECT_TRUE(sheet.grab().save(toolShot));
  // The saved tool screenshot must be a non-empty file.
  EXPECT_GT(QFileInfo(toolShot).size(), 0);
}

}  // namespace
}  // namespace vireo::ui
