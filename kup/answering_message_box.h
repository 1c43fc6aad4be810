// A MessageBoxService that shows nothing: each box is written as one line to
// a stream ("message: <icon> <text>", line breaks in the text as "\n") and
// answered with its default button, as if Enter were pressed at once.
// VireoKup uses it in place of its on-screen boxes when VIREO_ANSWER_BOXES=1
// is in its environment, so that a run can be played and read without
// anyone at the screen (tests, scripted runs).
#pragma once

#include <cstdio>
#include <string>

#include "common/message_box.h"

namespace vireo::kup {

inline std::string IconName(unsigned style) {
  switch (DescribeStyle(style).icon) {
    case MessageBoxIcon::Error:
      return "error";
    case MessageBoxIcon::Question:
      return "question";
    case MessageBoxIcon::Warning:
      return "warning";
    case MessageBoxIcon::Information:
      return "information";
    case MessageBoxIcon::None:
      break;
  }
  return "none";
}

class AnsweringMessageBox : public MessageBoxService {
 public:
  explicit AnsweringMessageBox(std::FILE* out) : out_(out) {}

  int ShowMessage(WindowId, const std::string& text, const std::string&, unsigned style) override {
    std::string line = "message: " + IconName(style) + " ";
    for (char c : text) {
      if (c == '\n') {
        line += "\\n";
      } else {
        line += c;
      }
    }
    line += '\n';
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
    return DescribeStyle(style).defaultResult;
  }

 private:
  std::FILE* out_;
};

}  // namespace vireo::kup
