// `CQUILL_PropertySheet`: the utility's only top-level window. A property
// sheet of six pages that owns the notification-area icon and its menu, runs
// the timers of the card dialogues and of the connection watch, and reacts to
// card arrival and removal, suspend and resume, console-session changes and
// the end of the session.
//
// The window is normally put away to the notification area rather than
// ended: its close box hides it (or minimises it where the desktop has no
// notification area, so it stays reachable from the task bar). Only the menu
// item "終了" / "End", the end of the session (SIGTERM, SIGINT, SIGHUP, the
// desktop's session-end request) or an outside close request end the run.
//
// Messages of the window (all on the window thread):
//   timers 0, 1, 101-103, 107, 108, WM_CARD_LINE, WM_CANCEL_CARD_REPLIES
//                                       the card dialogues
//   timer 2                             the connection watch
//   WM_DIAL_FAILED/_CONNECTED, WM_LINE_DOWN
//                                       the Connect page's dial-up engine
//   WM_DEVICECHANGE, WM_POWERBROADCAST, WM_WTSSESSION_CHANGE
//                                       the card work
//   WM_QUERYENDSESSION                  the orderly end
//   WM_CLOSE                            an outside close request
//
// An outside close request is a WM_CLOSE message to the window. The desktop's
// own close requests (the close box, the window menu's close entry, a task
// bar's "close window") all reach a program alike, so they are all taken as
// the close box; the desktop ends the program by SIGTERM or its session-end
// request instead.
#pragma once

#include <QPixmap>
#include <functional>
#include <memory>
#include <string>

#include "common/card_ports.h"
#include "common/message_box.h"
#include "platform/dialup/dial_service.h"
#include "platform/dialup/phonebook.h"
#include "platform/message_loop.h"
#include "platform/qt/property_sheet.h"
#include "platform/qt/qt_tray_icon.h"
#include "platform/registry.h"
#include "platform/session/session_notices.h"
#include "platform/shell.h"
#include "platform/url_opener.h"
#include "utility/connect/connect_controls.h"
#include "utility/connect/connection_watch.h"
#include "utility/device/card_dialogue.h"
#include "utility/device/card_work.h"
#include "utility/history/history_log.h"
#include "utility/profiles/profile_store.h"

namespace vireo::connect {
class CQUILL_View_Connect;
}
namespace vireo::history {
class CQUILL_View_History;
}
namespace vireo::pages {
class CQUILL_View_Tool;
class CQUILL_View_Help;
}  // namespace vireo::pages
namespace vireo::profiles {
class CQUILL_View_Setting;
}

namespace vireo::update {
class CQUILL_View_Update;
}

namespace vireo::app {

// An outside request to close the window (not the close box): Cancel ends
// the run then instead of minimising.
inline constexpr unsigned WM_CLOSE = 0x0010;

// The notification-area menu's commands.
inline constexpr unsigned kMenuConnect = 32771;
inline constexpr unsigned kMenuDisconnect = 32778;
inline constexpr unsigned kMenuShow = 32774;
inline constexpr unsigned kMenuEnd = 32779;

// The modal run's result when the program is ended (menu "End", session end).
inline constexpr int kEndProgramCode = 3;

// Pages in tab order.
inline constexpr int kConnectTab = 0;
inline constexpr int kSettingTab = 1;
inline constexpr int kHistoryTab = 2;
inline constexpr int kToolTab = 3;
inline constexpr int kHelpTab = 4;
inline constexpr int kUpdateTab = 5;

// The smallest size the user can drag the window to.
inline constexpr int kMinTrackWidth = 587;
inline constexpr int kMinTrackHeight = 546;

// Everything the main window works through; every reference outlives the
// window.
struct MainWindowServices {
  platform::Registry& registry;
  CardPorts& ports;
  platform::dialup::DialService& dial;
  platform::dialup::Phonebook& phonebook;
  profiles::ProfileStore& profiles;
  MessageBoxService& boxes;
  HistoryLog& history;
  // The first-run work of start-up: whether this user is recorded in
  // vireomng.ini; running VireoMng to record them.
  std::function<bool()> isUserRecorded;
  std::function<bool()> recordUser;
  // Registers the window for power and console-session notices; may give
  // nothing (no notices on this machine).
  std::function<std::unique_ptr<session::SessionNotices>(platform::WindowHandle)>
      registerSessionNotices;
  // Whether the end of the session has been asked for, while the window
  // thread cannot take the request yet; cuts the card work's pauses short.
  std::function<bool()> endRequested = {};
  // The running program's full path (the auto-start entry names it).
  std::string programPath;
  // Where the Help page opens the FAQ page; none: its button does nothing.
  platform::UrlOpener* urlOpener = nullptr;
  // Starts VireoKup from the program's directory for the Update page; the
  // system's own shell when not given.
  platform::Shell* shell = nullptr;
};

// The history writer of the dial-up engine: the history files, with the main
// window owning their failure boxes.
class MainWindowHistory : public connect::HistoryWriter {
 public:
  MainWindowHistory(HistoryLog& log, WindowId owner) : log_(log), owner_(owner) {}
  void AppendHistoryRecord(const std::string& profile, std::uint32_t connectSeconds,
                           const std::string& connectTimeText, std::uint64_t bytesSent,
                           std::uint64_t bytesReceived, bool connectionPresent) override {
    log_.AppendHistoryRecord(owner_, profile, connectSeconds, connectTimeText, bytesSent,
                             bytesReceived, connectionPresent);
  }

 private:
  HistoryLog& log_;
  WindowId owner_;
};

class CQUILL_PropertySheet : public ui::PropertySheet, public device::CardWindow {
 public:
  // Builds the window with its six pages; nothing is shown yet. `caption` is
  // the application title (text 0) in the current language.
  CQUILL_PropertySheet(platform::MessageLoop& loop, const std::string& caption,
                       MainWindowServices services);
  ~CQUILL_PropertySheet() override;

  // `StartCardTimers`: timer 1, after 1000 ms timers 0 and 2.
  void StartCardTimers() { cardWork_->StartCardTimers(); }
  // `StopCardWork`: timers and pending replies stopped, a connection ended
  // and recorded, the ports closed.
  void StopCardWork() { cardWork_->StopCardWork(); }
  // `ResumeCardWork`: after 3000 ms the card timers start again.
  void ResumeCardWork() { cardWork_->ResumeCardWork(); }

  // CardWindow: what the card dialogues change on screen.
  void SetStatusImage(int id) override;
  void SetTrayIcon(int id) override;
  void RedrawToolPageIfActive() override;
  void SetConnectButtonsForDefaultProfile() override;

  // State, for the pages and for tests.
  int StatusImageId() const { return statusImage_; }
  QPixmap StatusPixmap() const;
  // The picture with the words a screen reader says for it.
  ui::StatusPicture CurrentStatusPicture() const;
  bool ConsoleAttached() const { return cardWork_->ConsoleAttached(); }
  bool CancelMinimises() const { return cancelMinimises_; }
  ui::QtTrayIcon& Tray() { return tray_; }
  connect::CQUILL_View_Connect& ConnectPage() { return *connectPage_; }
  history::CQUILL_View_History& HistoryPage() { return *historyPage_; }
  profiles::CQUILL_View_Setting& SettingPage() { return *settingPage_; }
  pages::CQUILL_View_Tool& ToolPage() { return *toolPage_; }
  device::CardDialogue& Dialogue() { return *dialogue_; }

 protected:
  void OnInitDialog() override;
  bool OnOk() override;
  bool OnCancel() override;
  bool OnApply() override;
  void OnClose() override;
  void OnShowWindow(bool shown) override;
  void OnSize(int width, int height) override;
  void OnDestroy() override;
  std::intptr_t OnMessage(platform::Message& message) override;

 private:
  // The window as applying the Tool page's settings changes it.
  class ToolSettingsTarget;

  connect::DialEngine& Engine();
  // The notification-area menu.
  void OnMenuOpening();
  void OnMenuCommand(unsigned command);
  void OnTrayDoubleClick();
  // The menu item "End" and the session end: the connection ended and
  // recorded, no more console notices, the run ended.
  void EndProgram();
  std::intptr_t OnQueryEndSession();
  void OnOutsideClose();
  void UnregisterSessionNotices();
  // The Tool page's `ApplyToolSettings` / `RevertToolSettings`; they act
  // only while the Tool page is active.
  void ApplyToolSettings();
  void RevertToolSettings();
  // The window's last work: ports closed, icon removed, timers stopped.
  // Runs once, at the end of the modal run or in the destructor.
  void Destroy();

  MainWindowServices services_;
  MainWindowHistory history_;
  ui::QtTrayIcon tray_;
  std::unique_ptr<device::CardDialogue> dialogue_;
  std::unique_ptr<device::ConnectionHooks> cardWorkConnection_;
  std::unique_ptr<ToolSettingsTarget> toolSettingsTarget_;
  std::unique_ptr<device::CardWork> cardWork_;
  std::unique_ptr<connect::ConnectionWatch> watch_;
  std::unique_ptr<session::SessionNotices> sessionNotices_;
  // Pages: owned by the sheet's tab control.
  connect::CQUILL_View_Connect* connectPage_ = nullptr;
  profiles::CQUILL_View_Setting* settingPage_ = nullptr;
  history::CQUILL_View_History* historyPage_ = nullptr;
  pages::CQUILL_View_Tool* toolPage_ = nullptr;
  pages::CQUILL_View_Help* helpPage_ = nullptr;
  update::CQUILL_View_Update* updatePage_ = nullptr;
  std::unique_ptr<platform::Shell> ownShell_;  // when the services bring none

  bool cancelMinimises_ = true;
  int statusImage_;
  bool destroyed_ = false;
};

}  // namespace vireo::app
