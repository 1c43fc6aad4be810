// The notification-area entry of a window: one icon with a tip and a popup
// menu of numbered commands.
//
// The entry's state (icon, tip, menu labels and enabled states) is kept by
// the implementation whether or not the desktop shows a notification area,
// so the window logic and its tests read it the same way everywhere. Where
// no notification area exists, nothing appears on screen and the window must
// stay reachable by other means (Exists() tells the window which case holds).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vireo::platform {

struct TrayMenuItem {
  unsigned command = 0;  // 0 = separator
  std::string label;
  bool enabled = true;

  bool operator==(const TrayMenuItem&) const = default;
};

struct TrayState {
  bool added = false;  // between a successful Add and Delete
  int icon = 0;        // resource id of the icon shown
  std::string tip;
  std::vector<TrayMenuItem> menu;
};

class TrayIcon {
 public:
  struct Handlers {
    // The menu is about to open: relabel and enable its items now.
    std::function<void()> menuOpening;
    // An enabled menu item was chosen.
    std::function<void(unsigned command)> command;
    // The icon was double-clicked, or activated (a click on a tray that has
    // no double click).
    std::function<void()> doubleClick;
  };

  virtual ~TrayIcon() = default;

  // Whether the desktop has a notification area to show the entry in.
  virtual bool Exists() const = 0;

  // Adds the entry; false when it is already added.
  virtual bool Add(int icon, const std::string& tip) = 0;
  // Changes icon and tip of the added entry; false when it is not added.
  virtual bool Modify(int icon, const std::string& tip) = 0;
  // Removes the entry; false when it was not added.
  virtual bool Delete() = 0;

  // Sets the label and enabled state of the item with `command` (unknown
  // commands are ignored). Meant for the menuOpening handler.
  virtual void SetMenuItem(unsigned command, const std::string& label, bool enabled) = 0;

  virtual void SetHandlers(Handlers handlers) = 0;
  virtual TrayState State() const = 0;
};

}  // namespace vireo::platform
