#include "utility/history/history_log.h"

#include <chrono>
#include <utility>

#include "common/format.h"
#include "common/text_table.h"
#include "base/utf8.h"

namespace vireo {
namespace {

constexpr int kTextAppTitle = 0;
constexpr int kTextSaveFailed = 89;
constexpr int kTextLoadFailed = 93;

constexpr std::string_view kFilePrefix = "connect_log";
constexpr std::string_view kFileSuffix = ".txt";

// Written by a connection that ended before any statistics reading; an empty
// field would be skipped by the reader and fail the whole month.

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// "connect_log*.txt", matched without regard to case as the pattern was
// always matched.
bool IsLogFileName(std::string_view name) {
  return name.size() >= kFilePrefix.size() + kFileSuffix.size() &&
         EqualsIgnoringAsciiCase(name.substr(0, kFilePrefix.size()), kFilePrefix) &&
         EqualsIgnoringAsciiCase(name.substr(name.size() - kFileSuffix.size()), kFileSuffix);
}

// The month before `month`, 1 to 12 (January gives 12).
int MonthBefore(int month, int back) { return (month + 12 - back - 1) % 12 + 1; }

}  // namespace

HistoryLog::HistoryLog(platform::FileSystem& files, MessageBoxService& boxes, Clock now,
                       std::string logFolder)
    : files_(files), boxes_(boxes), now_(std::move(now)), logFolder_(std::move(logFolder)) {}

void HistoryLog::ShowError(WindowId owner, int textKey) {
  boxes_.ShowMessage(owner, LookupText(textKey), LookupText(kTextAppTitle), MB_OK | MB_ICONERROR);
}

bool HistoryLog::FolderPathTooLong() const { return Utf16Length(logFolder_) >= kMaxLogFolderUnits; }

void HistoryLog::AppendHistoryRecord(WindowId owner, const std::string& profile,
                                     std::uint32_t connectSeconds,
                                     const std::string& connectTimeText, std::uint64_t bytesSent,
                                     std::uint64_t bytesReceived, bool connectionPresent) {
  const platform::WallTime now = now_();
  files_.CreateDirectories(logFolder_);  // a failure shows as a failed open below
  const std::optional<platform::LocalTime> local = platform::ToLocal(now);
  if (FolderPathTooLong() || !local) return ShowError(owner, kTextSaveFailed);
  const std::string path = logFolder_ + "/" + HistoryFileName(local->month);

  // The record is made and checked before the file is touched: a line the
  // reader would refuse would hide the whole month, so it is not written.
  std::string line;
  if (connectionPresent) {
    const std::optional<platform::LocalTime> start =
        platform::ToLocal(now - std::chrono::seconds(connectSeconds));
    if (!start) return ShowError(owner, kTextSaveFailed);
    line = BuildHistoryLine(profile, *start, *local,
                            connectTimeText.empty() ? kZeroConnectTime : connectTimeText, bytesSent,
                            bytesReceived);
    if (!IsLoadableHistoryLine(line)) return ShowError(owner, kTextSaveFailed);
  }

  // A month file holds one year only: last year's file of this month goes.
  std::optional<platform::FileInfo> info = files_.Stat(path);
  if (info) {
    const std::optional<platform::LocalTime> recorded = platform::ToLocal(info->modified);
    if ((recorded ? recorded->year : 0) != local->year) {
      if (!files_.Remove(path)) return ShowError(owner, kTextSaveFailed);
      info.reset();
    }
  }

  std::string bytes;
  if (!info || info->size == 0) {
    bytes += kHistoryHeader;
    bytes += kHistoryLineEnd;
  }
  bytes += line;
  // Also with nothing to write: the open records the time of this append.
  if (!files_.AppendAndSync(path, bytes, now)) ShowError(owner, kTextSaveFailed);
}

std::int32_t HistoryLog::RecordedMonth(const std::string& path) {
  const std::optional<platform::FileInfo> info = files_.Stat(path);
  if (!info) return 0;
  const std::optional<platform::LocalTime> t = platform::ToLocal(info->modified);
  return t ? t->year * 100 + t->month : 0;
}

std::uint32_t HistoryLog::CountHistoryRecords(WindowId owner, ScannedFile& file, bool count) {
  std::optional<std::string> text = files_.ReadWholeFile(file.entry.path);
  if (!text) {
    ShowError(owner, kTextLoadFailed);
    return 0;
  }
  file.text = std::make_unique<std::string>(std::move(*text));
  return count ? CountHistoryLines(*file.text) : 0;
}

HistoryFileTable HistoryLog::ScanLogFolder(WindowId owner) {
  HistoryFileTable table;
  const std::optional<platform::LocalTime> local = platform::ToLocal(now_());
  if (!local) {
    ShowError(owner, kTextLoadFailed);
    return table;
  }
  ScannedFiles files = Scan(owner, *local, true);
  for (std::size_t i = 0; i < files.size(); ++i) {
    table.entries[i] = std::move(files[i].entry);
    table.total += table.entries[i].recordCount;
  }
  return table;
}

HistoryLog::ScannedFiles HistoryLog::Scan(WindowId owner, const platform::LocalTime& now,
                                          bool count) {
  ScannedFiles files;
  if (FolderPathTooLong()) {
    ShowError(owner, kTextLoadFailed);
    return files;
  }
  for (int back = 0; back < 3; ++back) {
    files[back].entry.path = logFolder_ + "/" + HistoryFileName(MonthBefore(now.month, back));
  }

  // A missing folder simply has no files.
  const std::optional<std::vector<std::string>> names = files_.ListDirectory(logFolder_);
  for (const std::string& name : names ? *names : std::vector<std::string>{}) {
    if (!IsLogFileName(name)) continue;
    const std::string full = logFolder_ + "/" + name;
    ScannedFile* file = nullptr;
    // File names here are case-sensitive: only the exact name is the month's file.
    for (int i = 0; i < 3 && file == nullptr; ++i) {
      if (files[i].entry.path == full) file = &files[i];
    }
    for (int i = 3; i < 12 && file == nullptr; ++i) {
      if (files[i].entry.path.empty()) {
        file = &files[i];
        file->entry.path = full;
      }
    }
    if (file == nullptr) continue;  // nine other files are taken already
    file->entry.recordCount = CountHistoryRecords(owner, *file, count);
    file->entry.creationMonth = RecordedMonth(full);
  }

  // The other files newest first (a selection sort: of equal months the
  // first found moves up).
  for (int c = 3; c < 11; ++c) {
    int newest = c;
    for (int k = c + 1; k < 12; ++k) {
      if (files[k].entry.creationMonth > files[newest].entry.creationMonth) newest = k;
    }
    std::swap(files[c], files[newest]);
  }
  return files;
}

LoadedHistory HistoryLog::LoadHistory(WindowId owner) {
  LoadedHistory history;
  const std::optional<platform::LocalTime> now = platform::ToLocal(now_());
  if (!now) {
    ShowError(owner, kTextLoadFailed);
    return history;
  }
  history.currentYear = now->year;
  history.thisMonth = now->month;
  history.lastMonth = MonthBefore(now->month, 1);
  history.monthBeforeLast = MonthBefore(now->month, 2);

  // `LoadHistoryFile` for each file in table order, each counted and loaded
  // in one walk of the text read by the scan.
  ScannedFiles files = Scan(owner, *now, false);
  std::size_t bound = 0;
  for (const ScannedFile& file : files) {
    if (file.text) bound += MaxHistoryRecords(file.text->size());
  }
  history.records.reserve(bound);
  const std::string cutoff = HistoryCutoff(*now);
  for (ScannedFile& file : files) {
    if (!file.text) continue;
    const std::size_t before = history.records.size();
    CountAndLoadHistoryText(*file.text, cutoff, history.records);
    if (history.records.size() > before) history.texts.push_back(std::move(file.text));
  }
  return history;
}

}  // namespace vireo
