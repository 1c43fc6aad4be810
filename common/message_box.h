// The suite's message boxes: the platform's message-box service with the
// product's own fixed words. Every window shows its boxes through a
// MessageBoxService; the names are brought into the product's namespace so
// callers write MB_OK and IDYES as the design does.
#pragma once

#include "common/language.h"
#include "common/text_table.h"
#include "platform/message_box.h"

namespace vireo {

using platform::DescribeStyle;
using platform::IDABORT;
using platform::IDCANCEL;
using platform::IDIGNORE;
using platform::IDNO;
using platform::IDOK;
using platform::IDRETRY;
using platform::IDYES;
using platform::MB_ABORTRETRYIGNORE;
using platform::MB_DEFBUTTON1;
using platform::MB_DEFBUTTON2;
using platform::MB_DEFBUTTON3;
using platform::MB_DEFMASK;
using platform::MB_ICONASTERISK;
using platform::MB_ICONERROR;
using platform::MB_ICONEXCLAMATION;
using platform::MB_ICONHAND;
using platform::MB_ICONINFORMATION;
using platform::MB_ICONMASK;
using platform::MB_ICONQUESTION;
using platform::MB_ICONSTOP;
using platform::MB_ICONWARNING;
using platform::MB_OK;
using platform::MB_OKCANCEL;
using platform::MB_RETRYCANCEL;
using platform::MB_TYPEMASK;
using platform::MB_YESNO;
using platform::MB_YESNOCANCEL;
using platform::MessageBoxForm;
using platform::MessageBoxIcon;
using platform::MessageBoxLabels;
using platform::MessageBoxService;
using platform::WindowId;

// The boxes' fixed words in a language. Japanese keeps the toolkit's own
// Japanese labels untouched; English shows Yes and No in capitals. OK and
// Cancel keep the toolkit's texts in both languages.
inline MessageBoxLabels LabelsFor(int language) {
  if (IsJapanese(language)) return {"ja", {}, {}};
  return {{}, "YES", "NO"};
}

}  // namespace vireo
