// The history files: one text file per month number in the log folder,
// written one record at a time when a connection ends, read back whole for
// the Connect History page.
//
// The year is not in a file's name. The writer tells this year's file from
// last year's by the time the writer last opened it, which it records in the
// file's modification time: Linux keeps no settable creation time, and an
// append would move the modification time, so the writer sets it explicitly
// after its last write. The reader orders the older files by the same time.
// Nothing else in the program changes these files, so the modification time
// is only ever the writer's.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/message_box.h"
#include "platform/file_system.h"
#include "platform/message_loop.h"
#include "utility/history/history_line.h"

namespace vireo {

// The log folder below the user's application-data folder.
inline constexpr std::string_view kLogFolderSuffix = "/Halvern/Lumo Vireo/log";
// A log folder path of this many characters (UTF-16 units) or more is refused
// by the writer and the reader alike.
inline constexpr std::size_t kMaxLogFolderUnits = 260;

struct HistoryFileEntry {
  std::string path;
  std::uint32_t recordCount = 0;
  // Local year * 100 + month of the file's recorded time; 0 when unknown.
  std::int32_t creationMonth = 0;
};

// Entry 0: this month's file, 1: last month's, 2: the month before last's
// (their paths set whether or not the files exist); 3 to 11: other files of
// the folder named "connect_log*.txt", newest recorded time first.
struct HistoryFileTable {
  std::array<HistoryFileEntry, 12> entries;
  std::uint32_t total = 0;  // records counted in all entries
};

// Move-only: the records view the file texts held here, so records copied
// out of it stay valid only while it lives.
struct LoadedHistory {
  // The kept records in file order: this month's file first, then last
  // month's, the month before last's, then the other files newest first.
  std::vector<HistoryRecord> records;
  int currentYear = 0;
  int thisMonth = 0;  // 1 to 12
  int lastMonth = 0;
  int monthBeforeLast = 0;
  // The texts of the files the records came from.
  std::vector<std::unique_ptr<std::string>> texts;
};

class HistoryLog {
 public:
  using Clock = std::function<platform::WallTime()>;

  // `logFolder`: the application-data folder + kLogFolderSuffix. `now` is the
  // framework's clock; local times follow the process's time zone.
  HistoryLog(platform::FileSystem& files, MessageBoxService& boxes, Clock now,
             std::string logFolder);

  // `AppendHistoryRecord`: appends one record for a connection that ended
  // now and lasted `connectSeconds`, to the file of the current local month.
  // A file of that month last opened in another year is deleted first. With
  // no connection present only the file (with its header) is made. Failures
  // show the save-failure box (text 89) owned by `owner`.
  void AppendHistoryRecord(WindowId owner, const std::string& profile, std::uint32_t connectSeconds,
                           const std::string& connectTimeText, std::uint64_t bytesSent,
                           std::uint64_t bytesReceived, bool connectionPresent);

  // `LoadHistory`: every loadable record of the last year. Files that cannot
  // be read show the load-failure box (text 93) owned by `owner`; files that
  // hold a malformed record contribute nothing, silently.
  LoadedHistory LoadHistory(WindowId owner);

  // `ScanLogFolder`: the table of month files with their record counts.
  HistoryFileTable ScanLogFolder(WindowId owner);

 private:
  // A table entry with its file's text. Each file is read once: loading
  // parses the text that was (or would have been) counted.
  struct ScannedFile {
    HistoryFileEntry entry;
    std::unique_ptr<std::string> text;
  };
  using ScannedFiles = std::array<ScannedFile, 12>;

  // Without `count` the files are read but their records not counted.
  ScannedFiles Scan(WindowId owner, const platform::LocalTime& now, bool count);
  std::uint32_t CountHistoryRecords(WindowId owner, ScannedFile& file, bool count);
  bool FolderPathTooLong() const;
  std::int32_t RecordedMonth(const std::string& path);
  // The month's file: the first listed whose name matches ignoring case,
  // else the name HistoryFileName gives.
  std::string MonthFilePath(int month);
  void ShowError(WindowId owner, int textKey);

  platform::FileSystem& files_;
  MessageBoxService& boxes_;
  Clock now_;
  std::string logFolder_;
};

}  // namespace vireo
