/*
 * Drives a page's life and its status picture. Activate runs OnInitDialog only on the first
 * activation and OnSetActive every time. SetModified pushes the page's mark to the owning sheet's
 * Apply button. A label, made on first use, shows the status picture and is moved back to its
 * rectangle on every resize.
 */
#include "platform/qt/property_page.h"

#include <QResizeEvent>

#include "platform/qt/property_sheet.h"

namespace vireo::ui {

PropertyPage::PropertyPage(platform::MessageLoop& loop) : QWidget(nullptr), MessageWindow(loop) {
  MarkWindow(this, handle());
}

PropertyPage::~PropertyPage() { DestroyControls(); }

QWidget* PropertyPage::SheetControl(int id) const { return sheet_ ? sheet_->Control(id) : nullptr; }

void PropertyPage::SetModified(bool modified) {
  modified_ = modified;
  if (sheet_) sheet_->UpdateApplyButton();
}

QRect PropertyPage::StatusImageRect() const {
  const QSize size = statusImage_.deviceIndependentSize().toSize();
  // Anchored to the bottom edge: on a page 300 high the picture's top-left is (10, 230), sized by
  // its device-independent size.
  return QRect(QPoint(10, height() - 70), size);
}

void PropertyPage::SetStatusImage(const QPixmap& image) {
  // The card is asked for its signal every second and mostly answers the
  // same: the same picture again is not painted again.
  if (image.cacheKey() == statusImage_.cacheKey()) return;
  statusImage_ = image;
  // The label is made only when the first picture arrives, so a page that never sets one carries
  // no extra control.
  if (!statusControl_) {
    statusControl_ = new QLabel(this);
    statusControl_->setObjectName(QStringLiteral("statusImage"));
    statusControl_->setFocusPolicy(Qt::NoFocus);
    statusControl_->show();
  }
  statusControl_->setPixmap(statusImage_);
  statusControl_->setGeometry(StatusImageRect());
}

void PropertyPage::SetStatusImage(const StatusPicture& picture) {
  SetStatusImage(picture.image);
  if (statusControl_)
    statusControl_->setAccessibleName(QString::fromStdString(picture.description));
}

std::intptr_t PropertyPage::OnMessage(platform::Message& message) {
  if (message.id == platform::WM_TIMER) OnTimer(static_cast<unsigned>(message.wParam));
  return 0;
}

void PropertyPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (statusControl_) statusControl_->setGeometry(StatusImageRect());
  OnSize(width(), height());
}

void PropertyPage::Activate() {
  // Set before the hook runs, so an Activate reached from inside OnInitDialog does not initialise
  // the page a second time.
  if (!created_) {
    created_ = true;
    OnInitDialog();
  }
  OnSetActive();
}

}  // namespace vireo::ui
