// A modal dialog: a window of the message loop holding controls by id, with
// the standard buttons OK (1), Cancel (2) and Apply (12321) routed to hooks.
//
// DoModal runs OnInitDialog, shows the dialog over its owner and returns the
// code given to EndDialog. Esc and the close box count as Cancel; Enter
// presses the default push button.
#pragma once

#include <QDialog>
#include <optional>

#include "platform/message_box.h"
#include "platform/message_loop.h"
#include "platform/qt/control_host.h"

namespace vireo::ui {

using platform::IDCANCEL;
using platform::IDOK;

class Dialog : public QDialog, public platform::MessageWindow, public ControlHost {
 public:
  Dialog(platform::MessageLoop& loop, QWidget* owner);
  ~Dialog() override;

  QWidget* HostWidget() const override { return const_cast<Dialog*>(this); }

  // -1 when the dialog is already running.
  int DoModal();
  // Ends the run with `code` (at once when called from OnInitDialog).
  void EndDialog(int code);
  // True from DoModal's start until EndDialog.
  bool InModalRun() const { return running_ && !endCode_; }

  void SetCaption(const std::string& caption) { setWindowTitle(Q(caption)); }

  void Notify(int id, Notice notice, int arg) override;

 protected:
  // Before each run, with the controls in place; the dialog is not shown yet.
  virtual void OnInitDialog() {}
  virtual void OnOk() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  virtual void OnApply() {}
  virtual void OnTimer(unsigned /*id*/) {}
  // Timer ticks go to OnTimer; other messages are answered 0.
  std::intptr_t OnMessage(platform::Message& message) override;

  void reject() override { OnCancel(); }

 private:
  bool running_ = false;
  std::optional<int> endCode_;
};

}  // namespace vireo::ui
