#include "platform/qt/qt_tray_icon.h"

#include <QAction>

#include "platform/qt/control_host.h"

namespace vireo::ui {
namespace {

// The platform's tip holds 128 UTF-16 units with the terminating zero.
constexpr int kTipLimit = 127;

std::string CutTip(const std::string& tip) { return S(Q(tip).left(kTipLimit)); }

}  // namespace

QtTrayIcon::QtTrayIcon(std::vector<platform::TrayMenuItem> menu, IconProvider icons)
    : items_(std::move(menu)), icons_(std::move(icons)) {
  const QByteArray env = qgetenv("VIREO_TRAY");
  if (env == "0") existsOverride_ = false;
  if (env == "1") existsOverride_ = true;

  for (const platform::TrayMenuItem& item : items_) {
    if (item.command == 0) {
      menu_.addSeparator();
      continue;
    }
    QAction* action = menu_.addAction(Q(item.label));
    action->setObjectName(QString::number(item.command));
    action->setEnabled(item.enabled);
    const unsigned command = item.command;
    QObject::connect(action, &QAction::triggered, &menu_, [this, command] {
      if (handlers_.command) handlers_.command(command);
    });
    actions_[item.command] = action;
  }
  // Labels and states are set afresh every time the menu opens.
  QObject::connect(&menu_, &QMenu::aboutToShow, &menu_, [this] {
    if (handlers_.menuOpening) handlers_.menuOpening();
  });
  QObject::connect(&icon_, &QSystemTrayIcon::activated, &menu_,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     // A StatusNotifier tray (most desktops now) reports a
                     // click as an activation and has no double click.
                     const bool open = reason == QSystemTrayIcon::DoubleClick ||
                                       reason == QSystemTrayIcon::Trigger;
                     if (open && handlers_.doubleClick) handlers_.doubleClick();
                   });
  icon_.setContextMenu(&menu_);
}

QtTrayIcon::~QtTrayIcon() {
  icon_.hide();
  icon_.setContextMenu(nullptr);
}

bool QtTrayIcon::Exists() const {
  return existsOverride_.value_or(QSystemTrayIcon::isSystemTrayAvailable());
}

void QtTrayIcon::SetExistsOverride(std::optional<bool> exists) {
  existsOverride_ = exists;
  if (added_) Show();
}

bool QtTrayIcon::Add(int icon, const std::string& tip) {
  if (added_) return false;
  added_ = true;
  iconId_ = icon;
  tip_ = CutTip(tip);
  Show();
  return true;
}

bool QtTrayIcon::Modify(int icon, const std::string& tip) {
  if (!added_) return false;
  iconId_ = icon;
  tip_ = CutTip(tip);
  Show();
  return true;
}

bool QtTrayIcon::Delete() {
  if (!added_) return false;
  added_ = false;
  icon_.hide();
  return true;
}

void QtTrayIcon::SetMenuItem(unsigned command, const std::string& label, bool enabled) {
  const auto it = actions_.find(command);
  if (it == actions_.end()) return;
  it->second->setText(Q(label));
  it->second->setEnabled(enabled);
  for (platform::TrayMenuItem& item : items_) {
    if (item.command == command) {
      item.label = label;
      item.enabled = enabled;
    }
  }
}

platform::TrayState QtTrayIcon::State() const { return {added_, iconId_, tip_, items_}; }

void QtTrayIcon::Show() {
  if (!added_) return;
  // The dialogues set the icon on every signal poll; the notification area
  // hears of it only when it changes.
  if (iconId_ != shownIconId_ || icon_.icon().isNull()) {
    icon_.setIcon(icons_ ? icons_(iconId_) : QIcon());
    shownIconId_ = iconId_;
  }
  if (icon_.toolTip() != Q(tip_)) {
    icon_.setToolTip(Q(tip_));
    // The menu is announced by the program it belongs to; its items by
    // their labels.
    menu_.setTitle(Q(tip_));
    menu_.setAccessibleName(Q(tip_));
  }
  // Where no notification area exists nothing is shown; the state is kept.
  const bool show = Exists() && !icon_.icon().isNull();
  icon_.setVisible(show);
}

}  // namespace vireo::ui
