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

#include "heavy_year.h"
#include "platform/linux/posix_file_system.h"
#include "platform/local_time.h"
#include "platform/testing/recording_message_box.h"
#include "utility/history/history_log.h"

namespace {

using vireo::platform::LocalTime;
using vireo::platform::WallTime;

constexpr int kRecords = 100000;

using vireo::bench::HeavyYear;

HeavyYear& Year() {
  setenv("TZ", "UTC0", 1);
  tzset();
  static HeavyYear year(
      kRecords, [](int i, const char* profile, const LocalTime& start, const LocalTime& end) {
        return vireo::BuildHistoryLine(profile, start, end, "01:00:00",
                                       1000ull * static_cast<unsigned>(i), 7777ull * i);
      });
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
