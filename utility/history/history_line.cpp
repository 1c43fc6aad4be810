#include "utility/history/history_line.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/utf8.h"

namespace vireo {
namespace {

// The text up to its first NUL byte.
template <typename Char>
std::span<Char> UpToNul(std::span<Char> text) {
  const void* nul = std::memchr(text.data(), '\0', text.size());
  if (nul == nullptr) return text;
  return text.first(static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
}

// The next LF at or after `p`, or `end`.
template <typename Char>
Char* FindLineFeed(Char* p, const char* end) {
  const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
  return lf == nullptr ? p + (end - p) : p + (static_cast<const char*>(lf) - p);
}

std::string_view View(const char* begin, const char* end) {
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

// a <= b, byte by byte.
bool NotAfter(std::string_view a, std::string_view b) { return a <= b; }

// Reads a number as atoi does: leading white space, an optional sign, then
// decimal digits up to the first other character; no digits give 0. Values
// beyond the range saturate.
long long ReadDecimal(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long value = 0;
  constexpr long long kLimit = std::numeric_limits<long long>::max() / 10 - 1;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (value < kLimit) value = value * 10 + (s[i] - '0');
  }
  return negative ? -value : value;
}

bool IsValidConnectTime(std::string_view field) {
  std::size_t colon = 0;
  while (colon < field.size() && field[colon] != ':') ++colon;
  if (colon == field.size()) return false;
  // The minutes run to the second ":"; atoi stops there by itself.
  const std::string_view minutes = field.substr(colon + 1);
  // Mostly two digits and a ":", read at once.
  if (minutes.size() >= 3 && minutes[2] == ':' && minutes[0] >= '0' && minutes[0] <= '9' &&
      minutes[1] >= '0' && minutes[1] <= '9') {
    return (minutes[0] - '0') * 10 + (minutes[1] - '0') <= kMaxConnectMinutes;
  }
  return ReadDecimal(minutes) <= kMaxConnectMinutes;
}

}  // namespace

std::string HistoryFileName(int month) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "connect_log_%02d.txt", month);
  return buf;
}

std::string FormatHistoryTime(const platform::LocalTime& t) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

std::string HistoryCutoff(const platform::LocalTime& now) {
  const std::string stamp = FormatHistoryTime(now);
  const long long year = ReadDecimal(std::string_view(stamp).substr(0, 4));
  return std::to_string(year - 1) + stamp.substr(4);
}

std::string EscapeProfileName(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 8);
  for (char c : name) {
    if (c == '\\' || c == ',') out += '\\';
    out += c;
  }
  return out;
}

namespace {

// Unescapes the name at `line` in place, up to its first unescaped comma, but
// not past `end` or a LF. Returns the position of that comma, or nullptr.
char* Unescape(char* const line, const char* const end, std::string_view& name) {
  char* out = line;
  for (char* p = line; p != end && *p != '\n'; ++p) {
    if (*p == ',') {
      name = View(line, out);
      return p;
    }
    if (*p == '\\' && p + 1 != end && (p[1] == '\\' || p[1] == ',')) ++p;
    *out++ = *p;
  }
  return nullptr;
}

// Takes the next field of the line at `p`, skipping empty ones: false when
// the line has none left. `more`: the field ended at a comma.
bool NextField(const char*& p, const char* end, std::string_view& field, bool& more) {
  while (p != end && *p == ',') ++p;
  if (p == end || *p == '\n') return false;
  const char* const start = p;
  while (p != end && *p != ',' && *p != '\n') ++p;
  field = View(start, p);
  more = p != end && *p == ',';
  if (more) ++p;
  return true;
}

// `ParseHistoryLine` over the line that starts at `line` in a text ending at
// `end`, the line's end (LF) found on the way. On success `next` is the start
// of the following line.
bool ParseLine(char* const line, const char* const end, HistoryRecord& record, const char*& next) {
  const char* p = Unescape(line, end, record.profile);
  if (p == nullptr) return false;
  const char* const rest = ++p;

  bool more = false;
  if (!NextField(p, end, record.start, more) || record.start.size() != kTimeStampBytes || !more) {
    return false;
  }
  if (!NextField(p, end, record.end, more) || record.end.size() != kTimeStampBytes || !more) {
    return false;
  }
  if (!NextField(p, end, record.connectTime, more) ||
      record.connectTime.size() > kMaxConnectTimeBytes || !more ||
      !IsValidConnectTime(record.connectTime)) {
    return false;
  }
  if (!NextField(p, end, record.sent, more) || record.sent.size() > kMaxByteCountBytes || !more) {
    return false;
  }
  // The received count is the rest of the line, after any commas.
  while (p != end && *p == ',') ++p;
  const char* const lineFeed = FindLineFeed(p, end);
  const char* lineEnd = lineFeed;
  if (lineFeed != end && lineEnd != p && lineEnd[-1] == '\r') --lineEnd;  // CR LF
  record.received = View(p, lineEnd);
  next = lineFeed == end ? end : lineFeed + 1;

  if (record.received.empty() || record.received.size() > kMaxByteCountBytes) return false;
  if (lineEnd - line > static_cast<std::ptrdiff_t>(kMaxRecordLineBytes)) return false;
  if (record.profile.size() + static_cast<std::size_t>(lineEnd - rest) > kMaxNameAndRestBytes) {
    return false;
  }
  // Units never exceed bytes, so a short name needs no counting.
  return record.profile.size() <= kMaxProfileUnits ||
         Utf16Length(record.profile) <= kMaxProfileUnits;
}

// Reads the record line at `line` and adds its record when it started at or
// after `cutoff`. On success `next` is the start of the following line.
bool ReadRecord(char* const line, const char* const end, std::string_view cutoff,
                std::vector<HistoryRecord>& records, const char*& next) {
  HistoryRecord record;
  if (!ParseLine(line, end, record, next)) return false;
  if (NotAfter(cutoff, record.start)) records.push_back(record);
  return true;
}

// Steps over blank lines (LF or CR LF alone).
const char* SkipBlankLines(const char* p, const char* end) {
  for (;;) {
    if (p != end && *p == '\n') {
      ++p;
    } else if (end - p >= 2 && p[0] == '\r' && p[1] == '\n') {
      p += 2;
    } else {
      return p;
    }
  }
}

// The length of the line at `p` without its line end.
std::size_t LineLength(const char* p, const char* end) {
  const char* const lineFeed = FindLineFeed(p, end);
  std::size_t length = static_cast<std::size_t>(lineFeed - p);
  if (lineFeed != end && length > 0 && p[length - 1] == '\r') --length;  // CR LF
  return length;
}

}  // namespace

std::optional<UnescapedName> UnescapeProfileName(std::span<char> line) {
  const char* const end = line.data() + line.size();
  if (FindLineFeed(line.data(), end) != end) return std::nullopt;
  UnescapedName result;
  const char* comma = Unescape(line.data(), end, result.name);
  if (comma == nullptr) return std::nullopt;
  result.restOffset = static_cast<std::size_t>(comma - line.data()) + 1;
  return result;
}

std::optional<HistoryRecord> ParseHistoryLine(std::span<char> line) {
  const char* const end = line.data() + line.size();
  if (FindLineFeed(line.data(), end) != end) return std::nullopt;
  HistoryRecord record;
  const char* next = nullptr;
  if (!ParseLine(line.data(), end, record, next)) return std::nullopt;
  return record;
}

std::string BuildHistoryLine(std::string_view profile, const platform::LocalTime& start,
                             const platform::LocalTime& end, std::string_view connectTime,
                             std::uint64_t sent, std::uint64_t received) {
  std::string line = EscapeProfileName(profile);
  line += ',';
  line += FormatHistoryTime(start);
  line += ',';
  line += FormatHistoryTime(end);
  line += ',';
  line += connectTime;
  line += ',';
  line += std::to_string(sent);
  line += ',';
  line += std::to_string(received);
  line += kHistoryLineEnd;
  return line;
}

bool IsLoadableHistoryLine(std::string_view line) {
  if (line.size() < kHistoryLineEnd.size() ||
      line.substr(line.size() - kHistoryLineEnd.size()) != kHistoryLineEnd) {
    return false;
  }
  const std::string_view body = line.substr(0, line.size() - kHistoryLineEnd.size());
  // A LF would split the record in two, a NUL would end the file there.
  if (body.find('\n') != std::string_view::npos || body.find('\0') != std::string_view::npos) {
    return false;
  }
  std::string copy(body);  // parsing unescapes in place
  return body.size() >= kMinCountedLineBytes && body.size() <= kMaxRecordLineBytes &&
         ParseHistoryLine(copy).has_value();
}

std::uint32_t CountHistoryLines(std::string_view text) {
  const std::span<const char> whole = UpToNul(std::span<const char>(text));
  const char* const end = whole.data() + whole.size();
  if (whole.empty()) return 0;
  const char* p = FindLineFeed(whole.data(), end);  // the header's
  std::uint32_t count = 0;
  while (p != end && p + 1 != end) {
    const char* const line = p + 1;
    p = FindLineFeed(line, end);
    std::size_t length = static_cast<std::size_t>(p - line);
    if (p != end && length > 0 && p[-1] == '\r') --length;  // CR LF
    if (length < kMinCountedLineBytes) break;
    ++count;
  }
  return count;
}

bool LoadHistoryText(std::span<char> text, std::uint32_t count, std::string_view cutoff,
                     std::vector<HistoryRecord>& records) {
  const std::size_t before = records.size();
  text = UpToNul(text);
  char* const begin = text.data();
  const char* const end = begin + text.size();
  // The header: the first line that is not blank.
  const char* p = SkipBlankLines(begin, end);
  if (p == end) return count == 0;
  p = FindLineFeed(p, end);
  if (p != end) ++p;
  for (std::uint32_t i = 0; i < count; ++i) {
    p = SkipBlankLines(p, end);
    if (p == end || !ReadRecord(begin + (p - begin), end, cutoff, records, p)) {
      records.resize(before);
      return false;
    }
  }
  return true;
}

std::optional<std::uint32_t> CountAndLoadHistoryText(std::span<char> text, std::string_view cutoff,
                                                     std::vector<HistoryRecord>& records) {
  text = UpToNul(text);
  char* const begin = text.data();
  const char* const end = begin + text.size();
  // With a blank first line the count and the load disagree on the header.
  if (LineLength(begin, end) == 0) {
    const std::uint32_t count = CountHistoryLines(std::string_view(begin, text.size()));
    if (!LoadHistoryText(text, count, cutoff, records)) return std::nullopt;
    return count;
  }
  // Otherwise the lines the count takes, up to the first short one, are
  // exactly the lines the load takes: none of them is blank.
  const std::size_t before = records.size();
  const char* p = FindLineFeed(begin, end);  // the header's
  std::uint32_t count = 0;
  while (p != end && p + 1 != end) {
    char* const line = begin + (p + 1 - begin);
    const char* next = end;
    if (!ReadRecord(line, end, cutoff, records, next)) {
      // A line too short to count ends the records; any other that fails
      // fails the file.
      if (LineLength(line, end) < kMinCountedLineBytes) break;
      records.resize(before);
      return std::nullopt;
    }
    ++count;
    p = next == end ? end : next - 1;  // the LF that ended the line
  }
  return count;
}

}  // namespace vireo
