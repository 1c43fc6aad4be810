// The update protocol's own cost: one whole normal update run (first check,
// sixteen reports, the final "OK") in virtual time over a fake port, and the
// token lookup alone. The card's pace (reader polls, pauses) is not in it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "kup/fake_diag_port.h"
#include "kup/update_protocol.h"
#include "platform/testing/recording_message_box.h"
#include "platform/testing/virtual_message_loop.h"

namespace {

using namespace vireo;

class NullWindow : public kup::UpdateWindow {
 public:
  void ShowStep(const kup::UpdateStep& row) override { benchmark::DoNotOptimize(row); }
  void EndRun() override {}
  WindowId Owner() const override { return 0; }
};

const char* const kRun[] = {"OK",    "VERCFSTR", "VERCFCPL", "FDLSTART",   "FDL20",      "FDL40",
                            "FDL60", "FDL80",    "FDLEND",   "FPLSTART",   "FPL20",      "FPL40",
                            "FPL60", "FPL80",    "FPLEND",   "RSTNOTISTR", "RSTNOTICPL", "OK"};

void BM_NormalUpdateRun(benchmark::State& state) {
  for (auto _ : state) {
    platform::VirtualMessageLoop loop;
    kup::testing::FakeDiagPort port;
    RecordingMessageBox boxes;
    NullWindow view;
    std::unique_ptr<kup::UpdateProtocol> protocol;
    const auto window = loop.Register([&](platform::Message& m) -> std::intptr_t {
      protocol->HandleMessage(m);
      return 0;
    });
    protocol = std::make_unique<kup::UpdateProtocol>(loop, window, port, boxes, view);
    port.OpenAtStart();
    protocol->Start();
    for (const char* line : kRun) protocol->OnLine(port.Handle(PortKind::Diag), line);
    benchmark::DoNotOptimize(protocol->outcome());
  }
}
BENCHMARK(BM_NormalUpdateRun);

void BM_ParseToken(benchmark::State& state) {
  for (auto _ : state) {
    for (const char* line : kRun) benchmark::DoNotOptimize(kup::ParseToken(line));
    benchmark::DoNotOptimize(kup::ParseToken("an unknown line of some length"));
  }
}
BENCHMARK(BM_ParseToken);

}  // namespace

BENCHMARK_MAIN();
