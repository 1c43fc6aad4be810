// What the Tool page's Apply costs in the settings hive: four values and the
// Run entry (with its autostart file), each a locked re-read and atomic
// replacement of the hive file; and loading the four values back.
#include <benchmark/benchmark.h>

#include "common/settings.h"
#include "platform/linux/file_registry.h"
#include "platform/testing/test_temp_dir.h"
#include "utility/pages/tool_page_model.h"

namespace vireo {
namespace {

struct Hive {
  Hive()
      : registry(dir / "registry.ini",
                 {dir / "autostart", std::string(kRunValueName),
                  std::string(kAutostartEntryFileName), std::string(kRunValueName)}) {
    registry.CreateKey(kSettingsKey);
    // A hive as a user has it: the utility's values and a few profiles' worth
    // of other keys.
    for (int i = 0; i < 20; ++i) {
      const std::string key = "SOFTWARE\\Other\\Key" + std::to_string(i);
      registry.CreateKey(key);
      registry.WriteValue(key, "VALUE", platform::RegValue::String("some text"));
    }
  }
  platform::test_support::TempDir dir;
  platform::FileRegistry registry;
};

void BM_StoreValues(benchmark::State& state) {
  Hive hive;
  pages::ToolPageModel model(hive.registry, "/opt/vireo/bin/VireoUtility");
  for (auto _ : state) model.StoreValues();
}
BENCHMARK(BM_StoreValues)->Unit(benchmark::kMicrosecond);

void BM_LoadValues(benchmark::State& state) {
  Hive hive;
  pages::ToolPageModel model(hive.registry, "/opt/vireo/bin/VireoUtility");
  model.StoreValues();
  for (auto _ : state) {
    model.LoadValues();
    benchmark::DoNotOptimize(model.settings());
  }
}
BENCHMARK(BM_LoadValues)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vireo

BENCHMARK_MAIN();
