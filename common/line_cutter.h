// Cuts the bytes a port reader receives into text lines.
//
// One cutter belongs to one port and lives as long as the channel: the text
// not yet cut and the text as it stood at the last cutting step carry over
// from one reader to the next. The rules the card's replies are read by:
//  - Only the bytes of a read up to its first zero byte count; the rest of
//    that read is dropped.
//  - A line ends at the first line feed of the accumulated text, or, when the
//    text holds no line feed, at its first carriage return. So a carriage
//    return followed later by a line feed in the same text stays inside the
//    line ("ABC\rDEF\n" is the one line "ABC\rDEF").
//  - Lines are trimmed of white space (space, tab, CR, LF, VT, FF) at both
//    ends; empty lines are never delivered.
//  - A cutting step that finds the text unchanged since the last step stops.
//
// Bounds: the text waiting for a separator is held to kMaxPendingBytes. When
// it grows past that with no separator in sight the line is abandoned: the
// held bytes are dropped, and so is everything that follows up to the point
// where that line would have ended (the first line feed of what follows, or
// its first carriage return when it has no line feed). Cutting resumes there,
// so no piece of an overlong line is ever delivered as a line of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vireo {

class LineCutter {
 public:
  static constexpr std::size_t kMaxPendingBytes = 4096;

  // Adds the bytes of one read (up to its first zero byte).
  void Append(std::string_view bytes);
  // Takes every complete line from the accumulated text, in order.
  std::vector<std::string> Cut();

  // The text received and not yet cut into lines.
  const std::string& pending() const { return accumulation_; }
  // True while the rest of an overlong line is being skipped.
  bool discarding() const { return discarding_; }

 private:
  std::string accumulation_;
  std::string previous_;
  bool discarding_ = false;
};

// White space as the line cutting knows it.
bool IsLineSpace(char c);

}  // namespace vireo
