// A data home with planted month files, local time pinned to a zone nine
// hours ahead of UTC and "now" fixed, for the tests of the history page.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/posix_file_system.h"
#include "platform/local_time.h"
#include "platform/testing/recording_message_box.h"
#include "platform/testing/test_temp_dir.h"
#include "utility/history/history_log.h"

namespace vireo::history::testing {

inline platform::WallTime At(int y, int mo, int d, int h = 12, int mi = 0, int s = 0) {
  return *platform::FromLocal({y, mo, d, h, mi, s});
}

// One record line: profile as written in the file (escapes and all).
struct Line {
  std::string profile;
  std::string start;
  std::string end;
  std::string time = "00:10:00";
  std::string sent = "1";
  std::string received = "2";
  std::string Text() const {
    return profile + "," + start + "," + end + "," + time + "," + sent + "," + received + "\r\n";
  }
};

class PlantedHistory {
 public:
  PlantedHistory() {
    if (const char* tz = getenv("TZ")) savedTz_ = tz;
    setenv("TZ", "JST-9", 1);
    tzset();
    now = At(2026, 3, 15, 10, 30, 5);
  }
  ~PlantedHistory() {
    if (savedTz_) {
      setenv("TZ", savedTz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  PlantedHistory(const PlantedHistory&) = delete;
  PlantedHistory& operator=(const PlantedHistory&) = delete;

  std::string Folder() const { return dir / ("data" + std::string(kLogFolderSuffix)); }

  // Writes connect_log_MM.txt: the header and `lines`, last opened at
  // `recorded` (by default in the current year, which the month names).
  void Plant(int month, const std::vector<Line>& lines,
             std::optional<platform::WallTime> recorded = std::nullopt) {
    std::string text = std::string(kHistoryHeader) + "\r\n";
    for (const Line& line : lines) text += line.Text();
    PlantText(HistoryFileName(month), text, recorded.value_or(now));
  }
  void PlantText(const std::string& name, const std::string& text, platform::WallTime recorded) {
    files.CreateDirectories(Folder());
    ASSERT_TRUE(files.AppendAndSync(Folder() + "/" + name, text, recorded));
  }

  HistoryLog Log() {
    return HistoryLog(
        files, boxes, [this] { return now; }, Folder());
  }

  platform::test_support::TempDir dir;
  platform::PosixFileSystem files;
  RecordingMessageBox boxes;
  platform::WallTime now;

 private:
  std::optional<std::string> savedTz_;
};

}  // namespace vireo::history::testing
