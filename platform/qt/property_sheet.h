// A property sheet: a top-level window with a tab control of pages and the
// buttons OK (1), Cancel (2) and Apply (12321), which the pages may move,
// hide and show. The sheet is a window of the message loop, so it has its
// own numbered timers and messages.
//
// Geometry: on every size change the tab control goes to (7, 7) with size
// (client width - 14, client height - 34), the buttons go to their default
// places along the bottom edge, OnSize runs, and the active page fills the
// tab control's display area (and gets its own OnSize).
//
// The sheet is run modally with RunModal, which returns the code given to
// EndDialog; a program's main window is run this way for its whole life.
#pragma once

#include <QEventLoop>
#include <QTabWidget>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "platform/message_loop.h"
#include "platform/qt/control_host.h"
#include "platform/qt/property_page.h"

class QPushButton;

namespace vireo::ui {

inline constexpr int kSheetOk = 1;
inline constexpr int kSheetCancel = 2;
inline constexpr int kSheetApply = 12321;

class PropertySheet : public QWidget, public platform::MessageWindow, public ControlHost {
 public:
  explicit PropertySheet(platform::MessageLoop& loop, QWidget* parent = nullptr);
  ~PropertySheet() override;

  QWidget* HostWidget() const override { return const_cast<PropertySheet*>(this); }

  // Pages, added in tab order. The sheet takes ownership; a page lives as
  // long as the sheet.
  int AddPage(PropertyPage* page, const std::string& title);
  int PageCount() const { return static_cast<int>(pages_.size()); }
  PropertyPage* Page(int index) const;
  int PageIndex(const PropertyPage* page) const;
  void SetPageTitle(int index, const std::string& title);
  std::string PageTitle(int index) const;
  QTabWidget* TabControl() const { return tabs_; }

  // The active page; before the first show, the page that will be.
  int ActiveIndex() const;
  PropertyPage* ActivePage() const { return Page(ActiveIndex()); }
  // Deactivates the active page and activates `index` (initialising it the
  // first time). Before the first show it only chooses the start page.
  void SetActivePage(int index);

  // Acts as if button `id` (1, 2 or 12321) had been pressed.
  void Command(int id);
  // Re-evaluates Apply from the pages' modified marks.
  void UpdateApplyButton();

  // The smallest client size the user can drag the window to.
  void SetMinimumTrackSize(int width, int height) { setMinimumSize(width, height); }
  void SetCaption(const std::string& caption) { setWindowTitle(Q(caption)); }

  // Shows the window and handles its events until EndDialog; hides it and
  // runs OnDestroy. Returns the end code (IDCANCEL when the application
  // quit the loop instead); -1 when a run is already going on.
  int RunModal();
  void EndDialog(int code);
  // True from RunModal's start until EndDialog.
  bool InModalRun() const { return eventLoop_ != nullptr && !endCode_; }

  // Showing and hiding, each reported to OnShowWindow.
  // A plain show: a minimised state set meanwhile stays.
  void ShowWindow();
  // Shown in the normal (restored) state and brought to the front.
  void ShowNormal();
  // A shown window is minimised; a hidden one stays hidden and appears
  // minimised at the next plain show.
  void Minimize();
  void Hide();
  // Puts the window away to the notification area: hidden when the desktop
  // has one; minimised when it has none, so the window stays reachable from
  // the task bar.
  void HideToTray(bool trayExists);
  bool IsMinimized() const { return windowState().testFlag(Qt::WindowMinimized); }

  void Notify(int id, Notice notice, int arg) override;

 protected:
  // Once, before the window is first shown; the start page has already been
  // initialised and activated.
  virtual void OnInitDialog() {}
  // Button hooks: true when handled. Unhandled, OK ends the run with IDOK,
  // Cancel with IDCANCEL, and Apply clears every page's modified mark.
  virtual bool OnOk() { return false; }
  virtual bool OnCancel() { return false; }
  virtual bool OnApply() { return false; }
  // The close box (or any close request the desktop makes); by default
  // handled as Cancel. The window closes only if the handler hides it.
  virtual void OnClose() { Command(kSheetCancel); }
  // Each time the program shows or hides the window (not for minimising or
  // restoring), after the change.
  virtual void OnShowWindow(bool /*shown*/) {}
  virtual void OnSize(int /*width*/, int /*height*/) {}
  virtual void OnTimer(unsigned /*id*/) {}
  // After the modal run has ended and the window is hidden.
  virtual void OnDestroy() {}
  // Timer ticks go to OnTimer; other messages are answered 0.
  std::intptr_t OnMessage(platform::Message& message) override;

  void setVisible(bool visible) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend class PropertyPage;
  void InitOnce();
  void OnTabChanged(int index);
  void ActivateIndex(int index);
  void PlaceButtons(int width, int height);

  QTabWidget* tabs_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QPushButton* apply_;
  std::vector<PropertyPage*> pages_;
  int activeIndex_ = -1;
  int startIndex_ = 0;
  bool initialized_ = false;
  bool ending_ = false;  // hiding at the end of the run: not reported
  QEventLoop* eventLoop_ = nullptr;
  std::optional<int> endCode_;
};

}  // namespace vireo::ui
