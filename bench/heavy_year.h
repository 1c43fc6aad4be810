// A heavy year of history for the benchmarks: twelve month files of short
// sessions, five profiles (one Japanese, one with escapes), written once into
// a temporary folder that goes with the object. Each benchmark says how a
// record's line reads; the spread over months, days and hours is shared.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/linux/posix_file_system.h"
#include "platform/local_time.h"
#include "utility/history/history_line.h"
#include "utility/history/history_log.h"

namespace vireo::bench {

class HeavyYear {
 public:
  // The line of record `index` (its profile, start and end are given).
  using LineOf =
      std::function<std::string(int index, const char* profile, const platform::LocalTime& start,
                                const platform::LocalTime& end)>;

  HeavyYear(int records, const LineOf& lineOf) : records_(records) {
    char pattern[] = "/tmp/vireo-history-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    root_ = pattern;
    folder_ = root_ + std::string(kLogFolderSuffix);
    files_.CreateDirectories(folder_);
    now_ = *platform::FromLocal({2026, 12, 28, 12, 0, 0});

    const char* names[] = {"Lumo.NET", "Office VPN", "会社の接続", "a,b\\c", "Home"};
    std::map<int, std::string> texts;
    for (int i = 0; i < records; ++i) {
      const int month = 1 + i % 12;
      const platform::LocalTime start{2026,         month,        1 + (i / 12) % 27,
                                      (i / 7) % 24, (i / 3) % 60, i % 60};
      platform::LocalTime end = start;
      end.hour = (start.hour + 1) % 24;
      std::string& text = texts[month];
      if (text.empty()) {
        text += kHistoryHeader;
        text += kHistoryLineEnd;
      }
      text += lineOf(i, names[i % 5], start, end);
    }
    for (const auto& [month, text] : texts) {
      const std::string path = folder_ + "/" + HistoryFileName(month);
      paths_.push_back(path);
      files_.AppendAndSync(path, text, platform::FromLocal({2026, month, 28, 0, 0, 0}));
      bytes_ += text.size();
    }
  }
  ~HeavyYear() { std::filesystem::remove_all(root_); }
  HeavyYear(const HeavyYear&) = delete;
  HeavyYear& operator=(const HeavyYear&) = delete;

  int records() const { return records_; }
  const std::string& folder() const { return folder_; }
  const std::vector<std::string>& paths() const { return paths_; }
  platform::WallTime now() const { return now_; }
  std::size_t bytes() const { return bytes_; }
  platform::FileSystem& files() { return files_; }

 private:
  int records_;
  platform::PosixFileSystem files_;
  std::string root_, folder_;
  std::vector<std::string> paths_;
  platform::WallTime now_;
  std::size_t bytes_ = 0;
};

}  // namespace vireo::bench
