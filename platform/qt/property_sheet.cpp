/*
 * Runs the sheet's page switching, button commands and modal run. Pages are activated only after
 * InitOnce, which the first setVisible(true) triggers; before that, SetActivePage only records the
 * start page. Tab changes reach OnTabChanged, which deactivates the old page and activates the new
 * one. OK, Cancel and Apply go through Command, whose hooks may claim them. RunModal nests a
 * QEventLoop that EndDialog leaves.
 */
#include "platform/qt/property_sheet.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>

#include "platform/message_box.h"
#include "platform/qt/controls.h"

namespace vireo::ui {

using platform::IDCANCEL;
using platform::IDOK;
namespace {

// An id apart from the buttons' 1, 2 and 12321, so the tab control's number does not clash with
// theirs.
constexpr int kTabControlId = 12320;
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 20;

// The last widget Tab reaches inside `root`; nullptr when none is.
QWidget* LastTabStop(QWidget* root) {
  QWidget* last = nullptr;
  // The focus chain is circular, so the walk starts after root and stops on coming back to it; the
  // last tab-focusable descendant seen wins.
  for (QWidget* w = root->nextInFocusChain(); w != root; w = w->nextInFocusChain()) {
    if (root->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus)) last = w;
  }
  return last;
}

}  // namespace

PropertySheet::PropertySheet(platform::MessageLoop& loop, QWidget* parent)
    : QWidget(parent, Qt::Window), MessageWindow(loop) {
  MarkWindow(this, handle());
  setFont(WindowFont());
  tabs_ = new QTabWidget(this);
  SetControlId(tabs_, kTabControlId);
  ok_ = AddButton(this, kSheetOk, "OK", {});
  cancel_ = AddButton(this, kSheetCancel, "Cancel", {});
  apply_ = AddButton(this, kSheetApply, "Apply", {});
  // Apply starts disabled; UpdateApplyButton enables it once any page is modified.
  apply_->setEnabled(false);
  QObject::connect(tabs_, &QTabWidget::currentChanged, this,
                   [this](int index) { OnTabChanged(index); });
}

PropertySheet::~PropertySheet() {
  // Set first, so hides during teardown are not reported to OnShowWindow.
  ending_ = true;
  // Tearing the tab control down moves its current tab; that is no activation.
  QObject::disconnect(tabs_, nullptr, this, nullptr);
  DestroyControls();
}

int PropertySheet::AddPage(PropertyPage* page, const std::string& title) {
  page->sheet_ = this;
  pages_.push_back(page);
  const int index = tabs_->addTab(page, Q(title));
  // Tab goes from the tabs through the page shown to the sheet's buttons;
  // a page joins the window's focus chain at its end, after the buttons.
  QWidget* last = LastTabStop(page);
  // A page without tab stops is linked from the tab control instead, so Tab still reaches OK after
  // the tabs.
  QWidget::setTabOrder(last ? last : tabs_, ok_);
  QWidget::setTabOrder(ok_, cancel_);
  QWidget::setTabOrder(cancel_, apply_);
  // A page added after the first show, while no page is active (the sheet had none), is activated
  // at once.
  if (initialized_ && activeIndex_ < 0) ActivateIndex(index);
  return index;
}

PropertyPage* PropertySheet::Page(int index) const {
  return index >= 0 && index < PageCount() ? pages_[static_cast<std::size_t>(index)] : nullptr;
}

int PropertySheet::PageIndex(const PropertyPage* page) const {
  const auto it = std::find(pages_.begin(), pages_.end(), page);
  return it == pages_.end() ? -1 : static_cast<int>(it - pages_.begin());
}

void PropertySheet::SetPageTitle(int index, const std::string& title) {
  if (Page(index)) tabs_->setTabText(index, Q(title));
}

std::string PropertySheet::PageTitle(int index) const {
  return Page(index) ? S(tabs_->tabText(index)) : std::string();
}

int PropertySheet::ActiveIndex() const { return initialized_ ? activeIndex_ : startIndex_; }

void PropertySheet::SetActivePage(int index) {
  if (!Page(index)) return;
  {
    // Blocked so currentChanged does not run OnTabChanged; the call at the end does the one
    // activation.
    QSignalBlocker quiet(tabs_);
    tabs_->setCurrentIndex(index);
  }
  if (!initialized_) {
    startIndex_ = index;
    return;
  }
  OnTabChanged(index);
}

void PropertySheet::OnTabChanged(int index) {
  if (!initialized_ || ending_ || index == activeIndex_ || !Page(index)) return;
  if (PropertyPage* old = Page(activeIndex_)) old->Deactivate();
  ActivateIndex(index);
}

void PropertySheet::ActivateIndex(int index) {
  activeIndex_ = index;
  pages_[static_cast<std::size_t>(index)]->Activate();
}

void PropertySheet::InitOnce() {
  initialized_ = true;
  if (!pages_.empty()) {
    const int start = std::clamp(startIndex_, 0, PageCount() - 1);
    {
      QSignalBlocker quiet(tabs_);
      tabs_->setCurrentIndex(start);
    }
    ActivateIndex(start);
  }
  OnInitDialog();
}

void PropertySheet::Command(int id) {
  switch (id) {
    case kSheetOk:
      // A hook returning true keeps the sheet open; false lets the default end the run.
      if (!OnOk()) EndDialog(IDOK);
      break;
    case kSheetCancel:
      if (!OnCancel()) EndDialog(IDCANCEL);
      break;
    case kSheetApply:
      if (!OnApply()) {
        for (PropertyPage* page : pages_) page->modified_ = false;
        UpdateApplyButton();
      }
      break;
    default:
      break;
  }
}

void PropertySheet::UpdateApplyButton() {
  apply_->setEnabled(std::any_of(pages_.begin(), pages_.end(),
                                 [](const PropertyPage* p) { return p->modified_; }));
}

void PropertySheet::Notify(int id, Notice notice, int arg) {
  if (notice == Notice::Clicked && (id == kSheetOk || id == kSheetCancel || id == kSheetApply)) {
    Command(id);
    return;
  }
  ControlHost::Notify(id, notice, arg);
}

int PropertySheet::RunModal() {
  // A second RunModal during a run returns -1 and leaves the running one's state alone.
  if (eventLoop_ != nullptr) return -1;
  endCode_.reset();
  QEventLoop loop;
  eventLoop_ = &loop;
  ShowWindow();
  // ShowWindow runs InitOnce and the show hooks, which may already have called EndDialog; the loop
  // is then never entered.
  if (!endCode_) loop.exec(QEventLoop::DialogExec);
  eventLoop_ = nullptr;
  // No code means the loop ended some other way, such as the application quitting it; that counts
  // as Cancel.
  const int code = endCode_.value_or(IDCANCEL);
  endCode_.reset();
  // Set around the hide so the run's own end is not reported as OnShowWindow(false).
  ending_ = true;
  hide();
  ending_ = false;
  OnDestroy();
  return code;
}

void PropertySheet::EndDialog(int code) {
  endCode_ = code;
  if (eventLoop_) eventLoop_->exit(code);
}

void PropertySheet::ShowWindow() { show(); }

void PropertySheet::ShowNormal() {
  // Shown first, so that whatever OnShowWindow asks is overruled by the
  // restore this call stands for.
  show();
  showNormal();
  raise();
  activateWindow();
}

void PropertySheet::Minimize() {
  if (isVisible()) {
    showMinimized();
  } else {
    setWindowState(windowState() | Qt::WindowMinimized);
  }
}

void PropertySheet::Hide() { hide(); }

void PropertySheet::HideToTray(bool trayExists) {
  if (trayExists) {
    Hide();
  } else {
    Minimize();
  }
}

std::intptr_t PropertySheet::OnMessage(platform::Message& message) {
  if (message.id == platform::WM_TIMER) OnTimer(static_cast<unsigned>(message.wParam));
  return 0;
}

void PropertySheet::setVisible(bool visible) {
  // Every way of showing goes through setVisible, so InitOnce runs before the first show whichever
  // call makes it.
  if (visible && !initialized_) InitOnce();
  QWidget::setVisible(visible);
}

void PropertySheet::PlaceButtons(int width, int height) {
  // Right-aligned with 5-pixel gaps: for width 400, Apply is at x 303, Cancel at 208 and OK at
  // 113, each 25 above the bottom.
  const int y = height - 25;
  apply_->setGeometry(width - 7 - kButtonWidth, y, kButtonWidth, kButtonHeight);
  cancel_->setGeometry(width - 12 - 2 * kButtonWidth, y, kButtonWidth, kButtonHeight);
  ok_->setGeometry(width - 17 - 3 * kButtonWidth, y, kButtonWidth, kButtonHeight);
}

void PropertySheet::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int w = width();
  const int h = height();
  // Buttons first: the active page may move them again from its OnSize.
  PlaceButtons(w, h);
  // The tab control leaves 7 pixels at the sides and top and 27 at the bottom for the buttons;
  // sizes are clamped at 0 for tiny windows.
  tabs_->setGeometry(7, 7, std::max(0, w - 14), std::max(0, h - 34));
  OnSize(w, h);
}

void PropertySheet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous() && !ending_) OnShowWindow(true);
}

void PropertySheet::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous() && !ending_) OnShowWindow(false);
}

void PropertySheet::closeEvent(QCloseEvent* event) {
  // Closing is the handler's decision (it may hide, minimise or end the run).
  event->ignore();
  OnClose();
}

void PropertySheet::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      Command(kSheetCancel);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      // Enter presses a focused push button that is visible and enabled; otherwise it counts as
      // OK, as long as OK is visible and enabled.
      auto* focused = qobject_cast<QPushButton*>(focusWidget());
      if (focused && focused->isVisible() && focused->isEnabled()) {
        focused->click();
      } else if (ok_->isVisible() && ok_->isEnabled()) {
        Command(kSheetOk);
      }
      return;
    }
    default:
      QWidget::keyPressEvent(event);
  }
}

}  // namespace vireo::ui
