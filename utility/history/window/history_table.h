// The history list of the Connect History page: a table view over the page
// model's rows. The cells are read from the model as the view paints them,
// so a heavy year costs no widget per cell.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <array>

#include "utility/history/history_page_model.h"

namespace vireo::history {

class HistoryTableModel : public QAbstractTableModel {
 public:
  HistoryTableModel(const HistoryPageModel& rows, QObject* parent);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void SetColumnCaption(int column, const QString& caption);
  // Runs `change` on the page model as one change of every row.
  template <class Change>
  void ChangeRows(Change&& change) {
    beginResetModel();
    change();
    endResetModel();
  }

 private:
  const HistoryPageModel& rows_;
  std::array<QString, kHistoryColumnCount> captions_;
};

// A report-style list: whole rows selected, no grid, column headers that
// send ColumnClick notices to the page. Tab leaves the list.
class HistoryTableView : public QTableView {
 public:
  explicit HistoryTableView(QWidget* parent);
  // The width inside the border, less a vertical scroll bar that is shown.
  int ClientWidth() const;
};

}  // namespace vireo::history
