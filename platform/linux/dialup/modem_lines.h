// Cuts what a modem sends into its result lines, with a bound on what is
// kept: a stream with no line end (a card gone wrong, a line of noise) costs
// no more memory than one long line, and each byte is looked at once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vireo::platform::dialup {

class ModemLineReader {
 public:
  // A line that grows past this without an end is dropped up to its end, as
  // the card channel drops its overlong lines.
  static constexpr std::size_t kMaxLineBytes = 4096;

  void Append(std::string_view bytes) { pending_.append(bytes); }
  // The next non-empty line, blanks and tabs trimmed; nullopt until one is
  // complete (CR or LF ends a line).
  std::optional<std::string> Next();
  // What came after the last line taken, without that line's end.
  std::string Rest() const;
  // Bytes held, taken lines included until they are let go.
  std::size_t Buffered() const { return pending_.size(); }

 private:
  std::string pending_;
  std::size_t start_ = 0;    // first byte not yet taken
  std::size_t scanned_ = 0;  // bytes from start_ known to hold no line end
  bool dropping_ = false;    // inside a line that outgrew the bound
};

}  // namespace vireo::platform::dialup
