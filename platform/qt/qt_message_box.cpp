#include "platform/qt/qt_message_box.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <map>

#include "platform/qt/control_host.h"

namespace vireo::ui {
using namespace vireo::platform;
namespace {

QMessageBox::StandardButton StandardButtonFor(int result) {
  switch (result) {
    case IDOK:
      return QMessageBox::Ok;
    case IDCANCEL:
      return QMessageBox::Cancel;
    case IDABORT:
      return QMessageBox::Abort;
    case IDRETRY:
      return QMessageBox::Retry;
    case IDIGNORE:
      return QMessageBox::Ignore;
    case IDYES:
      return QMessageBox::Yes;
    case IDNO:
      return QMessageBox::No;
    default:
      return QMessageBox::NoButton;
  }
}

QMessageBox::Icon IconFor(MessageBoxIcon icon) {
  switch (icon) {
    case MessageBoxIcon::Error:
      return QMessageBox::Critical;
    case MessageBoxIcon::Question:
      return QMessageBox::Question;
    case MessageBoxIcon::Warning:
      return QMessageBox::Warning;
    case MessageBoxIcon::Information:
      return QMessageBox::Information;
    case MessageBoxIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

// A box whose button set has no Cancel (Yes/No, Abort/Retry/Ignore) cannot be
// dismissed: Esc and the close request do nothing, an answer must be chosen.
class Box : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;
  bool dismissable = true;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (!dismissable && event->matches(QKeySequence::Cancel)) {
      event->accept();
      return;
    }
    QMessageBox::keyPressEvent(event);
  }
  void closeEvent(QCloseEvent* event) override {
    if (!dismissable) {
      event->ignore();
      return;
    }
    QMessageBox::closeEvent(event);
  }
};

}  // namespace

QtTranslation::~QtTranslation() {
  if (installed_) QCoreApplication::removeTranslator(&translator_);
}

bool QtTranslation::Load(const std::string& locale) {
  if (locale != loadedLocale_) {
    loadedLocale_ = locale;
    loaded_ = translator_.load(QStringLiteral("qtbase_") + QString::fromStdString(locale),
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  }
  return loaded_;
}

bool QtTranslation::Follow(const std::string& locale) {
  if (installed_ && locale != loadedLocale_) {
    QCoreApplication::removeTranslator(&translator_);
    installed_ = false;
  }
  const bool wanted = !locale.empty();
  if (wanted && !installed_ && Load(locale)) {
    installed_ = QCoreApplication::installTranslator(&translator_);
  } else if (!wanted && installed_) {
    QCoreApplication::removeTranslator(&translator_);
    installed_ = false;
  }
  return installed_;
}

QtMessageBox::QtMessageBox(LabelsSource labels, OwnerLookup lookup)
    : labels_(std::move(labels)), lookup_(std::move(lookup)) {
  if (!lookup_) lookup_ = [](WindowId owner) { return FindWindowWidget(owner); };
}

int QtMessageBox::ShowMessage(WindowId owner, const std::string& text, const std::string& caption,
                              unsigned style) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return 0;
  if (ended_) return 0;

  const MessageBoxLabels labels = labels_ ? labels_() : MessageBoxLabels{};
  translation_.Follow(labels.toolkitLocale);  // before the buttons take their texts
  const MessageBoxForm form = DescribeStyle(style);

  QWidget* ownerWidget = lookup_(owner);
  Box box(ownerWidget ? ownerWidget->window() : nullptr);
  // A box must never end the program, even when every other window is hidden.
  box.setAttribute(Qt::WA_QuitOnClose, false);
  box.setWindowTitle(Q(caption));
  box.setTextFormat(Qt::PlainText);
  box.setText(Q(text));
  // A screen reader announces the box by its caption and reads the text
  // with it, whichever button has the focus.
  box.setAccessibleName(Q(caption));
  box.setAccessibleDescription(Q(text));
  box.setIcon(IconFor(form.icon));
  // The box's window menu belongs to the window manager here; it has no
  // Move/Close entries the program could relabel, so only buttons change.
  std::map<const QAbstractButton*, int> results;
  for (int result : form.buttons) {
    QPushButton* button = box.addButton(StandardButtonFor(result));
    button->setObjectName(QString::number(result));
    if (labels.toolkitLocale.empty()) {
      if (result == IDYES && !labels.yes.empty()) button->setText(Q(labels.yes));
      if (result == IDNO && !labels.no.empty()) button->setText(Q(labels.no));
    }
    results[button] = result;
    if (result == form.defaultResult) box.setDefaultButton(button);
    if (result == form.escapeResult) box.setEscapeButton(button);
  }
  box.dismissable = form.escapeResult != 0;
  open_.emplace_back(&box);
  box.exec();
  std::erase_if(open_, [&box](const QPointer<QMessageBox>& b) { return b.isNull() || b == &box; });
  if (ended_) return 0;
  const auto it = results.find(box.clickedButton());
  return it == results.end() ? 0 : it->second;
}

void QtMessageBox::EndAllBoxes() {
  ended_ = true;
  // done() bypasses the close refusal of boxes that must be answered. Each
  // box's own loop ends once the code running above it returns.
  for (const QPointer<QMessageBox>& box : open_) {
    if (box) box->done(0);
  }
}

}  // namespace vireo::ui
