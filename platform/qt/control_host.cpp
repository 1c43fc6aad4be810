/*
 * Implements ControlHost's id-based access to controls. A control is a direct child of the host
 * widget whose objectName is its decimal id, and it is looked up afresh on each call; with no
 * match, setters do nothing and readers give false or "". Text access picks a branch by control
 * type. Notices climb the parent chain to the nearest ControlHost, and window handles ride on a
 * dynamic property so they can be found across the application.
 */
#include "platform/qt/control_host.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVariant>

#include "platform/qt/controls.h"

namespace vireo::ui {
namespace {

constexpr char kWindowHandleProperty[] = "vireoWindowHandle";

}  // namespace

void SetControlId(QObject* control, int id) { control->setObjectName(QString::number(id)); }

// "1001" gives 1001, while IpAddressField's inner edits, named "field0" to "field3", give -1.
int ControlId(const QObject* control) {
  bool ok = false;
  const int id = control->objectName().toInt(&ok);
  return ok ? id : -1;
}

QWidget* ControlHost::Control(int id) const {
  QWidget* host = HostWidget();
  if (!host) return nullptr;
  // Only direct children count, so widgets nested inside a control, such as an address field's
  // octet edits, are never matched.
  return host->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

std::string ControlHost::ControlText(int id) const {
  QWidget* control = Control(id);
  // ComboBox and IpAddressField are matched with dynamic_cast before the Qt types. ComboBox is
  // also a QComboBox, and because it is tried first it is read through its own Text.
  if (auto* combo = dynamic_cast<ComboBox*>(control)) return combo->Text();
  if (auto* address = dynamic_cast<IpAddressField*>(control)) return address->Text();
  if (auto* edit = qobject_cast<QLineEdit*>(control)) return S(edit->text());
  if (auto* button = qobject_cast<QAbstractButton*>(control)) return S(button->text());
  if (auto* label = qobject_cast<QLabel*>(control)) return S(label->text());
  if (auto* group = qobject_cast<QGroupBox*>(control)) return S(group->title());
  if (auto* combo = qobject_cast<QComboBox*>(control)) return S(combo->currentText());
  return {};
}

void ControlHost::SetControlText(int id, const std::string& text) {
  QWidget* control = Control(id);
  if (auto* combo = dynamic_cast<ComboBox*>(control)) {
    // A search after -1 starts at item 0. Other control kinds, a plain QComboBox among them, are
    // left as they are.
    combo->SelectString(-1, text);
  } else if (auto* address = dynamic_cast<IpAddressField*>(control)) {
    address->SetText(text);
  } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setText(Q(text));
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(Q(text));
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(Q(text));
  } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
    group->setTitle(Q(text));
  }
}

void ControlHost::EnableControl(int id, bool enable) {
  if (QWidget* control = Control(id)) control->setEnabled(enable);
}

bool ControlHost::IsControlEnabled(int id) const {
  QWidget* control = Control(id);
  return control && control->isEnabled();
}

void ControlHost::ShowControl(int id, bool show) {
  if (QWidget* control = Control(id)) control->setVisible(show);
}

bool ControlHost::IsControlShown(int id) const {
  QWidget* control = Control(id);
  // isHidden reflects only the control's own flag, unlike isVisible, which is false while any
  // ancestor is hidden.
  return control && !control->isHidden();
}

void ControlHost::FocusControl(int id) {
  if (QWidget* control = Control(id)) control->setFocus(Qt::OtherFocusReason);
}

void ControlHost::MoveControl(int id, const QRect& geometry) {
  if (QWidget* control = Control(id)) control->setGeometry(geometry);
}

void ControlHost::SetChecked(int id, bool checked) {
  if (auto* button = qobject_cast<QAbstractButton*>(Control(id))) button->setChecked(checked);
}

bool ControlHost::IsChecked(int id) const {
  auto* button = qobject_cast<QAbstractButton*>(Control(id));
  return button && button->isChecked();
}

void ControlHost::DestroyControls() {
  QWidget* host = HostWidget();
  if (!host) return;
  // The list is copied before the loop because each delete removes the child from its parent.
  const auto children = host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (QWidget* child : children) delete child;
}

ControlHost* HostOf(const QWidget* control) {
  // Starts at the parent, so a widget is never its own host; group boxes and other plain widgets
  // in between are passed over.
  for (QWidget* w = control ? control->parentWidget() : nullptr; w; w = w->parentWidget()) {
    if (auto* host = dynamic_cast<ControlHost*>(w)) return host;
  }
  return nullptr;
}

void NotifyHost(QWidget* control, Notice notice, int arg) {
  if (ControlHost* host = HostOf(control)) host->Notify(ControlId(control), notice, arg);
}

QFont WindowFont() {
  QFont font = QApplication::font();
  // The IPA families go first, and the application font's families follow as fallbacks.
  QStringList families = {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")};
  families.append(font.families());
  font.setFamilies(families);
  font.setPointSize(9);
  return font;
}

void MarkWindow(QWidget* window, platform::WindowHandle handle) {
  window->setProperty(kWindowHandleProperty, QVariant::fromValue<qulonglong>(handle));
}

// 0 is never a window, so it finds nothing; otherwise each widget of the application is checked in
// turn.
QWidget* FindWindowWidget(std::uintptr_t handle) {
  if (handle == 0) return nullptr;
  const auto widgets = QApplication::allWidgets();
  for (QWidget* widget : widgets) {
    const QVariant mark = widget->property(kWindowHandleProperty);
    if (mark.isValid() && mark.toULongLong() == handle) return widget;
  }
  return nullptr;
}

}  // namespace vireo::ui
