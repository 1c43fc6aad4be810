/*
 * Presents the page model's rows to a Qt table view without copying them. HistoryTableModel holds
 * a reference to the HistoryPageModel, so that model must outlive it, and it answers each cell,
 * caption and alignment query on demand. Captions live in the table model and are set one column
 * at a time, and each change repaints that header section. HistoryTableView fixes the list's look
 * and selection rules and turns header clicks into ColumnClick notices.
 */
#include "utility/history/window/history_table.h"

#include <QHeaderView>
#include <QScrollBar>

#include "platform/qt/control_host.h"

namespace vireo::history {
namespace {

// Shared by cells and header, so a caption lines up with its column; every cell is vertically
// centred.
QVariant Alignment(int column) {
  return QVariant::fromValue((IsRightAligned(column) ? Qt::AlignRight : Qt::AlignLeft) |
                             Qt::AlignVCenter);
}

}  // namespace

HistoryTableModel::HistoryTableModel(const HistoryPageModel& rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows) {}

int HistoryTableModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible root has rows, so any valid parent reports none.
  return parent.isValid() ? 0 : static_cast<int>(rows_.RowCount());
}

int HistoryTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kHistoryColumnCount;
}

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const {
  // A row at or past the page model's current count gets an empty QVariant instead of a read
  // beyond the rows.
  if (!index.isValid() || static_cast<std::size_t>(index.row()) >= rows_.RowCount()) return {};
  if (role == Qt::DisplayRole) {
    const std::string_view text =
        rows_.CellText(static_cast<std::size_t>(index.row()), index.column());
    // The length is passed explicitly, so the view need not end with a null.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  }
  if (role == Qt::TextAlignmentRole) return Alignment(index.column());
  return {};
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kHistoryColumnCount) return {};
  if (role == Qt::DisplayRole) return captions_[static_cast<std::size_t>(section)];
  if (role == Qt::TextAlignmentRole) return Alignment(section);
  return {};
}

void HistoryTableModel::SetColumnCaption(int column, const QString& caption) {
  if (column < 0 || column >= kHistoryColumnCount) return;
  captions_[static_cast<std::size_t>(column)] = caption;
  emit headerDataChanged(Qt::Horizontal, column, column);
}

HistoryTableView::HistoryTableView(QWidget* parent) : QTableView(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(false);
  setWordWrap(false);
  setTabKeyNavigation(false);
  setSortingEnabled(false);  // the page sorts, on its own terms
  verticalHeader()->hide();
  // Rows of one height, so a long list costs nothing to measure.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // One line of the current font plus four pixels.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setSectionsMovable(false);
  horizontalHeader()->setStretchLastSection(false);
  horizontalHeader()->setHighlightSections(false);
  QObject::connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
                   [this](int column) { ui::NotifyHost(this, ui::Notice::ColumnClick, column); });
}

int HistoryTableView::ClientWidth() const {
  // From the current geometry, which may not have reached the viewport yet
  // while the list is hidden.
  const QScrollBar* bar = verticalScrollBar();
  // Example: a maximum viewport 600 wide with a visible 16-pixel bar gives 584; a hidden bar
  // subtracts nothing.
  return maximumViewportSize().width() - (bar->isVisible() ? bar->width() : 0);
}

}  // namespace vireo::history
