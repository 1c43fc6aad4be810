// Message boxes as a service: callers hand in the owner, the text, the
// caption and a style made of the MB_ bits below; the result is one of the ID
// values. The bits and results keep the values callers and stored behaviour
// were written against. The window implementation lives with the window
// framework (platform/qt); logic tests use RecordingMessageBox.
#pragma once

#include <cstdint>
#include <string>
#include <vector>


namespace vireo::platform {

using WindowId = std::uintptr_t;  // owner window; 0 = none

// Button sets (MB_TYPEMASK).
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_RETRYCANCEL = 0x5;
inline constexpr unsigned MB_TYPEMASK = 0xF;
// Icons (MB_ICONMASK).
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONHAND = MB_ICONERROR;
inline constexpr unsigned MB_ICONSTOP = MB_ICONERROR;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONEXCLAMATION = MB_ICONWARNING;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_ICONASTERISK = MB_ICONINFORMATION;
inline constexpr unsigned MB_ICONMASK = 0xF0;
// Default button (MB_DEFMASK); the first button unless one of these says otherwise.
inline constexpr unsigned MB_DEFBUTTON1 = 0x000;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;
inline constexpr unsigned MB_DEFMASK = 0xF00;

// Results.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

class MessageBoxService {
 public:
  virtual ~MessageBoxService() = default;
  // Shows a modal box on the owner's (the calling) thread and returns the
  // ID of the button that closed it.
  virtual int ShowMessage(WindowId owner, const std::string& text, const std::string& caption,
                          unsigned style) = 0;
};

enum class MessageBoxIcon { None, Error, Question, Warning, Information };

// What a style asks for, in toolkit-neutral terms.
struct MessageBoxForm {
  std::vector<int> buttons;  // results, in display order
  int defaultResult;         // the button Enter presses
  int escapeResult;          // what Esc or the close box gives; 0 = the box cannot be dismissed
  MessageBoxIcon icon;
};

// Unknown button sets show a lone OK, an unknown icon none, and a default
// button beyond the set falls back to the first, as the platform does.
// Esc/close works only where the set has Cancel, or is the lone OK.
inline MessageBoxForm DescribeStyle(unsigned style) {
  MessageBoxForm form;
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
      form.buttons = {IDOK, IDCANCEL};
      break;
    case MB_ABORTRETRYIGNORE:
      form.buttons = {IDABORT, IDRETRY, IDIGNORE};
      break;
    case MB_YESNOCANCEL:
      form.buttons = {IDYES, IDNO, IDCANCEL};
      break;
    case MB_YESNO:
      form.buttons = {IDYES, IDNO};
      break;
    case MB_RETRYCANCEL:
      form.buttons = {IDRETRY, IDCANCEL};
      break;
    default:
      form.buttons = {IDOK};
      break;
  }
  const std::size_t defaultIndex = (style & MB_DEFMASK) >> 8;
  form.defaultResult = form.buttons[defaultIndex < form.buttons.size() ? defaultIndex : 0];
  form.escapeResult = 0;
  for (int button : form.buttons) {
    if (button == IDCANCEL) form.escapeResult = IDCANCEL;
  }
  if (form.buttons.size() == 1) form.escapeResult = IDOK;
  switch (style & MB_ICONMASK) {
    case MB_ICONERROR:
      form.icon = MessageBoxIcon::Error;
      break;
    case MB_ICONQUESTION:
      form.icon = MessageBoxIcon::Question;
      break;
    case MB_ICONWARNING:
      form.icon = MessageBoxIcon::Warning;
      break;
    case MB_ICONINFORMATION:
      form.icon = MessageBoxIcon::Information;
      break;
    default:
      form.icon = MessageBoxIcon::None;
      break;
  }
  return form;
}

// The box's fixed words, chosen by the caller for its language. With a
// toolkit locale the toolkit's own translated labels are used untouched;
// otherwise Yes and No take the given texts (empty keeps the toolkit's).
struct MessageBoxLabels {
  std::string toolkitLocale;  // e.g. "ja"; empty: the toolkit's untranslated labels
  std::string yes, no;
};

}  // namespace vireo::platform
