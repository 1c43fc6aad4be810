// The utility's notification-area menu as stored (menu resource 32772):
// every label is replaced from the text table when the menu opens.
#pragma once

#include <vector>

#include "platform/tray.h"

namespace vireo::ui {

inline std::vector<platform::TrayMenuItem> StoredTrayMenu() {
  return {
      {32771, "接続", true}, {0, "", true}, {32778, "切断", false}, {0, "", true},
      {32774, "表示", true}, {0, "", true}, {32779, "終了", true},
  };
}

}  // namespace vireo::ui
