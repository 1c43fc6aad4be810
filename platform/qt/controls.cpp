/*
 * Builds the framework's controls on Qt widgets. ComboBox and ListView wrap Qt views with
 * index-based calls, IpAddressField joins four digit edits into one address control, and the Add
 * helpers create a widget, name it with its id, place it and show it. Each control reports user
 * actions through NotifyHost to its nearest ControlHost. IpAddressField leaves key decisions and
 * octet corrections to the ipv4_octets functions and only carries them out: it moves the focus,
 * corrects the field being left and re-sends keys.
 */
#include "platform/qt/controls.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <algorithm>
#include <numeric>

#include "platform/ipv4_octets.h"

namespace vireo::ui {
namespace {

// Comparisons of list texts ignore case, as the platform's list searches do.
bool EqualNoCase(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

template <class Match>
int SearchWrapping(const QComboBox& combo, int after, Match match) {
  const int n = combo.count();
  if (n == 0) return -1;
  // With n = 3, after = 1 checks items 2, 0, 1; after = -1 or any index out of range starts at
  // item 0. The result is -1 when the list is empty or nothing matches.
  const int first = (after < 0 || after >= n) ? 0 : after + 1;
  for (int k = 0; k < n; ++k) {
    const int i = (first + k) % n;
    if (match(combo.itemText(i))) return i;
  }
  return -1;
}

template <class W>
W* Place(W* control, int id, const QRect& geometry) {
  SetControlId(control, id);
  // An invalid rectangle, such as a default QRect, leaves the size and position to Qt.
  if (geometry.isValid()) control->setGeometry(geometry);
  // A child added to a window that is already shown stays hidden until it is shown itself.
  control->show();
  return control;
}

}  // namespace

// --- ComboBox

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  setInsertPolicy(QComboBox::NoInsert);
  // The platform's drop-down lists show up to 30 items before scrolling.
  setMaxVisibleItems(30);
  // activated fires only for a choice the user makes, so setCurrentIndex from code sends no
  // SelChange.
  QObject::connect(this, qOverload<int>(&QComboBox::activated), this,
                   [this](int index) { NotifyHost(this, Notice::SelChange, index); });
}

void ComboBox::showPopup() {
  // Sent before the list opens, so the window can refill the items that the popup then shows.
  NotifyHost(this, Notice::DropDown);
  QComboBox::showPopup();
}

int ComboBox::AddString(const std::string& text) {
  addItem(Q(text));
  return count() - 1;
}

void ComboBox::InsertString(int index, const std::string& text) {
  // A negative index appends.
  insertItem(index < 0 ? count() : index, Q(text));
}

void ComboBox::DeleteString(int index) {
  if (index >= 0 && index < count()) removeItem(index);
}

void ComboBox::ResetContent() {
  clear();
  // Leaves the box with no selection, so Text reads "".
  setCurrentIndex(-1);
}

std::string ComboBox::ItemText(int index) const {
  return index >= 0 && index < count() ? S(itemText(index)) : std::string();
}

// An index out of range clears the selection instead of keeping the old one.
void ComboBox::SetCurSel(int index) { setCurrentIndex(index >= 0 && index < count() ? index : -1); }

std::string ComboBox::Text() const {
  return currentIndex() >= 0 ? S(itemText(currentIndex())) : std::string();
}

// The whole text must match, ignoring case; the search starts after `after` and wraps.
int ComboBox::FindStringExact(int after, const std::string& text) const {
  const QString wanted = Q(text);
  return SearchWrapping(*this, after,
                        [&](const QString& item) { return EqualNoCase(item, wanted); });
}

int ComboBox::FindStringPrefix(int after, const std::string& text) const {
  const QString wanted = Q(text);
  return SearchWrapping(*this, after, [&](const QString& item) {
    return item.startsWith(wanted, Qt::CaseInsensitive);
  });
}

int ComboBox::SelectString(int after, const std::string& text) {
  const int index = FindStringPrefix(after, text);
  // With no match, the current selection stays and -1 is returned.
  if (index >= 0) setCurrentIndex(index);
  return index;
}

// --- ListView

ListView::ListView(QWidget* parent) : QTreeWidget(parent) {
  // Columns exist only through AddColumn, which keeps alignments_ in step with columnCount.
  setColumnCount(0);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSortingEnabled(false);  // the window sorts, on its own terms
  header()->setSectionsClickable(true);
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  // Header clicks are passed on as ColumnClick with the column index; any sorting is left to the
  // window.
  QObject::connect(header(), &QHeaderView::sectionClicked, this,
                   [this](int column) { NotifyHost(this, Notice::ColumnClick, column); });
}

int ListView::AddColumn(const std::string& caption, int width, Qt::Alignment align) {
  const int column = columnCount();
  setColumnCount(column + 1);
  // alignments_ is indexed by column, so SetItemText can reapply a column's alignment to every
  // cell it writes.
  alignments_.push_back(align);
  headerItem()->setText(column, Q(caption));
  headerItem()->setTextAlignment(column, align | Qt::AlignVCenter);
  setColumnWidth(column, width);
  return column;
}

void ListView::SetColumnCaption(int column, const std::string& caption) {
  if (column >= 0 && column < columnCount()) headerItem()->setText(column, Q(caption));
}

std::string ListView::ColumnCaption(int column) const {
  return column >= 0 && column < columnCount() ? S(headerItem()->text(column)) : std::string();
}

int ListView::ClientWidth() const {
  // From the current geometry, which may not have reached the viewport yet
  // while the list is hidden.
  const QScrollBar* bar = verticalScrollBar();
  return maximumViewportSize().width() - (bar->isVisible() ? bar->width() : 0);
}

int ListView::InsertItem(int row, const std::string& text) {
  // Out-of-range rows are clamped: with 3 items, -5 inserts at 0 and 100 inserts at 3. The return
  // value is the row actually used.
  const int at = std::clamp(row, 0, topLevelItemCount());
  auto* item = new QTreeWidgetItem();
  insertTopLevelItem(at, item);
  SetItemText(at, 0, text);
  // Every new row starts with data 0.
  SetItemData(at, 0);
  return at;
}

void ListView::SetItemText(int row, int column, const std::string& text) {
  QTreeWidgetItem* item = topLevelItem(row);
  if (!item || column < 0 || column >= columnCount()) return;
  item->setText(column, Q(text));
  item->setTextAlignment(column, alignments_[static_cast<std::size_t>(column)] | Qt::AlignVCenter);
}

std::string ListView::ItemText(int row, int column) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item ? S(item->text(column)) : std::string();
}

void ListView::SetItemData(int row, std::int32_t value) {
  // The value sits in column 0 under Qt::UserRole. A missing row is ignored here, and ItemData
  // reads 0 for one.
  if (QTreeWidgetItem* item = topLevelItem(row)) item->setData(0, Qt::UserRole, value);
}

std::int32_t ListView::ItemData(int row) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

// Sorts rows by their item data with the caller's compare, where a negative result puts the first
// value first. Data 30, 10, 20 under an ascending compare gives the order 1, 2, 0.
void ListView::SortItems(const Compare& compare) {
  const int n = topLevelItemCount();
  std::vector<int> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  std::vector<std::int32_t> values(order.size());
  for (int i = 0; i < n; ++i) values[static_cast<std::size_t>(i)] = ItemData(i);
  // Only the permutation moves during the sort; the rows are moved after.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return compare(values[static_cast<std::size_t>(a)], values[static_cast<std::size_t>(b)]) < 0;
  });
  // All rows are taken out at once and put back in the computed order.
  QList<QTreeWidgetItem*> items = invisibleRootItem()->takeChildren();
  QList<QTreeWidgetItem*> sorted;
  sorted.reserve(items.size());
  for (int i : order) sorted.append(items[i]);
  addTopLevelItems(sorted);
}

// --- IpAddressField

IpAddressField::IpAddressField(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(2, 0, 2, 0);
  row->setSpacing(0);
  // Each octet edit accepts at most three digits and nothing else.
  static const QRegularExpression kDigits(QStringLiteral("[0-9]{0,3}"));
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      auto* dot = new QLabel(QStringLiteral("."), this);
      dot->setAlignment(Qt::AlignCenter);
      row->addWidget(dot);
    }
    auto* field = new QLineEdit(this);
    // These names are not numbers, so the octet edits are never taken for controls.
    field->setObjectName(QStringLiteral("field%1").arg(i));
    field->setFrame(false);
    field->setAlignment(Qt::AlignCenter);
    field->setMaxLength(3);
    field->setValidator(new QRegularExpressionValidator(kDigits, field));
    // The frame filters every octet's events: key presses go through ClassifyOctetKey and
    // ActOnOctetKey, and focus loss triggers Correct.
    field->installEventFilter(this);
    // Tab enters the control at its first octet and then leaves it; inside,
    // the octets are reached by typing, ".", a blank and the cursor keys.
    if (i > 0) field->setFocusPolicy(Qt::ClickFocus);
    // textEdited comes only from the user, so setText in SetOctets or Correct sends no
    // FieldChanged through here.
    QObject::connect(field, &QLineEdit::textEdited, this, [this, i] { OnFieldEdited(i); });
    row->addWidget(field, 1);
    fields_[static_cast<std::size_t>(i)] = field;
  }
  // Focus given to the control lands on the first octet.
  setFocusProxy(fields_[0]);
}

void IpAddressField::SetOctets(const std::array<std::uint8_t, 4>& octets) {
  for (std::size_t i = 0; i < 4; ++i) fields_[i]->setText(QString::number(octets[i]));
}

std::array<std::uint8_t, 4> IpAddressField::Octets() const {
  std::array<std::uint8_t, 4> octets{};
  for (std::size_t i = 0; i < 4; ++i) octets[i] = platform::OctetValue(S(fields_[i]->text()));
  return octets;
}

void IpAddressField::SetAddress(std::uint32_t address) {
  // The most significant byte is the first octet, so 0xC0A80001 gives 192.168.0.1.
  SetOctets({static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
             static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)});
}

std::uint32_t IpAddressField::Address() const {
  const auto o = Octets();
  return (std::uint32_t{o[0]} << 24) | (std::uint32_t{o[1]} << 16) | (std::uint32_t{o[2]} << 8) |
         o[3];
}

std::string IpAddressField::Text() const {
  const auto o = Octets();
  return std::to_string(o[0]) + "." + std::to_string(o[1]) + "." + std::to_string(o[2]) + "." +
         std::to_string(o[3]);
}

bool IpAddressField::SetText(const std::string& text) {
  const QStringList parts = Q(text).split(QLatin1Char('.'));
  // "1.2.3" and "1.2.3.4.5" fail here and leave the fields as they were.
  if (parts.size() != 4) return false;
  std::array<std::uint8_t, 4> octets{};
  for (int i = 0; i < 4; ++i) {
    const QString& part = parts[i];
    bool ok = part.size() >= 1 && part.size() <= 3;
    for (QChar c : part) ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const int value = ok ? part.toInt() : -1;
    if (value < 0 || value > 255) return false;
    octets[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
  }
  SetOctets(octets);
  return true;
}

void IpAddressField::ClearAddress() {
  // clear does not emit textEdited, so no FieldChanged follows.
  for (QLineEdit* field : fields_) field->clear();
}

int IpAddressField::FilledFields() const {
  return static_cast<int>(std::count_if(fields_.begin(), fields_.end(),
                                        [](QLineEdit* f) { return !f->text().isEmpty(); }));
}

void IpAddressField::OnFieldEdited(int index) {
  // The window hears of the edit before any automatic advance corrects this field and moves on.
  NotifyHost(this, Notice::FieldChanged, index);
  QLineEdit* field = Field(index);
  if (platform::AdvanceAfterTyping(index, S(field->text()), field->cursorPosition())) {
    MoveTo(index, index + 1, true);
  }
}

void IpAddressField::Correct(int index) {
  QLineEdit* field = Field(index);
  const QString corrected = Q(platform::CorrectedOctet(S(field->text())));
  // Unchanged text returns early, so focus moves that change nothing send no FieldChanged.
  if (corrected == field->text()) return;
  field->setText(corrected);
  NotifyHost(this, Notice::FieldChanged, index);
}

void IpAddressField::MoveTo(int from, int index, bool selectAll) {
  // The field being left is corrected now, whether or not the toolkit tells
  // it that it lost the focus.
  Correct(from);
  QLineEdit* field = Field(index);
  field->setFocus(Qt::TabFocusReason);
  if (selectAll) {
    field->selectAll();
  } else {
    field->end(false);
  }
}

void IpAddressField::SetAccessibleLabel(const std::string& label) {
  setAccessibleName(Q(label));
  // The focus is always in one octet: each says whose octet it is.
  for (int i = 0; i < platform::kOctetFields; ++i) {
    // A label "Server" names the octets "Server 1/4" to "Server 4/4".
    Field(i)->setAccessibleName(Q(label) + QStringLiteral(" %1/4").arg(i + 1));
  }
}

void IpAddressField::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) {
    // A disabled field is painted with the Window role instead of Base.
    setBackgroundRole(isEnabled() ? QPalette::Base : QPalette::Window);
  }
  QFrame::changeEvent(event);
}

bool IpAddressField::eventFilter(QObject* watched, QEvent* event) {
  const auto it = std::find(fields_.begin(), fields_.end(), watched);
  // Events of other watched objects go to the base filter untouched.
  if (it == fields_.end()) return QFrame::eventFilter(watched, event);
  const int index = static_cast<int>(it - fields_.begin());
  if (event->type() == QEvent::FocusOut) {
    // The field is corrected on focus loss, and the event still goes on to the edit.
    Correct(index);
    return QFrame::eventFilter(watched, event);
  }
  if (event->type() != QEvent::KeyPress) return QFrame::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  QLineEdit* field = *it;
  const QString text = key->text();
  // ch is the one character the key produced, or 0 for none or several.
  const char32_t ch = text.size() == 1 ? text.at(0).unicode() : 0;
  // Left and Right with Shift or Control are not classed as arrows, so they reach the edit and
  // select or move by word there.
  const bool plain = !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
  const platform::OctetKey kind = platform::ClassifyOctetKey(ch, key->key() == Qt::Key_Backspace,
                                                             plain && key->key() == Qt::Key_Left,
                                                             plain && key->key() == Qt::Key_Right);
  const std::string current = S(field->text());
  const platform::OctetAction action = platform::ActOnOctetKey(
      kind, {index, current, field->cursorPosition(), field->hasSelectedText()});
  // Returning true consumes the key; passing it to the base filter lets the edit handle it.
  switch (action) {
    case platform::OctetAction::Type:
      return QFrame::eventFilter(watched, event);
    case platform::OctetAction::Next:
      MoveTo(index, index + 1, true);
      return true;
    case platform::OctetAction::NextType: {
      MoveTo(index, index + 1, true);
      // The same key is re-sent to the next octet, so the character lands there instead of in this
      // one.
      QKeyEvent again(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
      QCoreApplication::sendEvent(Field(index + 1), &again);
      return true;
    }
    case platform::OctetAction::NextStart:
      MoveTo(index, index + 1, false);
      // The cursor then goes to the start of the next octet, where MoveTo had left it at the end.
      Field(index + 1)->home(false);
      return true;
    case platform::OctetAction::Previous:
      // The previous octet is entered with the cursor at its end.
      MoveTo(index, index - 1, false);
      return true;
    case platform::OctetAction::Ignore:
      return true;
  }
  return QFrame::eventFilter(watched, event);
}

// --- creation helpers

QGroupBox* AddGroupBox(QWidget* parent, int id, const std::string& text, const QRect& geometry) {
  return Place(new QGroupBox(Q(text), parent), id, geometry);
}

QLabel* AddLabel(QWidget* parent, int id, const std::string& text, const QRect& geometry,
                 Qt::Alignment align) {
  auto* label = new QLabel(parent);
  // Plain text, wrapped and aligned to the top, so any markup in a message is shown as typed.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(align | Qt::AlignTop);
  label->setText(Q(text));
  return Place(label, id, geometry);
}

QPushButton* AddButton(QWidget* parent, int id, const std::string& text, const QRect& geometry) {
  auto* button = new QPushButton(Q(text), parent);
  // The button is the connection's context, so the connection ends with it.
  QObject::connect(button, &QPushButton::clicked, button,
                   [button] { NotifyHost(button, Notice::Clicked); });
  return Place(button, id, geometry);
}

QRadioButton* AddRadioButton(QWidget* parent, int id, const std::string& text,
                             const QRect& geometry) {
  auto* radio = new QRadioButton(Q(text), parent);
  // Left off so that radios sharing a parent do not uncheck one another until MakeRadioGroup joins
  // them.
  radio->setAutoExclusive(false);
  QObject::connect(radio, &QRadioButton::clicked, radio,
                   [radio] { NotifyHost(radio, Notice::Clicked); });
  return Place(radio, id, geometry);
}

QButtonGroup* MakeRadioGroup(QWidget* parent, std::initializer_list<int> ids) {
  auto* group = new QButtonGroup(parent);
  group->setExclusive(true);
  for (int id : ids) {
    // Ids with no radio button among the parent's direct children are skipped.
    if (auto* radio =
            parent->findChild<QRadioButton*>(QString::number(id), Qt::FindDirectChildrenOnly)) {
      // The group's button id is the control id, so checkedId reports the control id.
      group->addButton(radio, id);
      // The group decides which button is checked; auto-exclusive is what
      // makes a screen reader call them radio buttons, not check boxes.
      radio->setAutoExclusive(true);
    }
  }
  return group;
}

ComboBox* AddComboBox(QWidget* parent, int id, const QRect& geometry) {
  return Place(new ComboBox(parent), id, geometry);
}

ListView* AddListView(QWidget* parent, int id, const QRect& geometry) {
  return Place(new ListView(parent), id, geometry);
}

QLineEdit* AddEdit(QWidget* parent, int id, const QRect& geometry, int limit, bool hidden) {
  auto* edit = new QLineEdit(parent);
  // A limit of 0 or less keeps Qt's default maximum length.
  if (limit > 0) edit->setMaxLength(limit);
  if (hidden) edit->setEchoMode(QLineEdit::Password);
  // textChanged is used so that text set by code also reaches the window.
  QObject::connect(edit, &QLineEdit::textChanged, edit,
                   [edit] { NotifyHost(edit, Notice::Changed); });
  return Place(edit, id, geometry);
}

IpAddressField* AddIpAddress(QWidget* parent, int id, const QRect& geometry) {
  return Place(new IpAddressField(parent), id, geometry);
}

QProgressBar* AddProgressBar(QWidget* parent, int id, const QRect& geometry) {
  auto* bar = new QProgressBar(parent);
  // A 0 to 100 bar with no percentage text, starting empty.
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  return Place(bar, id, geometry);
}

}  // namespace vireo::ui
