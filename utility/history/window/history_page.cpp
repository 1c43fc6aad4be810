/*
 * Shows the connect history in a property page. The constructor makes the list, the profile filter
 * and the three month buttons, and lays them out for the template size. Each activation reloads
 * the history through services_.log, puts it into model_, refills the filter and sets every text
 * again in the current language. Control notices reach model_ through OnNotice, and each change to
 * model_'s rows is wrapped in table_->ChangeRows. A month button opens the totals dialog modally
 * for the month it names.
 */
#include "utility/history/window/history_page.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <utility>

#include "platform/qt/pixel_layout.h"
#include "platform/qt/property_sheet.h"
#include "utility/history/window/history_layouts.h"
#include "utility/history/window/history_total_dialog.h"

namespace vireo::history {
namespace {

// The month buttons keep their fixed width; a caption too long for it
// ("Month Before Last") is set a little smaller rather than cut.
void FitCaption(QPushButton& button, const QFont& font) {
  // initFrom takes the button's style state, palette and direction so the size the style asks for
  // matches the real button.
  QStyleOptionButton option;
  option.initFrom(&button);
  QFont fitted = font;
  // Recomputes the width needed for the current text at the trial font on every call, so each
  // shrink step is measured afresh.
  auto fits = [&] {
    option.text = button.text();
    option.fontMetrics = QFontMetrics(fitted);
    const QSize needed = button.style()->sizeFromContents(
        QStyle::CT_PushButton, &option, option.fontMetrics.size(Qt::TextShowMnemonic, option.text),
        &button);
    return needed.width() <= button.width();
  };
  while (!fits() && fitted.pointSizeF() > 7) fitted.setPointSizeF(fitted.pointSizeF() - 0.5);
  // Callers pass the page font each time, so a caption that got shorter after a language change
  // returns to full size.
  button.setFont(fitted);
}

}  // namespace

CQUILL_View_History::CQUILL_View_History(platform::MessageLoop& loop, HistoryPageServices services)
    : ui::PropertyPage(loop), services_(std::move(services)) {
  // The font is set before any child is made, so the children inherit it.
  setFont(ui::WindowFont());
  list_ = new HistoryTableView(this);
  ui::SetControlId(list_, kHistoryList);
  // table_ reads model_, which is a member already built before this body runs.
  table_ = new HistoryTableModel(model_, this);
  list_->setModel(table_);
  // Group box first: the controls it frames lie above it.
  ui::AddGroupBox(this, kTotalsFrame, "", {});
  QLabel* label = ui::AddLabel(this, kProfileLabel, "", {});
  combo_ = ui::AddComboBox(this, kProfileCombo, {});
  // The buddy ties the label to the combo, so the label's accelerator focuses it and screen
  // readers read the label as its name.
  label->setBuddy(combo_);
  ui::AddButton(this, kThisMonthButton, "", {});
  ui::AddButton(this, kLastMonthButton, "", {});
  ui::AddButton(this, kMonthBeforeLastButton, "", {});
  // This places the controls once at the template size; OnSize places them again whenever the page
  // is sized.
  LayoutHistoryPage(kHistoryTemplateWidth, kHistoryTemplateHeight);
}

CQUILL_View_History::~CQUILL_View_History() {
  // The view lets go of the table before the rows it reads go.
  DestroyControls();
}

void CQUILL_View_History::RefreshStatusImage() {
  // With no status callback, an empty picture is set.
  SetStatusImage(services_.statusImage ? services_.statusImage() : ui::StatusPicture{});
}

// --- Page events

void CQUILL_View_History::OnInitDialog() { InitHistoryPage(); }

// The history is loaded again on each activation, not only at the first.
void CQUILL_View_History::OnSetActive() { ShowHistory(); }

// These are the sheet buttons that ShowHistory hides.
void CQUILL_View_History::OnKillActive() { ShowSheetButtons(true); }

void CQUILL_View_History::OnSize(int width, int height) { LayoutHistoryPage(width, height); }

void CQUILL_View_History::LayoutHistoryPage(int width, int height) {
  // width and height are the client area, and every placement in kHistoryPageLayout is resolved
  // against them.
  ui::ApplyLayout(kHistoryPageLayout, width, height, *this);
}

void CQUILL_View_History::OnNotice(int id, ui::Notice notice, int arg) {
  switch (id) {
    case kProfileCombo:
      // Dropping the list down refills it from the model before the user chooses.
      if (notice == ui::Notice::DropDown) FillProfileCombo();
      if (notice == ui::Notice::SelChange) OnProfileSelected();
      break;
    case kHistoryList:
      // arg is the clicked column index.
      if (notice == ui::Notice::ColumnClick) SortByColumn(arg);
      break;
    case kThisMonthButton:
    case kLastMonthButton:
    case kMonthBeforeLastButton:
      if (notice == ui::Notice::Clicked) {
        // The button id maps to how many months to go back: this month 0, last month 1, the month
        // before last 2.
        ShowMonthTotals(id == kThisMonthButton ? 0 : id == kLastMonthButton ? 1 : 2);
      }
      break;
    default:
      break;
  }
}

// --- The page's work

void CQUILL_View_History::InitHistoryPage() {
  // Each column a sixth of the list as it is made.
  const int width = list_->ClientWidth() / kHistoryColumnCount;
  // Each column gets the same share here; nothing here shares the widths out again when the page
  // is resized.
  for (int column = 0; column < kHistoryColumnCount; ++column) {
    list_->setColumnWidth(column, width);
  }
  // Rows are the font height plus 4 pixels, so they follow the window font.
  list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 4);
  SetHistoryTexts();
}

void CQUILL_View_History::SetHistoryTexts() {
  // The captions are set before FitCaption runs, because the fit depends on the text.
  for (const auto& [id, caption] : HistoryPageCaptions()) SetControlText(id, caption);
  for (int id : {kThisMonthButton, kLastMonthButton, kMonthBeforeLastButton}) {
    FitCaption(*ControlAs<QPushButton>(id), font());
  }
  for (int column = 0; column < kHistoryColumnCount; ++column) {
    // The headers are set through the table model, so they change with the language without the
    // list being rebuilt.
    table_->SetColumnCaption(column, ui::Q(HistoryColumnCaption(column)));
  }
  list_->setAccessibleName(ui::Q(HistoryPageTitle()));
  // Item 0 is "All Profile Name" in the current language.
  combo_->setItemText(0, ui::Q(AllProfilesText()));
}

void CQUILL_View_History::ShowSheetButtons(bool show) {
  for (int id : {ui::kSheetOk, ui::kSheetCancel, ui::kSheetApply}) {
    // A sheet that lacks one of these buttons just skips it.
    if (QWidget* button = SheetControl(id)) button->setVisible(show);
  }
}

void CQUILL_View_History::ShowHistory() {
  // This page has no use for OK, Cancel and Apply.
  ShowSheetButtons(false);
  // The page's handle is passed so that any message box from loading is owned by the page; the
  // test checks this owner.
  LoadedHistory history = services_.log.LoadHistory(handle());
  // The history is moved into model_ inside ChangeRows, like every row change here.
  table_->ChangeRows([&] { model_.ShowHistory(std::move(history)); });
  FillProfileCombo();
  // This runs after FillProfileCombo, so the translated all-profiles text replaces item 0 of the
  // freshly filled list.
  SetHistoryTexts();
  RefreshStatusImage();
}

void CQUILL_View_History::FillProfileCombo() {
  const HistoryPageModel::ComboList list = model_.FillProfileCombo();
  // The old items are cleared before the new ones go in, so refilling on each drop-down never
  // duplicates them.
  combo_->ResetContent();
  QStringList items;
  items.reserve(static_cast<qsizetype>(list.items.size()));
  for (const std::string& item : list.items) items.append(ui::Q(item));
  combo_->addItems(items);
  combo_->SetCurSel(list.selected);
}

void CQUILL_View_History::OnProfileSelected() {
  int selected = 0;
  // The index the model settles on is put back into the combo after the rows change, so the filter
  // shown matches the rows listed.
  table_->ChangeRows([&] { selected = model_.OnProfileSelected(combo_->CurSel()); });
  combo_->SetCurSel(selected);
}

void CQUILL_View_History::SortByColumn(int column) {
  table_->ChangeRows([&] { model_.SortByColumn(column); });
}

void CQUILL_View_History::ShowMonthTotals(int back) {
  const auto [year, month] = model_.ButtonMonth(back);
  // The dialog lives on the stack and DoModal blocks until it closes, so it is gone when this
  // returns.
  CQUILL_View_History_Total dialog(loop(), this, model_.MonthTotals(year, month));
  dialog.DoModal();
}

}  // namespace vireo::history
