// What the utility's card dialogue costs while a card is plugged in, measured
// against the card simulator running as a separate process (vireo-cardsim),
// so that the process CPU time is the utility's side alone: the window
// thread (the dialogue on the Qt message loop, in real time) and the port
// reader threads. Threads that have ended still count in the process time.
//
//   BM_DiagCycle/<poll ms>  one complete diagnostic cycle: open, "ATE0V1Q0",
//                           "AT@HYBRRSSI?", close. Wall time is mostly the
//                           readers' polls and the 100 ms pauses after
//                           stopping a reader; the CPU time is the cost.
//   BM_SteadyState          the utility's card timers running for a while as
//                           in the program (one diagnostic cycle a second,
//                           the modem dialogue idle once the number is read):
//                           CPU as a percentage of one core, timer ticks,
//                           cycles, reader passes and context switches per
//                           minute.
//   BM_TimersOnly           the floor under that: the same three one-second
//                           timers on the Qt loop, with nothing behind them.
//   BM_ReaderStartStop,     the costliest parts of a cycle alone, in virtual
//   BM_PortOpenClose        time: a reader thread started and stopped (twice
//                           a cycle), the diagnostic port found, opened and
//                           closed (twice on the first cycle, once later).
//
// The simulator is found through $VIREO_CARDSIM, else next to this program
// in the build tree (../tools/cardsim/vireo-cardsim); build it first:
//   cmake --build build --target vireo-cardsim card_cycle_bench
//   build/bench/card_cycle_bench
// $VIREO_BENCH_SECONDS sets the steady-state and floor runs (default 15; 60
// for a full minute).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "common/card_channel.h"
#include "platform/linux/posix_serial_port.h"
#include "platform/qt/qt_message_loop.h"
#include "platform/testing/virtual_message_loop.h"
#include "utility/device/card_dialogue.h"
#include "utility/device/card_work.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vireo::CardChannel;
using vireo::platform::Message;
using vireo::platform::WindowHandle;

double CpuSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
double ProcessCpuSeconds() { return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }
double ThreadCpuSeconds() { return CpuSeconds(CLOCK_THREAD_CPUTIME_ID); }

// Context switches of all the process's threads, voluntary or not.
long ContextSwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}
// The involuntary ones alone: a thread preempted by others (a loaded machine).
long Preemptions() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nivcsw;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string FindCardSim() {
  if (const char* env = std::getenv("VIREO_CARDSIM"); env && *env) return env;
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return (self.parent_path() / ".." / "tools" / "cardsim" / "vireo-cardsim").lexically_normal();
}

// The card: vireo-cardsim publishing its two ports in a fresh device map.
class SimProcess {
 public:
  SimProcess() {
    char pattern[] = "/tmp/vireo-card-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      error_ = "cannot make a temporary directory";
      return;
    }
    root_ = pattern;
    mapDir_ = root_ + "/map";
    const std::string binary = FindCardSim();
    if (binary.empty() || ::access(binary.c_str(), X_OK) != 0) {
      error_ = "vireo-cardsim not found (build it, or set VIREO_CARDSIM): " + binary;
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string arg0 = binary;
    std::string arg1 = mapDir_;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    const int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      pid_ = -1;
      error_ = "cannot start " + binary;
      return;
    }
    // Ready once both links are published.
    const auto deadline = Clock::now() + 10s;
    while (!(Exists(mapDir_ + "/vireodiag0") && Exists(mapDir_ + "/vireomdm0"))) {
      if (Clock::now() > deadline) {
        error_ = "the simulator published no ports";
        return;
      }
      std::this_thread::sleep_for(5ms);
    }
  }
  ~SimProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  const std::string& error() const { return error_; }
  const std::string& mapDir() const { return mapDir_; }

 private:
  pid_t pid_ = -1;
  std::string root_;
  std::string mapDir_;
  std::string error_;
};

// The real serial layer, counting the readers' passes (one queue query each).
class CountingPorts : public vireo::platform::PosixSerialPorts {
 public:
  using PosixSerialPorts::PosixSerialPorts;
  std::optional<std::size_t> BytesWaiting(int fd) override {
    passes.fetch_add(1, std::memory_order_relaxed);
    return PosixSerialPorts::BytesWaiting(fd);
  }
  std::atomic<long> passes{0};
};

class CountingWindow : public vireo::device::CardWindow {
 public:
  void SetStatusImage(int id) override {
    ++images;
    lastImage = id;
  }
  void SetTrayIcon(int) override {}
  void RedrawToolPageIfActive() override {}
  void SetConnectButtonsForDefaultProfile() override { ++numberReads; }
  long images = 0;
  long numberReads = 0;
  int lastImage = 0;
};

class NoConnection : public vireo::device::ConnectionHooks {
 public:
  bool HasConnection() override { return false; }
  void EndConnection() override {}
  void SetConnectButtons(bool) override {}
  std::string DefaultProfile() override { return {}; }
};

// The utility's side: the main window's card work on the Qt loop.
class Utility {
 public:
  Utility(const std::string& mapDir, std::chrono::milliseconds poll)
      : ports_(mapDir), channel_(ports_, loop_, poll) {
    mainWindow_ = loop_.Register([this](Message& m) -> std::intptr_t {
      if (m.id == vireo::platform::WM_TIMER) ++ticks;
      if (dialogue_) dialogue_->HandleMessage(m);
      return 0;
    });
    dialogue_ = std::make_unique<vireo::device::CardDialogue>(loop_, mainWindow_, channel_, window);
    work_ = std::make_unique<vireo::device::CardWork>(loop_, mainWindow_, channel_, *dialogue_,
                                                      connection_);
  }
  ~Utility() {
    work_->OnDestroy();
    loop_.Unregister(mainWindow_);
  }

  vireo::device::CardDialogue& dialogue() { return *dialogue_; }
  vireo::device::CardWork& work() { return *work_; }
  long ReaderPasses() const { return ports_.passes.load(); }

  // Runs the event loop until `done` holds; false after `bound`.
  bool ProcessUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    bool expired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { expired = true; });
    guard.start(static_cast<int>(bound.count()));
    while (!done()) {
      if (expired) return false;
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
  }
  // Runs the event loop for `duration`, as the program does.
  void RunFor(std::chrono::milliseconds duration) {
    QEventLoop events;
    // Precise: a coarse timer of this length may end 5 % early.
    QTimer::singleShot(static_cast<int>(duration.count()), Qt::PreciseTimer, &events,
                       &QEventLoop::quit);
    events.exec();
  }

  CountingWindow window;
  long ticks = 0;

 private:
  vireo::platform::QtMessageLoop loop_;
  CountingPorts ports_;
  CardChannel channel_;
  NoConnection connection_;
  WindowHandle mainWindow_ = 0;
  std::unique_ptr<vireo::device::CardDialogue> dialogue_;
  std::unique_ptr<vireo::device::CardWork> work_;
};

void BM_DiagCycle(benchmark::State& state) {
  SimProcess card;
  if (!card.error().empty()) {
    state.SkipWithError(card.error().c_str());
    return;
  }
  Utility utility(card.mapDir(), std::chrono::milliseconds(state.range(0)));
  auto& dialogue = utility.dialogue();
  // The first cycle also sets the LED; it is not the one measured.
  dialogue.OnDiagTick();
  if (!utility.ProcessUntil([&] { return !dialogue.DiagBusy(); }, 10s) || !dialogue.LedSent()) {
    state.SkipWithError("the first cycle did not complete");
    return;
  }
  double cpu = 0;
  const long switchesBefore = ContextSwitches();
  const long passesBefore = utility.ReaderPasses();
  const long imagesBefore = utility.window.images;
  for (auto _ : state) {
    const double start = ProcessCpuSeconds();
    dialogue.OnDiagTick();
    if (!utility.ProcessUntil([&] { return !dialogue.DiagBusy(); }, 10s)) {
      state.SkipWithError("a cycle did not complete");
      return;
    }
    cpu += ProcessCpuSeconds() - start;
  }
  if (utility.window.images - imagesBefore != state.iterations() ||
      utility.window.lastImage != 130) {
    state.SkipWithError("a cycle ended without its signal reply");
    return;
  }
  using benchmark::Counter;
  state.counters["cpu_us_per_cycle"] = Counter(cpu * 1e6, Counter::kAvgIterations);
  state.counters["ctx_switches_per_cycle"] =
      Counter(static_cast<double>(ContextSwitches() - switchesBefore), Counter::kAvgIterations);
  state.counters["reader_passes_per_cycle"] =
      Counter(static_cast<double>(utility.ReaderPasses() - passesBefore), Counter::kAvgIterations);
}
BENCHMARK(BM_DiagCycle)
    ->ArgName("poll_ms")
    ->Arg(200)
    ->Arg(20)
    ->Iterations(10)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The parts of a cycle that cost the most on the utility's side, each alone
// (virtual time, so the channel's pauses cost nothing here): a reader thread
// started and stopped (twice per cycle), and the diagnostic port found,
// opened and closed.
void BM_ReaderStartStop(benchmark::State& state) {
  SimProcess card;
  if (!card.error().empty()) {
    state.SkipWithError(card.error().c_str());
    return;
  }
  vireo::platform::VirtualMessageLoop loop;
  const WindowHandle window = loop.Register([](Message&) -> std::intptr_t { return 0; });
  vireo::platform::PosixSerialPorts ports(card.mapDir());
  {
    CardChannel channel(ports, loop);
    if (!channel.FindAndOpenPort(vireo::PortKind::Diag)) {
      state.SkipWithError("the diagnostic port did not open");
      return;
    }
    const int handle = channel.Handle(vireo::PortKind::Diag);
    for (auto _ : state) {
      channel.StartReader(window, vireo::PortKind::Diag);
      channel.StopReader(handle);
    }
  }
  loop.Unregister(window);
}
BENCHMARK(BM_ReaderStartStop)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

void BM_PortOpenClose(benchmark::State& state) {
  SimProcess card;
  if (!card.error().empty()) {
    state.SkipWithError(card.error().c_str());
    return;
  }
  vireo::platform::VirtualMessageLoop loop;
  vireo::platform::PosixSerialPorts ports(card.mapDir());
  CardChannel channel(ports, loop);
  for (auto _ : state) {
    if (!channel.FindAndOpenPort(vireo::PortKind::Diag)) {
      state.SkipWithError("the diagnostic port did not open");
      return;
    }
    channel.ClosePort(channel.Handle(vireo::PortKind::Diag));
  }
}
BENCHMARK(BM_PortOpenClose)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

std::chrono::seconds SteadySeconds() {
  if (const char* env = std::getenv("VIREO_BENCH_SECONDS"); env && std::atoi(env) > 0) {
    return std::chrono::seconds(std::atoi(env));
  }
  return 15s;
}

void BM_SteadyState(benchmark::State& state) {
  SimProcess card;
  if (!card.error().empty()) {
    state.SkipWithError(card.error().c_str());
    return;
  }
  Utility utility(card.mapDir(), 200ms);
  utility.work().StartCardTimers();
  // Past the start: the number is read and the LED set.
  utility.RunFor(4s);
  if (utility.window.numberReads != 1 || !utility.dialogue().LedSent()) {
    state.SkipWithError("the card dialogues did not start");
    return;
  }
  const auto duration = SteadySeconds();
  for (auto _ : state) {
    const long ticks = utility.ticks;
    const long cycles = utility.window.images;
    const long passes = utility.ReaderPasses();
    const long switches = ContextSwitches();
    const long preemptions = Preemptions();
    const double process = ProcessCpuSeconds();
    const double window = ThreadCpuSeconds();
    const auto wallStart = Clock::now();
    utility.RunFor(duration);
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    const double processCpu = ProcessCpuSeconds() - process;
    const double windowCpu = ThreadCpuSeconds() - window;
    const double perMinute = 60.0 / wall;
    state.counters["cpu_pct_of_core"] = processCpu / wall * 100.0;
    state.counters["window_thread_pct"] = windowCpu / wall * 100.0;
    state.counters["readers_pct"] = (processCpu - windowCpu) / wall * 100.0;
    state.counters["cpu_ms_per_min"] = processCpu * 1e3 * perMinute;
    state.counters["timer_ticks_per_min"] = static_cast<double>(utility.ticks - ticks) * perMinute;
    state.counters["diag_cycles_per_min"] =
        static_cast<double>(utility.window.images - cycles) * perMinute;
    state.counters["reader_passes_per_min"] =
        static_cast<double>(utility.ReaderPasses() - passes) * perMinute;
    const long switched = ContextSwitches() - switches;
    state.counters["ctx_switches_per_min"] = static_cast<double>(switched) * perMinute;
    state.counters["preemptions_per_min"] =
        static_cast<double>(Preemptions() - preemptions) * perMinute;
    // What each wake-up of a thread costs here, for comparing machines.
    state.counters["cpu_us_per_ctx_switch"] = processCpu * 1e6 / static_cast<double>(switched);
  }
  if (utility.window.numberReads != 1 || utility.window.lastImage != 130) {
    state.SkipWithError("the card dialogues did not keep running as they should");
  }
}
BENCHMARK(BM_SteadyState)
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kSecond);

// The floor under BM_SteadyState: the same three one-second timers on the
// Qt loop with nothing behind them.
void BM_TimersOnly(benchmark::State& state) {
  vireo::platform::QtMessageLoop loop;
  long ticks = 0;
  const WindowHandle window = loop.Register([&](Message& m) -> std::intptr_t {
    if (m.id == vireo::platform::WM_TIMER) ++ticks;
    return 0;
  });
  for (unsigned id : {vireo::device::kModemTickTimer, vireo::device::kDiagTickTimer,
                      vireo::device::kConnectionWatchTimer}) {
    loop.SetTimer(window, id, vireo::device::kCardTickMs);
  }
  const auto duration = SteadySeconds();
  for (auto _ : state) {
    const long switches = ContextSwitches();
    const long preemptions = Preemptions();
    const double process = ProcessCpuSeconds();
    const auto wallStart = Clock::now();
    QEventLoop events;
    QTimer::singleShot(static_cast<int>(std::chrono::milliseconds(duration).count()),
                       Qt::PreciseTimer, &events, &QEventLoop::quit);
    events.exec();
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    const double perMinute = 60.0 / wall;
    const double processCpu = ProcessCpuSeconds() - process;
    const long switched = ContextSwitches() - switches;
    state.counters["cpu_pct_of_core"] = processCpu / wall * 100.0;
    state.counters["timer_ticks_per_min"] = static_cast<double>(ticks) * perMinute;
    state.counters["ctx_switches_per_min"] = static_cast<double>(switched) * perMinute;
    state.counters["preemptions_per_min"] =
        static_cast<double>(Preemptions() - preemptions) * perMinute;
    state.counters["cpu_us_per_ctx_switch"] = processCpu * 1e6 / static_cast<double>(switched);
  }
  loop.Unregister(window);
}
BENCHMARK(BM_TimersOnly)
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // The message loop of the program is Qt's.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
