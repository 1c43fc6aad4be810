/*
 * Runs a modal dialog: DoModal calls OnInitDialog, enters exec() only if no end code was stored,
 * and returns the stored code. EndDialog stores the code and closes a visible dialog. Clicks on
 * OK, Cancel and Apply go to their hooks.
 */
#include "platform/qt/dialog.h"

namespace vireo::ui {
namespace {

constexpr int kApply = 12321;

}  // namespace

Dialog::Dialog(platform::MessageLoop& loop, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      MessageWindow(loop) {
  MarkWindow(this, handle());
  setFont(WindowFont());
  // Closing a dialog never ends the program, whatever else is shown.
  setAttribute(Qt::WA_QuitOnClose, false);
}

Dialog::~Dialog() { DestroyControls(); }

int Dialog::DoModal() {
  if (running_) return -1;
  running_ = true;
  endCode_.reset();
  OnInitDialog();
  if (!endCode_) exec();
  running_ = false;
  // With no end code stored, the result is IDCANCEL; clearing the code lets the dialog run again.
  const int code = endCode_.value_or(IDCANCEL);
  endCode_.reset();
  return code;
}

void Dialog::EndDialog(int code) {
  endCode_ = code;
  if (isVisible()) done(code);
}

void Dialog::Notify(int id, Notice notice, int arg) {
  if (notice == Notice::Clicked) {
    switch (id) {
      case IDOK:
        OnOk();
        return;
      case IDCANCEL:
        OnCancel();
        return;
      case kApply:
        OnApply();
        return;
      default:
        break;
    }
  }
  ControlHost::Notify(id, notice, arg);
}

std::intptr_t Dialog::OnMessage(platform::Message& message) {
  if (message.id == platform::WM_TIMER) OnTimer(static_cast<unsigned>(message.wParam));
  return 0;
}

}  // namespace vireo::ui
