/*
 * Tests the history page model against real month files planted in a temporary data folder, with a
 * fixed clock and time zone. Each test plants files, loads them through HistoryLog into the model,
 * and checks cell texts, sort order after header clicks, the profile combo and filter, and the
 * month buttons with their totals. The fixture switches to English so captions can be compared
 * against English text.
 */
#include "utility/history/history_page_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/language.h"
#include "utility/history/history_test_support.h"

namespace vireo::history {
namespace {

using testing::At;
using testing::Line;
using Texts = std::vector<std::string>;

class HistoryPageModelTest : public ::testing::Test {
 protected:
  // English is set before any load, so every looked-up caption compares against English text.
  HistoryPageModelTest() { SetLanguage(kLanguageEnglish); }

  // Each call reads the files again and runs ShowHistory, which resets the filter and sort; a test
  // that changes planted.now must call it again.
  void Load() { model.ShowHistory(planted.Log().LoadHistory(0)); }

  // Reads cells in the order the list currently shows them, so sorting and filtering show up
  // directly in the result.
  Texts Column(int column) const {
    Texts cells;
    for (std::size_t row = 0; row < model.RowCount(); ++row) {
      cells.emplace_back(model.CellText(row, column));
    }
    return cells;
  }
  Texts Row(std::size_t row) const {
    Texts cells;
    for (int column = 0; column < kHistoryColumnCount; ++column) {
      cells.emplace_back(model.CellText(row, column));
    }
    return cells;
  }

  testing::PlantedHistory planted;  // now: 2026/03/15 10:30:05
  HistoryPageModel model;
};

TEST_F(HistoryPageModelTest, ListsTheYearNewestFirstAsTheFilesReadIt) {
  planted.Plant(3, {
                       {"Lumo.NET", "2026/03/01 09:00:00", "2026/03/01 09:30:05", "00:30:05",
                        "4096", "65536"},
                       {"a\\,b\\\\c", "2026/03/10 08:00:00", "2026/03/15 11:04:05", "123:04:05",
                        "1234567", "999"},
                       {"会社の接続", "2026/03/05 20:00:00", "2026/03/05 20:01:00"},
                   });
  // One year and one second back is gone; exactly one year back is kept.
  planted.Plant(2, {{"Old", "2025/03/15 10:30:04", "2025/03/15 10:40:04"},
                    {"Year", "2025/03/15 10:30:05", "2025/03/15 10:40:05"}});
  // A file with a five-field record contributes nothing, silently.
  planted.PlantText("connect_log_01.txt",
                    std::string(kHistoryHeader) +
                        "\r\nBad,2026/01/02 10:00:00,2026/01/02 10:00:00,00:00:01,1\r\n",
                    At(2026, 1, 31));
  Load();

  // The file text a\,b\\c reads back as a,b\c. Rows run newest start first, and "Year", exactly
  // one year back, is the only 2025 record kept.
  EXPECT_EQ(Column(kProfileColumn), (Texts{"a,b\\c", "会社の接続", "Lumo.NET", "Year"}));
  // Sent is grouped as "1,234,567", while received "999" needs no comma.
  EXPECT_EQ(Row(0), (Texts{"a,b\\c", "2026/03/10 08:00:00", "2026/03/15 11:04:05", "123:04:05",
                           "1,234,567", "999"}));
  EXPECT_EQ(Row(2), (Texts{"Lumo.NET", "2026/03/01 09:00:00", "2026/03/01 09:30:05", "00:30:05",
                           "4,096", "65,536"}));
  EXPECT_EQ(model.SortColumn(), kStartColumn);
  EXPECT_TRUE(model.SortDescending(kStartColumn));
  // Neither the expired record nor the five-field file raises a message box.
  EXPECT_TRUE(planted.boxes.calls.empty());
}

TEST_F(HistoryPageModelTest, HeaderClicksSortLargestFirstThenReverse) {
  planted.Plant(3,
                {
                    {"b", "2026/03/01 10:00:00", "2026/03/01 11:00:00", "99:59:59", "9999", "1"},
                    {"B", "2026/03/03 10:00:00", "2026/03/03 11:00:00", "00:00:01", "500", "2"},
                    {"会", "2026/03/02 10:00:00", "2026/03/02 11:00:00", "100:00:00", "10000", "3"},
                });
  Load();
  // Right after Load, the start column is sorted newest first.
  EXPECT_EQ(Column(kStartColumn)[0], "2026/03/03 10:00:00");

  const struct {
    int column;
    Texts expected;  // of the clicked column
  } clicks[] = {
      {kSentColumn, {"10,000", "9,999", "500"}},  // longer numbers above shorter ones
      {kSentColumn, {"500", "9,999", "10,000"}},  // a second click reverses
      {kStartColumn,
       {"2026/03/03 10:00:00", "2026/03/02 10:00:00", "2026/03/01 10:00:00"}},  // again largest
      {kStartColumn, {"2026/03/01 10:00:00", "2026/03/02 10:00:00", "2026/03/03 10:00:00"}},
      {kConnectTimeColumn, {"100:00:00", "99:59:59", "00:00:01"}},
      {kProfileColumn, {"会", "b", "B"}},  // by UTF-16 code units, case counting
      {kProfileColumn, {"B", "b", "会"}},
      {kReceivedColumn, {"3", "2", "1"}},
  };
  // "10,000" has six characters and "9,999" five, so length puts it first. "100:00:00" beats
  // eight-character times the same way. The profile column puts 会 above the ASCII letters and
  // lower-case b above B.
  for (const auto& click : clicks) {
    // Only a click on the current sort column reverses it; switching columns starts the new column
    // descending.
    model.SortByColumn(click.column);
    EXPECT_EQ(Column(click.column), click.expected) << "column " << click.column;
    EXPECT_EQ(model.SortColumn(), click.column);
  }
}

TEST_F(HistoryPageModelTest, AHandEditedAmountSortsByItsUtf16Length) {
  planted.Plant(3, {
                       {"A", "2026/03/01 10:00:00", "2026/03/01 11:00:00", "00:00:01", "１２"},
                       {"B", "2026/03/02 10:00:00", "2026/03/02 11:00:00", "00:00:01", "123"},
                       {"C", "2026/03/03 10:00:00", "2026/03/03 11:00:00", "00:00:01", "9"},
                   });
  Load();
  // "１２" is not ASCII, so every row of this sort goes through RowLess.
  model.SortByColumn(kSentColumn);
  EXPECT_EQ(Column(kSentColumn), (Texts{"123", "１２", "9"}));  // six bytes, but two characters
  // Clicking Start after Sent sorts it descending again, so the newest record, C, comes first.
  model.SortByColumn(kStartColumn);
  EXPECT_EQ(Column(kProfileColumn), (Texts{"C", "B", "A"}));
}

TEST_F(HistoryPageModelTest, LengthFirstComparisonCountsUtf16Units) {
  const struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"100:00:00", "99:59:59", 1},
      {"10,000", "9,999", 1},
      {"9,999", "9,998", 1},
      {"1", "1", 0},
      {"é1", "ab", 1},  // two units each: é is larger, though it has more bytes
      {"𝄞", "ｱ", 1},    // a surrogate pair is two units
      {"𝄞", "ｱｱ", -1},  // D834 below FF71, though its first byte is larger
  };
  // Each case runs both ways, checking that swapping the arguments flips the sign.
  for (const auto& c : cases) {
    EXPECT_EQ(CompareLengthFirst(c.a, {}, c.b, {}), c.sign) << c.a << " " << c.b;
    EXPECT_EQ(CompareLengthFirst(c.b, {}, c.a, {}), -c.sign) << c.b << " " << c.a;
  }
  // The start and end times make one key.
  EXPECT_LT(CompareLengthFirst("2026/03/01", "2026/03/02", "2026/03/01", "2026/03/03"), 0);
}

TEST_F(HistoryPageModelTest, ProfileFilterOffersNamesLargestFirstAndShowsWhatItFilters) {
  planted.Plant(3, {
                       {"B", "2026/03/01 10:00:00", "2026/03/01 11:00:00"},
                       {"a", "2026/03/02 10:00:00", "2026/03/02 11:00:00"},
                       {"A", "2026/03/03 10:00:00", "2026/03/03 11:00:00"},
                       {"会社の接続", "2026/03/04 10:00:00", "2026/03/04 11:00:00"},
                       {"A", "2026/03/05 10:00:00", "2026/03/05 11:00:00"},
                       {"B", "2026/03/06 10:00:00", "2026/03/06 11:00:00"},
                   });
  Load();
  // The four distinct profiles appear once each, largest by UTF-16 units first, after the
  // all-records item.
  HistoryPageModel::ComboList combo = model.FillProfileCombo();
  EXPECT_EQ(combo.items, (Texts{"All Profile Name", "会社の接続", "a", "B", "A"}));
  EXPECT_EQ(combo.selected, 0);

  // "A": only A's records, newest first, and "A" stays the one shown
  // (not "a", which differs only in letter case).
  model.SortByColumn(kSentColumn);
  // Choosing a profile drops the sent-column sort set just before and returns to newest start
  // first.
  EXPECT_EQ(model.OnProfileSelected(4), 4);
  EXPECT_EQ(model.Filter(), "A");
  EXPECT_EQ(Column(kStartColumn), (Texts{"2026/03/05 10:00:00", "2026/03/03 10:00:00"}));
  EXPECT_EQ(model.SortColumn(), kStartColumn);
  // Refilling the combo finds the filter at the same item again.
  EXPECT_EQ(model.FillProfileCombo().selected, 4);

  EXPECT_EQ(model.OnProfileSelected(0), 0);
  EXPECT_EQ(model.RowCount(), 6u);
  // All six rows are shown, newest start first, across every profile.
  EXPECT_EQ(Column(kProfileColumn), (Texts{"B", "A", "会社の接続", "A", "a", "B"}));

  // Nothing selected reads as the first item.
  model.OnProfileSelected(2);
  // -1 after choosing item 2 clears that filter again.
  EXPECT_EQ(model.OnProfileSelected(-1), 0);
  EXPECT_EQ(model.RowCount(), 6u);

  SetLanguage(kLanguageJapanese);
  // The first item is looked up again on this fill, so it follows the language switch.
  EXPECT_EQ(model.FillProfileCombo().items[0], "全ての接続先");
}

TEST_F(HistoryPageModelTest, MonthButtonsReachBackIntoLastYear) {
  const struct {
    platform::WallTime now;
    std::pair<int, int> months[3];
  } cases[] = {
      {At(2027, 1, 10), {{2027, 1}, {2026, 12}, {2026, 11}}},
      {At(2027, 2, 10), {{2027, 2}, {2027, 1}, {2026, 12}}},
      {At(2026, 3, 15), {{2026, 3}, {2026, 2}, {2026, 1}}},
  };
  // Each case reloads with its own now. January reaches back two months into the previous year,
  // February one.
  for (const auto& c : cases) {
    planted.now = c.now;
    Load();
    for (int back = 0; back < 3; ++back) EXPECT_EQ(model.ButtonMonth(back), c.months[back]);
  }
}

TEST_F(HistoryPageModelTest, MonthTotalsCountTheShownRowsInTheMonthTheyStarted) {
  planted.now = At(2027, 1, 10);
  // Two January records in this year's file feed this month's totals.
  planted.Plant(
      1, {
             {"A", "2027/01/05 09:00:00", "2027/01/10 12:04:05", "123:04:05", "1048576", "5"},
             {"B", "2027/01/06 09:00:00", "2027/01/06 09:00:30", "00:00:30", "10", "20"},
         });
  // This record ends in January but started in December, so it counts for last month.
  planted.Plant(12,
                {{"A", "2026/12/31 23:50:00", "2027/01/01 00:20:00", "00:30:00", "1000", "2000"}},
                At(2027, 1, 1));
  planted.Plant(11, {{"A", "2026/11/20 10:00:00", "2026/11/20 11:00:00", "01:00:00", "7", "8"}},
                At(2026, 11, 20));
  Load();

  auto totals = [&](int back) {
    const auto [year, month] = model.ButtonMonth(back);
    return model.MonthTotals(year, month);
  };
  // Sent is 1048576 + 10, received 5 + 20, and connect times 123:04:05 plus 00:00:30 add up to
  // 123, 4 and 35.
  EXPECT_EQ(totals(0), (HistoryTotalValues{1048586, 25, 123, 4, 35}));
  EXPECT_EQ(totals(1), (HistoryTotalValues{1000, 2000, 0, 30, 0}));  // started in December
  EXPECT_EQ(totals(2), (HistoryTotalValues{7, 8, 1, 0, 0}));
  // A month with no records totals all zeros.
  EXPECT_EQ(model.MonthTotals(2025, 1), HistoryTotalValues{});

  model.FillProfileCombo();  // All, B, A
  // Item 2 is A, since B sorts above A in the combo.
  model.OnProfileSelected(2);
  ASSERT_EQ(model.Filter(), "A");
  // Only A's January record remains in the sum.
  EXPECT_EQ(totals(0), (HistoryTotalValues{1048576, 5, 123, 4, 5}));
}

TEST_F(HistoryPageModelTest, NoHistoryListsNothingAndTotalsZero) {
  // With no files planted, every operation runs on empty data.
  Load();
  EXPECT_EQ(model.RowCount(), 0u);
  // Only the all-records item, since no profile was loaded.
  EXPECT_EQ(model.FillProfileCombo().items, Texts{"All Profile Name"});
  EXPECT_EQ(model.OnProfileSelected(0), 0);
  for (int back = 0; back < 3; ++back) {
    const auto [year, month] = model.ButtonMonth(back);
    EXPECT_EQ(model.MonthTotals(year, month), HistoryTotalValues{});
  }
  // An empty folder raises no message box.
  EXPECT_TRUE(planted.boxes.calls.empty());
}

}  // namespace
}  // namespace vireo::history
