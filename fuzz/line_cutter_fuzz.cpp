// The line cutting of a port reader over arbitrary bytes in arbitrary reads.
// The first byte splits the rest into reads: every occurrence of it ends one.
// Held to the cutter's promises: a line is never empty, never holds a line
// feed or a zero byte, never starts or ends with white space and is never
// longer than the text held plus one read; the held text stays within its
// bound. Where the stream holds no carriage return and never grows past the
// bound, the lines are exactly the stream split at its line feeds, however
// it is cut into reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/line_cutter.h"

namespace {

using vireo::IsLineSpace;
using vireo::LineCutter;

void Check(bool ok) {
  if (!ok) std::abort();
}

// The stream split at line feeds, trimmed, empty lines left out.
std::vector<std::string> SplitAtLineFeeds(std::string_view stream) {
  std::vector<std::string> lines;
  while (!stream.empty()) {
    const std::size_t lf = stream.find('\n');
    std::string_view line = stream.substr(0, lf);
    while (!line.empty() && IsLineSpace(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsLineSpace(line.back())) line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
    if (lf == std::string_view::npos) break;
    stream.remove_prefix(lf + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char split = static_cast<char>(data[0]);
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);

  LineCutter cutter;
  std::vector<std::string> lines;
  std::string stream;  // what counts of the reads: each up to its first zero byte
  bool everDiscarded = false;
  while (true) {
    const std::size_t end = rest.find(split);
    const std::string_view read = rest.substr(0, end);
    cutter.Append(read);
    stream.append(read.substr(0, read.find('\0')));
    const std::size_t before = cutter.pending().size();
    for (std::string& line : cutter.Cut()) {
      Check(!line.empty() && line.size() <= before);
      Check(line.find('\n') == std::string::npos && line.find('\0') == std::string::npos);
      Check(!IsLineSpace(line.front()) && !IsLineSpace(line.back()));
      lines.push_back(std::move(line));
    }
    Check(cutter.pending().size() <= LineCutter::kMaxPendingBytes);
    Check(cutter.pending().empty() || !IsLineSpace(cutter.pending().front()));
    everDiscarded = everDiscarded || cutter.discarding();
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }

  if (!everDiscarded && stream.find('\r') == std::string::npos &&
      stream.size() <= LineCutter::kMaxPendingBytes) {
    std::vector<std::string> expected = SplitAtLineFeeds(stream);
    // The last piece waits for its line feed: a cut never takes text that
    // has no separator after it.
    const std::size_t lastLf = stream.rfind('\n');
    const std::string_view waiting = lastLf == std::string::npos
                                         ? std::string_view(stream)
                                         : std::string_view(stream).substr(lastLf + 1);
    if (!SplitAtLineFeeds(waiting).empty()) expected.pop_back();
    Check(lines == expected);
  }
  return 0;
}
