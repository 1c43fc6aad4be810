// `CQUILL_View_History`: the Connect History page of the main window. It
// lists the connections of the last year from the history files, newest
// first; the user narrows the list to one profile, sorts it by any column,
// and totals the listed connections of this month, last month or the month
// before last. Everything is read again each time the page is shown; the
// page never writes.
#pragma once

#include <QPixmap>
#include <functional>

#include "platform/qt/controls.h"
#include "platform/qt/property_page.h"
#include "utility/history/history_log.h"
#include "utility/history/history_page_model.h"
#include "utility/history/window/history_table.h"

namespace vireo::history {

// What the page works through; every reference outlives the page.
struct HistoryPageServices {
  HistoryLog& log;
  // The main window's current status image.
  std::function<ui::StatusPicture()> statusImage;
};

class CQUILL_View_History : public ui::PropertyPage {
 public:
  CQUILL_View_History(platform::MessageLoop& loop, HistoryPageServices services);
  ~CQUILL_View_History() override;

  // `RefreshStatusImage`: takes the main window's current status image.
  void RefreshStatusImage();

  const HistoryPageModel& Model() const { return model_; }
  HistoryTableView& List() const { return *list_; }

 protected:
  void OnInitDialog() override;
  void OnSetActive() override;
  void OnKillActive() override;
  void OnSize(int width, int height) override;
  void OnNotice(int id, ui::Notice notice, int arg) override;

 private:
  void InitHistoryPage();
  void SetHistoryTexts();
  void ShowHistory();
  void FillProfileCombo();
  void OnProfileSelected();
  void SortByColumn(int column);
  // `back`: 0 this month, 1 last month, 2 the month before last.
  void ShowMonthTotals(int back);
  void ShowSheetButtons(bool show);
  // `LayoutHistoryPage` for a client area of width x height.
  void LayoutHistoryPage(int width, int height);

  HistoryPageServices services_;
  HistoryPageModel model_;
  HistoryTableModel* table_ = nullptr;
  HistoryTableView* list_ = nullptr;
  ui::ComboBox* combo_ = nullptr;
};

}  // namespace vireo::history
