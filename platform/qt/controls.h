// The controls the pages and dialogs use, as thin layers over Qt widgets, and
// the helpers that create them with an id, a text and a geometry.
//
// Pages place controls by absolute geometry in their own client area; group
// boxes only frame, they do not parent the controls drawn inside them (so
// create a group box before the controls it frames, which then lie above it).
#pragma once

#include <QComboBox>
#include <QFrame>
#include <QTreeWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/qt/control_host.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace vireo::ui {

// A drop-down list (the user picks, never types). The list keeps the order
// the window gives it. Opening the list first sends DropDown, so the window
// can refill it; choosing an item sends SelChange.
class ComboBox : public QComboBox {
 public:
  explicit ComboBox(QWidget* parent = nullptr);

  void showPopup() override;

  int AddString(const std::string& text);  // returns the new item's index
  void InsertString(int index, const std::string& text);
  void DeleteString(int index);
  void ResetContent();  // no items, no selection
  int Count() const { return count(); }
  std::string ItemText(int index) const;
  int CurSel() const { return currentIndex(); }  // -1 = none
  void SetCurSel(int index);                     // -1 clears the selection
  // The selected item's text; "" when none is selected.
  std::string Text() const;
  // Searches start after item `after` (-1: at the first) and wrap around;
  // both ignore case. -1 when nothing matches.
  int FindStringExact(int after, const std::string& text) const;
  int FindStringPrefix(int after, const std::string& text) const;
  // Selects the first item beginning with `text`; the selection stays when
  // none does. Returns the selected index or -1.
  int SelectString(int after, const std::string& text);
};

// A report-style list: columns with captions, rows of cell texts, a 32-bit
// value per row, and sorting by a comparator over those values.
class ListView : public QTreeWidget {
 public:
  explicit ListView(QWidget* parent = nullptr);

  // Appends a column; cells of the column take its alignment.
  int AddColumn(const std::string& caption, int width, Qt::Alignment align = Qt::AlignLeft);
  void SetColumnCaption(int column, const std::string& caption);
  std::string ColumnCaption(int column) const;
  int ColumnCount() const { return columnCount(); }
  // The width inside the border, less a vertical scroll bar that is shown.
  int ClientWidth() const;

  // Inserts a row at `row` (clamped to the end) with `text` in column 0;
  // returns its index.
  int InsertItem(int row, const std::string& text);
  void SetItemText(int row, int column, const std::string& text);
  std::string ItemText(int row, int column) const;  // "" outside the list
  int ItemCount() const { return topLevelItemCount(); }
  void DeleteAllItems() { clear(); }
  void SetItemData(int row, std::int32_t value);
  std::int32_t ItemData(int row) const;

  // Orders the rows by `compare` on their item values (negative: a before
  // b). The rows stay where they are while the comparator runs, so it may
  // read cells by row index, and equal rows keep their order.
  using Compare = std::function<int(std::int32_t a, std::int32_t b)>;
  void SortItems(const Compare& compare);

 private:
  std::vector<Qt::Alignment> alignments_;
};

// An IPv4 address as four octet fields of 0 to 255, each of which may be
// blank; keyboard rules in platform/ipv4_octets.h (digits fill a field and
// move on, "." or a blank moves on, Backspace at a field's start moves back,
// the cursor keys cross between fields, a value above 255 becomes 255 when its
// field is left). Tab enters at the first field and leaves the control. A user
// change to a field, that correction included, sends FieldChanged with the
// field's index. A disabled control shows the window colour.
class IpAddressField : public QFrame {
 public:
  explicit IpAddressField(QWidget* parent = nullptr);

  // First octet in the high byte; blank fields read 0.
  void SetAddress(std::uint32_t address);
  std::uint32_t Address() const;
  void SetOctets(const std::array<std::uint8_t, 4>& octets);
  std::array<std::uint8_t, 4> Octets() const;
  // "a.b.c.d"; SetText takes the same form and is false (changing nothing)
  // for anything else.
  std::string Text() const;
  bool SetText(const std::string& text);
  void ClearAddress();
  int FilledFields() const;
  bool IsBlank() const { return FilledFields() == 0; }
  QLineEdit* Field(int index) const { return fields_[static_cast<std::size_t>(index)]; }
  // The name a screen reader gives the control and each of its octets (the
  // label beside it).
  void SetAccessibleLabel(const std::string& label);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void OnFieldEdited(int index);
  // The field is being left: a value above 255 becomes 255.
  void Correct(int index);
  void MoveTo(int from, int index, bool selectAll);
  std::array<QLineEdit*, 4> fields_{};
};

// Creation helpers: the control is a child of `parent` with objectName `id`.
QGroupBox* AddGroupBox(QWidget* parent, int id, const std::string& text, const QRect& geometry);
// Static text; wraps at word breaks like the platform's static controls.
QLabel* AddLabel(QWidget* parent, int id, const std::string& text, const QRect& geometry,
                 Qt::Alignment align = Qt::AlignLeft);
QPushButton* AddButton(QWidget* parent, int id, const std::string& text, const QRect& geometry);
// Radio buttons are exclusive only within a group made by MakeRadioGroup.
QRadioButton* AddRadioButton(QWidget* parent, int id, const std::string& text,
                             const QRect& geometry);
QButtonGroup* MakeRadioGroup(QWidget* parent, std::initializer_list<int> ids);
ComboBox* AddComboBox(QWidget* parent, int id, const QRect& geometry);
ListView* AddListView(QWidget* parent, int id, const QRect& geometry);
// `limit` is in UTF-16 code units (0 = the toolkit's default); `hidden`
// shows the characters as bullets. Text changes send Changed.
QLineEdit* AddEdit(QWidget* parent, int id, const QRect& geometry, int limit = 0,
                   bool hidden = false);
IpAddressField* AddIpAddress(QWidget* parent, int id, const QRect& geometry);
// Range 0-100, no text on the bar.
QProgressBar* AddProgressBar(QWidget* parent, int id, const QRect& geometry);

}  // namespace vireo::ui
