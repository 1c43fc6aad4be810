// The rules of the Connect History page (`CQUILL_View_History`), without its
// window: which rows the list shows and in what order, what each cell says,
// what the profile filter offers, and what the month buttons total.
//
// The page reloads the history files every time it is shown, and a user who
// keeps the card connected in short sessions collects tens of thousands of
// records a year, so the rows are indexes into the loaded records: the cell
// texts are made once per load, and sorting and filtering move indexes only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utility/history/history_log.h"
#include "utility/history/history_totals.h"

namespace vireo::history {

// Control ids of the page.
inline constexpr int kHistoryList = 1021;
inline constexpr int kTotalsFrame = 1058;
inline constexpr int kProfileLabel = 1059;
inline constexpr int kProfileCombo = 1002;
inline constexpr int kThisMonthButton = 1040;
inline constexpr int kLastMonthButton = 1008;
inline constexpr int kMonthBeforeLastButton = 1041;

// The list's columns, in order.
enum HistoryColumn : int {
  kProfileColumn,
  kStartColumn,
  kEndColumn,
  kConnectTimeColumn,
  kSentColumn,
  kReceivedColumn,
  kHistoryColumnCount
};

// Column 0 reads from the left, the times and amounts from the right.
constexpr bool IsRightAligned(int column) { return column != kProfileColumn; }

// Texts in the current language.
std::string HistoryColumnCaption(int column);
// The first item of the profile filter, "All Profile Name".
std::string AllProfilesText();
// The page's title, which also names its list.
std::string HistoryPageTitle();
// Control id and caption, for the group box, the label and the buttons.
std::vector<std::pair<int, std::string>> HistoryPageCaptions();

// `CompareHistoryRows` for columns 1 to 5: the shorter text first, texts of
// one length by UTF-16 code units. `a` and `b` are each the concatenation of
// their parts (the start and end times make one key).
int CompareLengthFirst(std::string_view a1, std::string_view a2, std::string_view b1,
                       std::string_view b2);

class HistoryPageModel {
 public:
  // `ShowHistory` once the history is loaded: every record listed, newest
  // start first, no filter.
  void ShowHistory(LoadedHistory history);

  // The rows as the list shows them.
  std::size_t RowCount() const { return rows_.size(); }
  std::string_view CellText(std::size_t row, int column) const;
  // The index in Records() of a shown row.
  std::uint32_t RecordIndex(std::size_t row) const { return rows_[row]; }
  const std::vector<HistoryRecord>& Records() const { return history_.records; }

  // `SortByColumn`: a first click on a column sorts it largest first, each
  // further click on the same column reverses it. Rows that compare equal
  // keep their order.
  void SortByColumn(int column);
  int SortColumn() const { return sortColumn_; }
  bool SortDescending(int column) const { return sortDescending_[Index(column)]; }

  // `FillProfileCombo`: "All Profile Name", then each profile of the records
  // once, the largest by UTF-16 code units first; with the item to select.
  struct ComboList {
    std::vector<std::string> items;
    int selected = 0;
  };
  ComboList FillProfileCombo();

  // `OnProfileSelected`: `index` of the items of the last FillProfileCombo
  // (-1: nothing selected). The list shows the chosen profile's records, or
  // every record for "All Profile Name", newest start first. Returns the
  // item the filter shows as selected.
  int OnProfileSelected(int index);
  // The profile whose records are listed; nullopt for all.
  const std::optional<std::string>& Filter() const { return filter_; }

  // `ShowMonthTotals`: the rows as shown that started in `month` of `year`.
  HistoryTotalValues MonthTotals(int year, int month) const;
  // The three month buttons: back 0 this month, 1 last month, 2 the month
  // before last, each in the year it falls in.
  std::pair<int, int> ButtonMonth(int back) const;

  int CurrentYear() const { return history_.currentYear; }

 private:
  static std::size_t Index(int column) { return static_cast<std::size_t>(column); }
  // `FillHistoryList`: the matching records in file order.
  void FillHistoryList();
  void SortNewestFirst();
  void Sort();
  // The text a row sorts by in columns 1 to 5, as its two parts.
  std::pair<std::string_view, std::string_view> SortText(std::uint32_t record) const;
  struct SortKey;
  bool MakeSortKey(std::uint32_t record, SortKey& key) const;
  bool RowLess(std::uint32_t a, std::uint32_t b) const;
  int CompareHistoryRows(std::uint32_t a, std::uint32_t b) const;

  LoadedHistory history_;
  // Per record: its grouped byte counts in `grouped_`, its profile's place
  // among the sorted profiles, and whether its sortable cells are ASCII (so
  // their lengths count bytes).
  struct Cells {
    std::uint32_t sentOffset = 0;
    std::uint32_t receivedOffset = 0;
    std::uint16_t sentLength = 0;
    std::uint16_t receivedLength = 0;
    bool ascii = true;
    std::uint32_t profileRank = 0;  // larger sorts later by UTF-16 code units
  };
  std::string grouped_;
  std::vector<Cells> cells_;
  // The distinct profiles, the largest first.
  std::vector<std::string_view> profiles_;
  std::vector<std::uint32_t> rows_;
  std::optional<std::string> filter_;
  std::vector<std::string> comboItems_;
  int sortColumn_ = -1;
  std::array<bool, kHistoryColumnCount> sortDescending_{};
};

}  // namespace vireo::history
