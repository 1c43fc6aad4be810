// The notification-area entry over QSystemTrayIcon and a QMenu.
//
// Whether the desktop has a notification area: the override when one is set
// (SetExistsOverride, or VIREO_TRAY=0/1 in the environment at construction),
// otherwise what Qt reports at the time of asking. Without one, the entry is
// kept but not shown.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <functional>
#include <map>
#include <optional>

#include "platform/tray.h"

namespace vireo::ui {

class QtTrayIcon : public platform::TrayIcon {
 public:
  // The picture for an icon resource id (a null icon shows nothing).
  using IconProvider = std::function<QIcon(int iconId)>;

  QtTrayIcon(std::vector<platform::TrayMenuItem> menu, IconProvider icons);
  ~QtTrayIcon() override;

  bool Exists() const override;
  void SetExistsOverride(std::optional<bool> exists);

  bool Add(int icon, const std::string& tip) override;
  bool Modify(int icon, const std::string& tip) override;
  bool Delete() override;
  void SetMenuItem(unsigned command, const std::string& label, bool enabled) override;
  void SetHandlers(Handlers handlers) override { handlers_ = std::move(handlers); }
  platform::TrayState State() const override;

  // The toolkit objects, for the program's wiring and for tests that act as
  // the user (open the menu, double-click the icon).
  QSystemTrayIcon& Native() { return icon_; }
  QMenu& Menu() { return menu_; }

 private:
  void Show();

  std::vector<platform::TrayMenuItem> items_;
  std::map<unsigned, QAction*> actions_;
  IconProvider icons_;
  Handlers handlers_;
  std::optional<bool> existsOverride_;
  bool added_ = false;
  int iconId_ = 0;
  int shownIconId_ = 0;  // the icon last handed to the notification area
  std::string tip_;
  QMenu menu_;
  QSystemTrayIcon icon_;
};

}  // namespace vireo::ui
