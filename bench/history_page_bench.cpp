// The Connect History page on a heavy year: what one activation costs (load
// the files, make the cells, sort newest first, list the profiles) and what
// a column-header click costs, at 10,000 and 100,000 records, each beside
// LoadHistory alone and a plain sort of the same rows from the same files in
// the same run. The page is measured twice: its rules alone, and the real
// window offscreen (table view, combo box, tab switch). Prints the ratios at
// the end.
//
//   build/bench/history_page_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/language.h"
#include "heavy_year.h"
#include "platform/linux/posix_file_system.h"
#include "platform/local_time.h"
#include "platform/qt/property_sheet.h"
#include "platform/testing/recording_message_box.h"
#include "platform/testing/virtual_message_loop.h"
#include "utility/history/history_log.h"
#include "utility/history/history_page_model.h"
#include "utility/history/window/history_page.h"

namespace {

using vireo::platform::LocalTime;
using vireo::platform::WallTime;

// The heavy year of a size, with the log that reads it: short sessions whose
// connect times and amounts vary, so the columns sort for real.
class LoggedYear {
 public:
  explicit LoggedYear(int records)
      : year_(records,
              [](int i, const char* profile, const LocalTime& start, const LocalTime& end) {
                char time[16];
                std::snprintf(time, sizeof time, "%02d:%02d:%02d", i % 3, (i / 5) % 60, i % 60);
                return vireo::BuildHistoryLine(profile, start, end, time,
                                               1000ull * static_cast<unsigned>(i) % 9999991,
                                               7777ull * static_cast<unsigned>(i));
              }) {}

  vireo::HistoryLog Log() {
    return vireo::HistoryLog(
        year_.files(), boxes_, [this] { return year_.now(); }, year_.folder());
  }
  int records() const { return year_.records(); }
  bool Failed() const { return !boxes_.calls.empty(); }

 private:
  vireo::bench::HeavyYear year_;
  vireo::RecordingMessageBox boxes_;
};

LoggedYear& Year(int records) {
  static std::map<int, std::unique_ptr<LoggedYear>> years;
  auto& year = years[records];
  if (!year) year = std::make_unique<LoggedYear>(records);
  return *year;
}

void Check(benchmark::State& state, LoggedYear& year, std::size_t rows) {
  if (rows != static_cast<std::size_t>(year.records()) || year.Failed()) {
    state.SkipWithError("not every record loaded");
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_LoadHistory(benchmark::State& state) {
  LoggedYear& year = Year(static_cast<int>(state.range(0)));
  vireo::HistoryLog log = year.Log();
  std::size_t rows = 0;
  for (auto _ : state) {
    vireo::LoadedHistory history = log.LoadHistory(0);
    rows = history.records.size();
    benchmark::DoNotOptimize(history.records.data());
  }
  Check(state, year, rows);
}

// The yardstick: the loaded rows' start times sorted newest first with the
// standard sort, nothing more.
void BM_PlainSort(benchmark::State& state) {
  LoggedYear& year = Year(static_cast<int>(state.range(0)));
  const vireo::LoadedHistory history = year.Log().LoadHistory(0);
  std::vector<std::string_view> starts;
  for (auto _ : state) {
    state.PauseTiming();
    starts.clear();
    for (const vireo::HistoryRecord& r : history.records) starts.push_back(r.start);
    state.ResumeTiming();
    std::sort(starts.begin(), starts.end(), std::greater<>());
    benchmark::DoNotOptimize(starts.data());
  }
  Check(state, year, starts.size());
}

// `ShowHistory` without a window: load, cells, newest first, profile list.
void BM_Activation(benchmark::State& state) {
  LoggedYear& year = Year(static_cast<int>(state.range(0)));
  vireo::HistoryLog log = year.Log();
  vireo::history::HistoryPageModel model;
  for (auto _ : state) {
    model.ShowHistory(log.LoadHistory(0));
    benchmark::DoNotOptimize(model.FillProfileCombo().items.data());
  }
  Check(state, year, model.RowCount());
}

// A header click: Sending Data, then Start Time, then Connect Time (each
// starting again largest first), so every click reorders every row.
void BM_HeaderClick(benchmark::State& state) {
  LoggedYear& year = Year(static_cast<int>(state.range(0)));
  vireo::history::HistoryPageModel model;
  model.ShowHistory(year.Log().LoadHistory(0));
  const int columns[] = {vireo::history::kSentColumn, vireo::history::kStartColumn,
                         vireo::history::kConnectTimeColumn};
  std::size_t click = 0;
  for (auto _ : state) {
    model.SortByColumn(columns[click++ % 3]);
    benchmark::DoNotOptimize(model.RecordIndex(0));
  }
  Check(state, year, model.RowCount());
}

// The real page in a sheet, offscreen: each iteration shows the page again
// (another tab, then the history tab), which reloads and relists.
struct PageBench {
  explicit PageBench(LoggedYear& year) : log(year.Log()) {
    sheet = std::make_unique<vireo::ui::PropertySheet>(loop);
    sheet->AddPage(new vireo::ui::PropertyPage(loop), "Connect");
    page = new vireo::history::CQUILL_View_History(loop, {log, {}});
    sheet->AddPage(page, "Connect History");
    sheet->resize(587, 546);
    sheet->ShowWindow();
    sheet->SetActivePage(1);
    QApplication::processEvents();
  }
  vireo::HistoryLog log;
  vireo::platform::VirtualMessageLoop loop;
  std::unique_ptr<vireo::ui::PropertySheet> sheet;
  vireo::history::CQUILL_View_History* page = nullptr;
};

void BM_PageActivation(benchmark::State& state) {
  LoggedYear& year = Year(static_cast<int>(state.range(0)));
  PageBench bench(year);
  for (auto _ : state) {
    bench.sheet->SetActivePage(0);
    bench.sheet->SetActivePage(1);
    QApplication::processEvents();  // the list painted
  }
  Check(state, year, static_cast<std::size_t>(bench.page->List().model()->rowCount()));
}

void BM_PageHeaderClick(benchmark::State& state) {
  LoggedYear& year = Year(static_cast<int>(state.range(0)));
  PageBench bench(year);
  const int columns[] = {vireo::history::kSentColumn, vireo::history::kStartColumn,
                         vireo::history::kConnectTimeColumn};
  std::size_t click = 0;
  for (auto _ : state) {
    bench.page->Notify(vireo::history::kHistoryList, vireo::ui::Notice::ColumnClick,
                       columns[click++ % 3]);
    QApplication::processEvents();
  }
  Check(state, year, static_cast<std::size_t>(bench.page->List().model()->rowCount()));
}

#define SIZES Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_LoadHistory)->SIZES;
BENCHMARK(BM_PlainSort)->SIZES;
BENCHMARK(BM_Activation)->SIZES;
BENCHMARK(BM_HeaderClick)->SIZES;
BENCHMARK(BM_PageActivation)->SIZES;
BENCHMARK(BM_PageHeaderClick)->SIZES;

// Prints as usual, then per size the activation against LoadHistory plus
// the plain sort, in milliseconds of real and (in brackets) CPU time; with
// repetitions, of their medians.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const std::string name = run.run_name.str();
      if ((run.run_type == Run::RT_Iteration && !medians_.count(name)) || median) {
        times_[name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
        if (median) medians_.insert(name);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* n : {"10000", "100000"}) {
      auto at = [&](const char* name) { return times_[std::string(name) + "/" + n]; };
      auto show = [&](const char* label, const char* name) {
        const auto [real, cpu] = at(name);
        std::printf("  %-22s %8.2f ms (%7.2f ms CPU)\n", label, real, cpu);
      };
      const double yardReal = at("BM_LoadHistory").first + at("BM_PlainSort").first;
      const double yardCpu = at("BM_LoadHistory").second + at("BM_PlainSort").second;
      std::printf("%s records:\n", n);
      show("LoadHistory", "BM_LoadHistory");
      show("plain sort", "BM_PlainSort");
      show("activation (rules)", "BM_Activation");
      show("activation (window)", "BM_PageActivation");
      show("header click (rules)", "BM_HeaderClick");
      show("header click (window)", "BM_PageHeaderClick");
      std::printf("  window activation / (load + plain sort): %.2fx real, %.2fx CPU\n",
                  at("BM_PageActivation").first / yardReal,
                  at("BM_PageActivation").second / yardCpu);
    }
  }

 private:
  std::map<std::string, std::pair<double, double>> times_;  // real, CPU in ms
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  setenv("TZ", "UTC0", 1);
  tzset();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  vireo::SetLanguage(vireo::kLanguageEnglish);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
