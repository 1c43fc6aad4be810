#include "common/line_cutter.h"

namespace vireo {

bool IsLineSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

namespace {

// Where a line of `text` ends: its first line feed, else its first carriage
// return; npos when it holds neither.
std::size_t FindLineEnd(std::string_view text) {
  const std::size_t lf = text.find('\n');
  return lf != std::string_view::npos ? lf : text.find('\r');
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsLineSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsLineSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

void LineCutter::Append(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\0'));
  if (discarding_) {
    // The abandoned line goes on until where it would have been cut had it
    // been kept whole; its separator stays, as after any cut.
    const std::size_t end = FindLineEnd(bytes);
    if (end == std::string_view::npos) return;
    bytes.remove_prefix(end);
    discarding_ = false;
  }
  accumulation_.append(bytes);
}

std::vector<std::string> LineCutter::Cut() {
  std::vector<std::string> lines;
  while (!accumulation_.empty()) {
    std::size_t start = 0;
    while (start < accumulation_.size() && IsLineSpace(accumulation_[start])) ++start;
    accumulation_.erase(0, start);
    if (accumulation_ == previous_) break;
    previous_ = accumulation_;
    const std::size_t end = FindLineEnd(accumulation_);
    if (end == std::string::npos) break;  // an incomplete line waits for more bytes
    const std::string_view line = Trim(std::string_view(accumulation_).substr(0, end));
    if (!line.empty()) lines.emplace_back(line);
    accumulation_.erase(0, end);  // the separator goes as leading white space next step
  }
  if (accumulation_.size() > kMaxPendingBytes) {
    // No separator is held here (cutting only stops without one), so this is
    // the front of one overlong line.
    accumulation_.clear();
    previous_.clear();
    discarding_ = true;
  }
  return lines;
}

}  // namespace vireo
