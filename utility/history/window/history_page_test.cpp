// The Connect History page and the totals dialog as the user drives them,
// offscreen in virtual time, over month files planted in a scratch data home
// with the time zone and "now" pinned. Controls are reached by id.
#include "utility/history/window/history_page.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "common/language.h"
#include "common/text_table.h"
#include "platform/qt/property_sheet.h"
#include "platform/qt/testing/qt_test_support.h"
#include "platform/testing/virtual_message_loop.h"
#include "utility/history/history_test_support.h"
#include "utility/history/window/history_total_dialog.h"

namespace vireo::history {
namespace {

using testing::At;
using testing::Line;
using Texts = std::vector<std::string>;

// Registered during static initialisation so the Qt application exists before any test runs. The
// variable is kept only for that side effect.
[[maybe_unused]] ::testing::Environment* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(new ui::test_support::QtApplicationEnvironment);

// A plain page for the sheet to switch to, so that leaving and re-entering the history page fires
// its kill-active and set-active events.
class OtherPage : public ui::PropertyPage {
 public:
  using PropertyPage::PropertyPage;
};

std::string ScreenshotDir() {
  const std::string dir = ui::test_support::ScreenshotPath("screenshots");
  // mkpath creates any missing parents and also succeeds when the folder is already there.
  QDir().mkpath(QString::fromStdString(dir));
  return dir;
}

class HistoryPageTest : public ::testing::Test {
 protected:
  HistoryPageTest() { SetLanguage(kLanguageEnglish); }
  // The sheet and its pages are destroyed first, while the loop and the log they were built with
  // still exist; only then is the language reset for the next test.
  ~HistoryPageTest() override {
    sheet.reset();
    SetLanguage(kLanguageEnglish);
  }

  // The sheet with another page first and the history page second; the
  // history page is shown.
  void Show() {
    // Each call builds a fresh sheet, and assigning to sheet destroys the one made by the previous
    // call and its pages.
    sheet = std::make_unique<ui::PropertySheet>(loop);
    sheet->AddPage(new OtherPage(loop), "Connect");
    // The callback gives a 56 x 56 filled picture, so the page's status image can be checked as
    // not null.
    page = new CQUILL_View_History(loop, {log, [] {
                                            QPixmap picture(56, 56);
                                            picture.fill(Qt::darkCyan);
                                            return ui::StatusPicture{picture, "cyan"};
                                          }});
    sheet->AddPage(page, LookupText(46));
    sheet->resize(587, 546);
    sheet->ShowWindow();
    // Page 1 is the history page, so making it active runs ShowHistory.
    sheet->SetActivePage(1);
  }
  // Going to page 0 and back runs OnKillActive and then OnSetActive, which reloads the files.
  void Reactivate() {
    sheet->SetActivePage(0);
    sheet->SetActivePage(1);
  }

  QTableView& List() { return *page->ControlAs<QTableView>(kHistoryList); }
  ui::ComboBox& Combo() { return *page->ControlAs<ui::ComboBox>(kProfileCombo); }
  // The cell's display text as the model gives it, such as "10,000" for the sent bytes.
  std::string Cell(int row, int column) {
    return List().model()->index(row, column).data().toString().toStdString();
  }
  Texts Column(int column) {
    Texts cells;
    for (int row = 0; row < List().model()->rowCount(); ++row) cells.push_back(Cell(row, column));
    return cells;
  }
  Texts Items() {
    Texts items;
    for (int i = 0; i < Combo().Count(); ++i) items.push_back(Combo().ItemText(i));
    return items;
  }
  void ClickHeader(int column) {
    QHeaderView& header = *List().horizontalHeader();
    // The click lands 5 pixels inside the section and halfway down the header, so it hits that
    // column's section.
    QTest::mouseClick(header.viewport(), Qt::LeftButton, {},
                      QPoint(header.sectionViewportPosition(column) + 5, header.height() / 2));
  }
  // Presses a month button and returns the dialog's texts, read while it is
  // open; `act` may look at the open dialog before OK closes it.
  HistoryTotalTexts MonthTotals(int button,
                                std::function<void(CQUILL_View_History_Total&)> act = {}) {
    // The marker stays if no dialog ever opens, so a missed open shows up in the comparison.
    HistoryTotalTexts seen{"<not opened>", "", ""};
    // The handler is armed before the click because DoModal blocks; the click on OK inside it ends
    // the dialog, so the click below returns.
    ui::test_support::WhenModalOpens<QDialog>([&](QDialog& modal) {
      // The reference cast throws std::bad_cast if some other dialog opened.
      auto& dialog = dynamic_cast<CQUILL_View_History_Total&>(modal);
      seen = {dialog.ControlText(kSentText), dialog.ControlText(kReceivedText),
              dialog.ControlText(kTimeText)};
      if (act) act(dialog);
      QTest::mouseClick(dialog.ControlAs<QPushButton>(kTotalsOk), Qt::LeftButton);
    });
    QTest::mouseClick(page->ControlAs<QPushButton>(button), Qt::LeftButton);
    return seen;
  }

  void PlantYear() {
    // March holds three records. The second has the escaped name "a\,b\\c" as stored in the file,
    // and it spans several days with 123 hours of connect time.
    planted.Plant(3, {
                         {"Lumo.NET", "2026/03/01 09:00:00", "2026/03/01 09:30:05", "00:30:05",
                          "4096", "65536"},
                         {"a\\,b\\\\c", "2026/03/10 08:00:00", "2026/03/15 11:04:05", "123:04:05",
                          "10000", "1048576"},
                         {"会社の接続", "2026/03/05 20:00:00", "2026/03/05 20:01:00", "00:01:00",
                          "9999", "1073741824"},
                     });
    // The February file holds one record that starts on the last day of February and ends in
    // March.
    planted.Plant(
        2, {{"Lumo.NET", "2026/02/28 23:59:00", "2026/03/01 00:09:00", "00:10:00", "1", "2"}},
        At(2026, 3, 1));
  }

  testing::PlantedHistory planted;  // now: 2026/03/15 10:30:05
  // planted is declared before log, so it is built first and the log is made from a planted
  // history that already exists.
  HistoryLog log = planted.Log();
  platform::VirtualMessageLoop loop;
  std::unique_ptr<ui::PropertySheet> sheet;
  CQUILL_View_History* page = nullptr;
};

TEST_F(HistoryPageTest, ShowsTheYearNewestFirstInEitherLanguage) {
  PlantYear();
  const std::string dir = ScreenshotDir();
  // Japanese comes first, so the second Show proves the page changes to English when it is built
  // again.
  for (int language : {kLanguageJapanese, kLanguageEnglish}) {
    SetLanguage(language);
    Show();
    SCOPED_TRACE(language);
    // Newest first by start time, across the March and February files.
    EXPECT_EQ(Column(1), (Texts{"2026/03/10 08:00:00", "2026/03/05 20:00:00", "2026/03/01 09:00:00",
                                "2026/02/28 23:59:00"}));
    // The escapes in the stored name are undone for display.
    EXPECT_EQ(Column(0), (Texts{"a,b\\c", "会社の接続", "Lumo.NET", "Lumo.NET"}));
    EXPECT_EQ(Column(3), (Texts{"123:04:05", "00:01:00", "00:30:05", "00:10:00"}));
    EXPECT_EQ(Column(4), (Texts{"10,000", "9,999", "4,096", "1"}));
    EXPECT_EQ(Items(), (Texts{LookupText(54), "会社の接続", "a,b\\c", "Lumo.NET"}));
    EXPECT_EQ(Combo().CurSel(), 0);

    // Captions and column headers in the language of the moment.
    for (const auto& [id, key] : {std::pair{kTotalsFrame, 52},
                                  {kProfileLabel, 53},
                                  {kThisMonthButton, 55},
                                  {kLastMonthButton, 56},
                                  {kMonthBeforeLastButton, 57}}) {
      EXPECT_EQ(page->ControlText(id), LookupText(key)) << id;
    }
    const int headerKeys[] = {11, 47, 48, 49, 50, 51};
    // The first column's width is taken as the share that every other column must match.
    const int sixth = List().columnWidth(0);
    for (int column = 0; column < 6; ++column) {
      QAbstractItemModel& model = *List().model();
      EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString().toStdString(),
                LookupText(headerKeys[column]));
      EXPECT_EQ(List().columnWidth(column), sixth);
      const auto align = model.index(0, column).data(Qt::TextAlignmentRole).value<Qt::Alignment>();
      // Profile names are aligned left and every other column right.
      EXPECT_EQ(align & Qt::AlignHorizontal_Mask, column == 0 ? Qt::AlignLeft : Qt::AlignRight);
    }
    // The six shares cover the viewport to within the 6 pixels lost to integer division.
    EXPECT_GE(sixth * 6, List().viewport()->width() - 6);

    // The page works through its own buttons.
    for (int id : {ui::kSheetOk, ui::kSheetCancel, ui::kSheetApply}) {
      // While the history page is active the sheet's OK, Cancel and Apply are hidden.
      EXPECT_FALSE(sheet->IsControlShown(id)) << id;
    }
    EXPECT_FALSE(page->StatusImage().isNull());
    const std::string name = language == kLanguageJapanese ? "ja" : "en";
    EXPECT_TRUE(sheet->grab().save(QString::fromStdString(dir + "/history_page_" + name + ".png")));
    sheet->SetActivePage(0);
    // Leaving the page shows them again.
    for (int id : {ui::kSheetOk, ui::kSheetCancel, ui::kSheetApply}) {
      EXPECT_TRUE(sheet->IsControlShown(id)) << id;
    }
  }
  // No message box is raised when every file reads.
  EXPECT_TRUE(planted.boxes.calls.empty());
}

TEST_F(HistoryPageTest, HeaderClicksAndTheFilterReorderTheList) {
  PlantYear();
  Show();
  // The first click on the column sorts it from largest to smallest, and the second reverses it.
  ClickHeader(4);
  EXPECT_EQ(Column(4), (Texts{"10,000", "9,999", "4,096", "1"}));
  ClickHeader(4);
  EXPECT_EQ(Column(4), (Texts{"1", "4,096", "9,999", "10,000"}));
  // After this click on the start-time column the list is newest first again.
  ClickHeader(1);
  EXPECT_EQ(Column(1)[0], "2026/03/10 08:00:00");

  // Keyboard only: the filter moves to the next item, "会社の接続", then
  // to "a,b\c", and the list follows.
  Combo().setFocus();
  // Down arrow on the focused combo changes the selection, which sends the selection notice
  // without a mouse.
  QTest::keyClick(&Combo(), Qt::Key_Down);
  EXPECT_EQ(Combo().Text(), "会社の接続");
  EXPECT_EQ(Column(0), Texts{"会社の接続"});
  Combo().showPopup();  // the list is filled again as it opens; the choice stays
  Combo().hidePopup();
  EXPECT_EQ(Combo().CurSel(), 1);

  // setCurrentIndex then activated is how a user's pick arrives; index 3 is "Lumo.NET", so only
  // its two rows remain.
  Combo().setCurrentIndex(3);
  emit Combo().activated(3);
  EXPECT_EQ(Column(1), (Texts{"2026/03/01 09:00:00", "2026/02/28 23:59:00"}));
  Combo().setCurrentIndex(0);
  emit Combo().activated(0);
  // Item 0 brings back all four rows.
  EXPECT_EQ(List().model()->rowCount(), 4);
  EXPECT_EQ(Column(1)[0], "2026/03/10 08:00:00");

  // Leaving and coming back reads the files again and starts afresh.
  ClickHeader(3);
  Combo().setCurrentIndex(1);
  emit Combo().activated(1);
  // A newer record, added to March, goes in before the page is shown again.
  planted.PlantText("connect_log_03.txt",
                    Line{"New", "2026/03/15 10:00:00", "2026/03/15 10:30:00"}.Text(), planted.now);
  SetLanguage(kLanguageJapanese);  // as the Tool page's Apply would
  Reactivate();
  // The reload drops the earlier filter and sort: the selection is back at item 0, and the new
  // record comes first by start time.
  EXPECT_EQ(Combo().CurSel(), 0);
  EXPECT_EQ(Combo().Text(), "全ての接続先");
  EXPECT_EQ(page->ControlText(kThisMonthButton), "当月");
  EXPECT_EQ(List().model()->headerData(1, Qt::Horizontal).toString().toStdString(), "開始日時");
  EXPECT_EQ(Column(0), (Texts{"New", "a,b\\c", "会社の接続", "Lumo.NET", "Lumo.NET"}));
}

TEST_F(HistoryPageTest, MonthButtonsOpenTheTotalsOfTheListedRows) {
  PlantYear();
  const std::string dir = ScreenshotDir();
  for (int language : {kLanguageJapanese, kLanguageEnglish}) {
    SetLanguage(language);
    Show();
    SCOPED_TRACE(language);
    // This month: sent 4,096 + 10,000 + 9,999 = 24,095, and 24,095 / 1,024 truncates to 23 KB.
    // Received 65,536 + 1,048,576 + 1,073,741,824 = 1,074,855,936, just over one GB. The times add
    // to 123:35:10.
    const HistoryTotalTexts thisMonth =
        MonthTotals(kThisMonthButton, [&](CQUILL_View_History_Total& dialog) {
          EXPECT_EQ(dialog.windowTitle().toStdString(), LookupText(58));
          for (const auto& [id, key] : {std::pair{kTotalsGroup, 59},
                                        {kSentLabel, 60},
                                        {kReceivedLabel, 61},
                                        {kTimeLabel, 14},
                                        {kTotalsOk, 30}}) {
            EXPECT_EQ(dialog.ControlText(id), LookupText(key)) << id;
          }
          // Each amount is read with its label.
          QAccessibleInterface* sent =
              QAccessible::queryAccessibleInterface(dialog.Control(kSentText));
          ASSERT_NE(sent, nullptr);
          // The accessible name is the label's text, a space, then the amount.
          EXPECT_EQ(sent->text(QAccessible::Name).toStdString(),
                    LookupText(60) + " 23 KB (24,095 Bytes)");
          const std::string name = language == kLanguageJapanese ? "ja" : "en";
          EXPECT_TRUE(
              dialog.grab().save(QString::fromStdString(dir + "/history_total_" + name + ".png")));
        });
    EXPECT_EQ(thisMonth, (HistoryTotalTexts{"23 KB (24,095 Bytes)", "1 GB (1,074,855,936 Bytes)",
                                            "123:35:10"}));
    // The February record that ended in March counts in February.
    EXPECT_EQ(MonthTotals(kLastMonthButton), (HistoryTotalTexts{"1 Bytes", "2 Bytes", "00:10:00"}));
    // With no records two months back, the dialog keeps its starting texts.
    EXPECT_EQ(MonthTotals(kMonthBeforeLastButton), InitialTotalTexts());
  }

  // Only the listed profile's rows count.
  Combo().setCurrentIndex(3);
  emit Combo().activated(3);
  ASSERT_EQ(Combo().Text(), "Lumo.NET");
  // Only the March Lumo.NET record counts, so its own 4,096 and 65,536 bytes and 00:30:05 are the
  // totals.
  EXPECT_EQ(MonthTotals(kThisMonthButton),
            (HistoryTotalTexts{"4 KB (4,096 Bytes)", "64 KB (65,536 Bytes)", "00:30:05"}));
}

TEST_F(HistoryPageTest, AnUnreadableMonthShowsTheLoadersMessageAndTheRestOfTheYear) {
  PlantYear();
  // A month "file" that cannot be read.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(planted.Folder() + "/connect_log_01.txt")));
  Show();
  // The unreadable month raises exactly one message box.
  ASSERT_EQ(planted.boxes.calls.size(), 1u);
  EXPECT_EQ(planted.boxes.calls[0].text, "The communication history cannot be displayed.");
  EXPECT_EQ(planted.boxes.calls[0].owner, page->handle());
  // All four rows from the other months still load.
  EXPECT_EQ(List().model()->rowCount(), 4);
}

TEST_F(HistoryPageTest, ScreenReadersFindATableWithHeadersAndNamedControls) {
  PlantYear();
  Show();
  // The list must present itself to screen readers as a table, named after the page title.
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&List());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::Table);
  EXPECT_EQ(list->text(QAccessible::Name).toStdString(), "Connect History");
  QAccessibleTableInterface* table = list->tableInterface();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->columnCount(), 6);
  EXPECT_EQ(table->rowCount(), 4);
  EXPECT_EQ(table->columnDescription(4).toStdString(), "Sending Data");
  QAccessibleInterface* cell = table->cellAt(0, 4);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->text(QAccessible::Name).toStdString(), "10,000");
  // Each cell reports the one header of its column, so a reader can speak the column name with the
  // value.
  const QList<QAccessibleInterface*> headers = cell->tableCellInterface()->columnHeaderCells();
  ASSERT_EQ(headers.size(), 1);
  EXPECT_EQ(headers[0]->text(QAccessible::Name).toStdString(), "Sending Data");

  // The filter is labelled "Profile Name:" and speaks its current item.
  QAccessibleInterface* combo = QAccessible::queryAccessibleInterface(&Combo());
  ASSERT_NE(combo, nullptr);
  bool labelled = false;
  // Any label relation that points at the profile label counts as the combo being labelled by it.
  for (const auto& [other, relation] : combo->relations(QAccessible::Label)) {
    labelled = labelled || other->object() == page->Control(kProfileLabel);
  }
  EXPECT_TRUE(labelled);
  EXPECT_EQ(page->ControlAs<QLabel>(kProfileLabel)->buddy(), &Combo());
  EXPECT_EQ(combo->text(QAccessible::Value).toStdString(), "All Profile Name");
  for (int id : {kThisMonthButton, kLastMonthButton, kMonthBeforeLastButton}) {
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(page->Control(id));
    // Each month button is read by the caption it shows.
    EXPECT_EQ(button->text(QAccessible::Name).toStdString(), page->ControlText(id));
  }
  // Tab leaves the list for the filter.
  EXPECT_FALSE(List().tabKeyNavigation());
}

}  // namespace
}  // namespace vireo::history
