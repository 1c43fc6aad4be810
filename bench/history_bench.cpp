// LoadHistory over a heavy year: twelve month files holding 100,000 records in
// all, against the floor of merely reading the same files and splitting them
// into lines. Prints the ratio of the two at the end.
//
//   build/bench/history_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/posix_file_system.h"
#include "platform/local_time.h"
#include "platform/testing/recording_message_box.h"
#include "utility/history/history_log.h"

namespace {

using vireo::platform::LocalTime;
using vireo::platform::WallTime;

constexpr int kRecords = 100000;

// The heavy year, written once into a temporary folder.
class HeavyYear {
 public:
  HeavyYear() {
    setenv("TZ", "UTC0", 1);
    tzset();
    char pattern[] = "/tmp/vireo-history-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    root_ = pattern;
    folder_ = root_ + std::string(vireo::kLogFolderSuffix);
    files_.CreateDirectories(folder_);
    now_ = *vireo::platform::FromLocal({2026, 12, 28, 12, 0, 0});

    const char* names[] = {"Lumo.NET", "Office VPN", "会社の接続", "a,b\\c", "Home"};
    std::map<int, std::string> texts;
    for (int i = 0; i < kRecords; ++i) {
      const int month = 1 + i % 12;
      const LocalTime start{2026, month, 1 + (i / 12) % 27, (i / 7) % 24, (i / 3) % 60, i % 60};
      LocalTime end = start;
      end.hour = (start.hour + 1) % 24;
      std::string& text = texts[month];
      if (text.empty()) {
        text += vireo::kHistoryHeader;
        text += vireo::kHistoryLineEnd;
      }
      text += vireo::BuildHistoryLine(names[i % 5], start, end, "01:00:00",
                                      1000ull * static_cast<unsigned>(i), 7777ull * i);
    }
    for (const auto& [month, text] : texts) {
      const std::string path = folder_ + "/" + vireo::HistoryFileName(month);
      paths_.push_back(path);
      files_.AppendAndSync(path, text, vireo::platform::FromLocal({2026, month, 28, 0, 0, 0}));
      bytes_ += text.size();
    }
  }
  ~HeavyYear() { std::filesystem::remove_all(root_); }

  const std::string& folder() const { return folder_; }
  const std::vector<std::string>& paths() const { return paths_; }
  WallTime now() const { return now_; }
  std::size_t bytes() const { return bytes_; }

 private:
  vireo::platform::PosixFileSystem files_;
  std::string root_, folder_;
  std::vector<std::string> paths_;
  WallTime now_;
  std::size_t bytes_ = 0;
};

HeavyYear& Year() {
  static HeavyYear year;
  return year;
}

void BM_LoadHistory(benchmark::State& state) {
  HeavyYear& year = Year();
  vireo::platform::PosixFileSystem files;
  vireo::RecordingMessageBox boxes;
  vireo::HistoryLog log(
      files, boxes, [&] { return year.now(); }, year.folder());
  std::size_t records = 0;
  for (auto _ : state) {
    vireo::LoadedHistory history = log.LoadHistory(0);
    records = history.records.size();
    benchmark::DoNotOptimize(history.records.data());
  }
  if (records != kRecords || !boxes.calls.empty()) state.SkipWithError("not every record loaded");
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records),
                                                   benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * year.bytes()));
}

// The floor: the same reads, and the lines cut out, nothing more.
void BM_ReadAndSplitLines(benchmark::State& state) {
  HeavyYear& year = Year();
  vireo::platform::PosixFileSystem files;
  std::size_t lines = 0;
  for (auto _ : state) {
    lines = 0;
    for (const std::string& path : year.paths()) {
      const std::optional<std::string> text = files.ReadWholeFile(path);
      std::vector<std::string_view> split;
      std::string_view rest = *text;
      while (!rest.empty()) {
        const std::size_t lf = rest.find('\n');
        split.push_back(rest.substr(0, lf));
        if (lf == std::string_view::npos) break;
        rest.remove_prefix(lf + 1);
      }
      lines += split.size() - 1;  // not the header
      benchmark::DoNotOptimize(split.data());
    }
  }
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * year.bytes()));
}

BENCHMARK(BM_LoadHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndSplitLines)->Unit(benchmark::kMillisecond);

// Prints as usual, then the ratio of LoadHistory's time to the floor's, in
// real and in CPU time (the CPU time is steadier on a busy machine).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        const auto n = static_cast<double>(run.iterations);
        times_[run.benchmark_name()] = {run.real_accumulated_time / n,
                                        run.cpu_accumulated_time / n};
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto load = times_.find("BM_LoadHistory");
    const auto floor = times_.find("BM_ReadAndSplitLines");
    if (load == times_.end() || floor == times_.end()) return;
    std::printf("LoadHistory / read-and-split floor: %.2fx real, %.2fx CPU\n",
                load->second.first / floor->second.first,
                load->second.second / floor->second.second);
  }

 private:
  std::map<std::string, std::pair<double, double>> times_;  // real, CPU seconds
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
