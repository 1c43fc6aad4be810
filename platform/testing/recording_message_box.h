// A MessageBoxService for tests: records every box and answers from a script.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/message_box.h"

namespace vireo::platform {

// Each ShowMessage is appended to `calls` and answered with the front of
// `answers`; once `answers` is empty, a box answers with its default button,
// as if the user pressed Enter (IDOK for MB_OK and MB_OKCANCEL, IDYES for
// MB_YESNO, IDNO for MB_YESNO | MB_DEFBUTTON2, ...). Not thread-safe: boxes
// are shown on the window thread.
class RecordingMessageBox : public MessageBoxService {
 public:
  struct Call {
    WindowId owner;
    std::string text;
    std::string caption;
    unsigned style;
  };

  std::vector<Call> calls;
  std::deque<int> answers;

  int ShowMessage(WindowId owner, const std::string& text, const std::string& caption,
                  unsigned style) override {
    calls.push_back({owner, text, caption, style});
    if (answers.empty()) return DescribeStyle(style).defaultResult;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

}  // namespace vireo::platform

namespace vireo {
using platform::RecordingMessageBox;
}  // namespace vireo
