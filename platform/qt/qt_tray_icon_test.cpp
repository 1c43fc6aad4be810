/*
 * Exercises QtTrayIcon with the notification area mostly forced off, so results do not depend on
 * the desktop. The tests check that Add, Modify and Delete keep their state and refuse out of
 * order, that the tip is cut, that the tray override comes from the environment or the setter,
 * that the menu is relabelled through the menuOpening handler, and that enabled actions and click
 * activations reach the handlers.
 */
#include "platform/qt/qt_tray_icon.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QPixmap>
#include <string>
#include <vector>

namespace vireo::ui {
namespace {

// A menu of numbered commands with separators, as a program stores it.
std::vector<platform::TrayMenuItem> TestMenu() {
  // Entries with command 0 become separators, giving seven actions in all; 32778 is stored
  // disabled.
  return {
      {32771, "接続", true}, {0, "", true}, {32778, "切断", false}, {0, "", true},
      {32774, "表示", true}, {0, "", true}, {32779, "終了", true},
  };
}

using platform::TrayMenuItem;

// Every id yields the same non-null picture, so only Exists decides whether the icon is shown.
QIcon SolidIcon(int) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::darkGreen);
  return QIcon(pixmap);
}

// Matches the objectName the constructor sets to the decimal command number; gives nullptr for an
// unknown command.
QAction* Action(QtTrayIcon& tray, unsigned command) {
  for (QAction* action : tray.Menu().actions()) {
    if (action->objectName() == QString::number(command)) return action;
  }
  return nullptr;
}

TEST(QtTrayIcon, StateIsKeptWithoutANotificationArea) {
  QtTrayIcon tray(TestMenu(), SolidIcon);
  tray.SetExistsOverride(false);
  EXPECT_FALSE(tray.Exists());
  EXPECT_FALSE(tray.Modify(139, "Vireo Utility")) << "nothing to modify before Add";

  EXPECT_TRUE(tray.Add(151, "Vireo ユーティリティ"));
  EXPECT_FALSE(tray.Add(152, "again")) << "one entry per icon";
  platform::TrayState state = tray.State();
  EXPECT_TRUE(state.added);
  EXPECT_EQ(state.icon, 151);
  EXPECT_EQ(state.tip, "Vireo ユーティリティ");
  // Hidden because Exists is false, even though the icon is not null.
  EXPECT_FALSE(tray.Native().isVisible());
  EXPECT_EQ(state.menu, TestMenu());
  ASSERT_EQ(tray.Menu().actions().size(), 7);
  EXPECT_TRUE(tray.Menu().actions()[1]->isSeparator());
  EXPECT_FALSE(Action(tray, 32778)->isEnabled()) << "stored grayed";

  // 200 ASCII characters are 200 UTF-16 units, so the tip is cut to kTipLimit, 127, which is also
  // 127 bytes.
  EXPECT_TRUE(tray.Modify(139, std::string(200, 'x')));
  state = tray.State();
  EXPECT_EQ(state.icon, 139);
  EXPECT_EQ(state.tip.size(), 127u) << "the tip is cut to what the platform holds";

  EXPECT_TRUE(tray.Delete());
  EXPECT_FALSE(tray.State().added);
  EXPECT_FALSE(tray.Delete());
  EXPECT_FALSE(tray.Modify(139, "tip"));
}

TEST(QtTrayIcon, WhetherATrayExistsCanBeSetEitherWay) {
  for (const char* env : {"0", "1"}) {
    // The environment is read only in the constructor, so it is set before each tray is built; the
    // setter then overrides it.
    qputenv("VIREO_TRAY", env);
    QtTrayIcon tray(TestMenu(), SolidIcon);
    EXPECT_EQ(tray.Exists(), std::string(env) == "1") << env;
    tray.SetExistsOverride(std::string(env) != "1");
    EXPECT_EQ(tray.Exists(), std::string(env) != "1") << env;
  }
  qunsetenv("VIREO_TRAY");
}

TEST(QtTrayIcon, MenuIsRelabelledOnEveryOpeningAndCommandsReachTheHandler) {
  QtTrayIcon tray(TestMenu(), SolidIcon);
  tray.SetExistsOverride(false);
  tray.Add(152, "Vireo Utility");
  int openings = 0;
  bool connected = false;
  std::vector<unsigned> commands;
  int doubleClicks = 0;
  // The three lambdas fill Handlers in the order that the counts below check: menu opening,
  // command, double click.
  tray.SetHandlers({
      [&] {
        ++openings;
        tray.SetMenuItem(32771, "Connection", !connected);
        tray.SetMenuItem(32778, "Disconnection", connected);
        tray.SetMenuItem(32774, "Disp", true);
        tray.SetMenuItem(32779, "End", true);
        // 40000 has no action, so SetMenuItem changes nothing.
        tray.SetMenuItem(40000, "unknown", true);
      },
      [&](unsigned command) { commands.push_back(command); },
      [&] { ++doubleClicks; },
  });

  // popup emits aboutToShow before it returns, so the relabelling is visible at once.
  tray.Menu().popup(QPoint(0, 0));
  EXPECT_EQ(openings, 1);
  EXPECT_EQ(Action(tray, 32771)->text(), "Connection");
  EXPECT_EQ(Action(tray, 32779)->text(), "End");
  EXPECT_TRUE(Action(tray, 32771)->isEnabled());
  EXPECT_FALSE(Action(tray, 32778)->isEnabled());
  tray.Menu().hide();

  connected = true;
  tray.Menu().popup(QPoint(0, 0));
  tray.Menu().hide();
  EXPECT_EQ(openings, 2);
  const std::vector<TrayMenuItem> expected = {
      {32771, "Connection", false}, {0, "", true}, {32778, "Disconnection", true}, {0, "", true},
      {32774, "Disp", true},        {0, "", true}, {32779, "End", true},
  };
  // SetMenuItem updated items_ as well, and separators keep their stored values.
  EXPECT_EQ(tray.State().menu, expected);

  Action(tray, 32771)->trigger();  // grayed: nothing happens
  Action(tray, 32778)->trigger();
  Action(tray, 32774)->trigger();
  // Only the enabled actions reached the command handler.
  EXPECT_EQ(commands, (std::vector<unsigned>{32778, 32774}));

  // StatusNotifier trays send an activation for a click, never a double
  // click; the right button's menu and the middle button do nothing more.
  emit tray.Native().activated(QSystemTrayIcon::Trigger);
  EXPECT_EQ(doubleClicks, 1);
  emit tray.Native().activated(QSystemTrayIcon::DoubleClick);
  EXPECT_EQ(doubleClicks, 2);
  emit tray.Native().activated(QSystemTrayIcon::Context);
  emit tray.Native().activated(QSystemTrayIcon::MiddleClick);
  // Context and MiddleClick are not open reasons, so the count stays at 2.
  EXPECT_EQ(doubleClicks, 2);
}

}  // namespace
}  // namespace vireo::ui
