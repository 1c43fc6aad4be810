#include "platform/linux/dialup/modem_lines.h"

namespace vireo::platform::dialup {
namespace {

std::string Trim(std::string_view s) {
  const std::size_t start = s.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  const std::size_t end = s.find_last_not_of(" \t");
  return std::string(s.substr(start, end - start + 1));
}

}  // namespace

std::optional<std::string> ModemLineReader::Next() {
  for (;;) {
    const std::size_t end = pending_.find_first_of("\r\n", start_ + scanned_);
    if (end == std::string::npos) {
      scanned_ = pending_.size() - start_;
      if (scanned_ > kMaxLineBytes) {
        dropping_ = true;
        pending_.clear();
        start_ = scanned_ = 0;
      } else if (start_ > 0) {
        // Taken lines go once nothing is left to take, so the bytes kept
        // stay within one line.
        pending_.erase(0, start_);
        start_ = 0;
      }
      return std::nullopt;
    }
    const std::string_view raw(pending_.data() + start_, end - start_);
    start_ = end + 1;
    scanned_ = 0;
    if (dropping_) {
      dropping_ = false;  // the end of the overlong line: its tail is no line
      continue;
    }
    std::string line = Trim(raw);
    if (!line.empty()) return line;
  }
}

std::string ModemLineReader::Rest() const {
  const std::size_t start = pending_.find_first_not_of("\r\n", start_);
  return start == std::string::npos ? std::string() : pending_.substr(start);
}

}  // namespace vireo::platform::dialup
