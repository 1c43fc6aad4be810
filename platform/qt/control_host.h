// Windows that hold controls, and the notices controls send them.
//
// Every control of a page or dialog is a direct child widget of its window
// whose objectName is its decimal id ("1001"); the window finds it by that id.
// Controls report user actions to their window as notices; the window's
// OnNotice handles them, one switch per window, much as a message map would.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>
#include <string>

#include "platform/message_loop.h"

namespace vireo::ui {

// Texts are UTF-8 std::string everywhere outside the toolkit.
inline QString Q(const std::string& text) { return QString::fromStdString(text); }
inline std::string S(const QString& text) { return text.toStdString(); }

enum class Notice {
  Clicked,       // a push or radio button was pressed
  DropDown,      // a combo box's list is about to open; it may be refilled now
  SelChange,     // the user chose a combo box item (arg: its index)
  Changed,       // an edit's text changed, by the user or by the program
  FieldChanged,  // the user changed a field of an address control (arg: field 0-3)
  ColumnClick,   // a list view column header was clicked (arg: column)
};

void SetControlId(QObject* control, int id);
// The id in the objectName; -1 when it is not a number.
int ControlId(const QObject* control);

class ControlHost {
 public:
  virtual ~ControlHost() = default;

  // The widget whose direct children are the controls.
  virtual QWidget* HostWidget() const = 0;

  // nullptr when no control has the id.
  QWidget* Control(int id) const;
  template <class T>
  T* ControlAs(int id) const {
    return dynamic_cast<T*>(Control(id));
  }

  // The text a control shows: a button's or label's caption, a group box's
  // title, an edit's text, a combo box's selected item ("" when none), an
  // address control's "a.b.c.d". Missing controls read "".
  std::string ControlText(int id) const;
  // Sets that text. For a combo box it selects the first item that begins
  // with the text, ignoring case, and keeps the selection when none does.
  void SetControlText(int id, const std::string& text);
  void EnableControl(int id, bool enable);
  bool IsControlEnabled(int id) const;
  // Visibility as set by the window (true while the window itself is hidden).
  void ShowControl(int id, bool show);
  bool IsControlShown(int id) const;
  void FocusControl(int id);
  void MoveControl(int id, const QRect& geometry);
  // Radio buttons.
  void SetChecked(int id, bool checked);
  bool IsChecked(int id) const;

  // Controls call this; windows with standard buttons take theirs first.
  virtual void Notify(int id, Notice notice, int arg) { OnNotice(id, notice, arg); }

 protected:
  virtual void OnNotice(int /*id*/, Notice /*notice*/, int /*arg*/) {}
  // Deletes the controls while the window is still whole, so that nothing a
  // control does while it goes reaches a half-destroyed window. Called first
  // thing by the framework windows' destructors.
  void DestroyControls();
};

// The window of a control: its nearest ancestor that is a ControlHost.
ControlHost* HostOf(const QWidget* control);
// Sends a notice from `control` to its window, if it has one.
void NotifyHost(QWidget* control, Notice notice, int arg = 0);

// The font of the framework's windows. Their pixel layouts were drawn for a
// narrow 9-point Japanese UI font; the IPA P Gothic family comes closest
// (with the desktop's font wherever it is not installed).
QFont WindowFont();

// Framework windows carry their MessageWindow handle, so a handle given as a
// message box owner leads back to the widget.
void MarkWindow(QWidget* window, platform::WindowHandle handle);
// The widget marked with `handle`, or nullptr.
QWidget* FindWindowWidget(std::uintptr_t handle);

}  // namespace vireo::ui
