// The text of the history files: one record per line, the month files'
// header, and the reader's rules for what a month file must hold to load.
//
// Everything here is pure: the file access and the clock live in
// history_log.h. Texts are UTF-8; limits in bytes count UTF-8 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_time.h"

namespace vireo {

// One recorded connection, its fields as they stand in the file (the profile
// name unescaped). The texts are views into the text the record was read
// from (see LoadedHistory), which keeps loading a heavy year cheap.
struct HistoryRecord {
  HistoryRecord() = default;
  HistoryRecord(std::string_view profile, std::string_view start, std::string_view end,
                std::string_view connectTime, std::string_view sent, std::string_view received)
      : profile(profile),
        start(start),
        end(end),
        connectTime(connectTime),
        sent(sent),
        received(received) {}

  std::string_view profile;
  std::string_view start;        // "YYYY/MM/DD hh:mm:ss", local time
  std::string_view end;          // same form
  std::string_view connectTime;  // "hh:mm:ss", hours may have more digits
  std::string_view sent;         // decimal bytes, no grouping
  std::string_view received;     // decimal bytes, no grouping

  bool operator==(const HistoryRecord&) const = default;  // compares the texts
};

// The first line of every month file, the same in both languages. The reader
// skips it unread.
inline constexpr std::string_view kHistoryHeader =
    "[接続先],[開始日時],[終了日時],[接続時間],[送信データ量],[受信データ量]";
inline constexpr std::string_view kHistoryLineEnd = "\r\n";

// Reader limits.
// A profile name is limited in UTF-16 code units, the profile editor's own
// measure, so that every name the editor accepts loads back.
inline constexpr std::size_t kMaxProfileUnits = 256;
inline constexpr std::size_t kMaxNameAndRestBytes = 1000;
inline constexpr std::size_t kMaxRecordLineBytes = 2000;
inline constexpr std::size_t kTimeStampBytes = 19;
inline constexpr std::size_t kMaxConnectTimeBytes = 11;
inline constexpr std::size_t kMaxByteCountBytes = 20;
inline constexpr int kMaxConnectMinutes = 60;
// A line shorter than this ends the count of a file's records.
inline constexpr std::size_t kMinCountedLineBytes = 20;

// "connect_log_MM.txt" for month 1 to 12.
std::string HistoryFileName(int month);

// "YYYY/MM/DD hh:mm:ss".
std::string FormatHistoryTime(const platform::LocalTime& t);

// The same moment one year before `now`, in the form of FormatHistoryTime:
// records that started earlier are not loaded. Compared as text, which
// orders these stamps by time. (29 February gives a day that does not exist
// in the year before; as text it still sorts between the 28th and 1 March.)
std::string HistoryCutoff(const platform::LocalTime& now);

// `EscapeProfileName`: "\" becomes "\\", "," becomes "\,"; all else is kept.
std::string EscapeProfileName(std::string_view name);

// `UnescapeProfileName`: reads the name at the start of `line` up to its
// first unescaped comma. "\\" gives "\", "\," gives ","; any other backslash
// is kept as it is. The name is unescaped in place (it only shrinks), so
// `name` views the start of `line`. Returns the name and the offset just past
// that comma; nullopt when the line has no unescaped comma or holds a LF.
struct UnescapedName {
  std::string_view name;
  std::size_t restOffset;
};
std::optional<UnescapedName> UnescapeProfileName(std::span<char> line);

// `ParseHistoryLine`: a record line without its line end, its name
// unescaped in place; the record views `line`. nullopt for a line holding a
// LF (two lines), and when any of the reader's conditions fails:
//  - the name: at most kMaxProfileUnits UTF-16 units, followed by more text;
//    name bytes plus the bytes after its comma at most kMaxNameAndRestBytes;
//  - then fields split at ","; an empty field (",,") is skipped, not taken:
//    start and end exactly 19 bytes, connect time at most 11 bytes holding a
//    ":" with minutes (after the first ":") of at most 60, sent at most 20
//    bytes, each followed by more text; received: the rest, not empty, at
//    most 20 bytes.
// Numbers are read as the C library's atoi reads them; only the minutes are
// checked.
std::optional<HistoryRecord> ParseHistoryLine(std::span<char> line);

// A whole record line with its line end, as the writer appends it.
std::string BuildHistoryLine(std::string_view profile, const platform::LocalTime& start,
                             const platform::LocalTime& end, std::string_view connectTime,
                             std::uint64_t sent, std::uint64_t received);

// Whether the reader will load `line` (with its line end): the check the
// writer makes before it appends, so that no record can make its month
// unreadable.
bool IsLoadableHistoryLine(std::string_view line);

// `CountHistoryRecords` over a file's text: after the first line, the lines
// (line end removed) up to the end or to the first line shorter than
// kMinCountedLineBytes. A blank line therefore ends the count.
//
// Line ends are LF or CR LF. A file's text ends at its first NUL byte, as in
// the zero-terminated buffer the reader loads it into.
std::uint32_t CountHistoryLines(std::string_view text);

// `LoadHistoryFile` over a file's text: skips the header line, then takes
// `count` non-empty lines; each must be at most kMaxRecordLineBytes and parse.
// Records starting at or after `cutoff` are appended to `records`, viewing
// `text` (whose names are unescaped in place). Returns false, leaving
// `records` as it was, when a line fails or fewer than `count` lines follow
// the header.
bool LoadHistoryText(std::span<char> text, std::uint32_t count, std::string_view cutoff,
                     std::vector<HistoryRecord>& records);

// CountHistoryLines and LoadHistoryText in one walk of the text, with the
// same outcome: the count, or nullopt (`records` as it was) when the load
// fails.
std::optional<std::uint32_t> CountAndLoadHistoryText(std::span<char> text, std::string_view cutoff,
                                                     std::vector<HistoryRecord>& records);

// The shortest line that loads: an empty name, the two stamps, ":" and two
// one-digit counts, with the commas between them.
inline constexpr std::size_t kMinRecordLineBytes =
    1 + kTimeStampBytes + 1 + kTimeStampBytes + 1 + 1 + 1 + 1 + 1 + 1;
// A bound on the records a text of `bytes` bytes can hold, for reserving.
constexpr std::size_t MaxHistoryRecords(std::size_t bytes) {
  return bytes / (kMinRecordLineBytes + 1) + 1;
}

}  // namespace vireo
