// A MessageBoxService for tests: records every box and answers from a script.
#pragma once

#include <deque>
#include <functional>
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
  // Runs while a box is open (before it is answered), as outside events do.
  std::function<void(const Call&)> whileOpen;
  // EndAllBoxes was called: boxes open then answer 0, later ones show not.
  bool ended = false;

  int ShowMessage(WindowId owner, const std::string& text, const std::string& caption,
                  unsigned style) override {
    if (ended) return 0;
    calls.push_back({owner, text, caption, style});
    if (whileOpen) whileOpen(calls.back());
    if (ended) return 0;
    if (answers.empty()) return DescribeStyle(style).defaultResult;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void EndAllBoxes() override { ended = true; }
};

}  // namespace vireo::platform

namespace vireo {
using platform::RecordingMessageBox;
}  // namespace vireo
