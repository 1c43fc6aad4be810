// Opening a profile list: the carrier's profile first, then a selection sort
// by UTF-16 code units, for phonebooks of growing size (names of mixed
// scripts and lengths, in creation order).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "utility/profiles/profile_list.h"

namespace {

std::vector<std::string> Names(int count) {
  std::mt19937 random(7);
  const char* pieces[] = {"Office", "home", "プロファイル", "Lumo", "mobile", "会社", "Z", "a"};
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back(std::string(pieces[random() % 8]) + std::to_string(random() % 100000));
  }
  names.insert(names.begin() + count / 2, "Lumo.NET");
  return names;
}

void BM_ProfileListOrder(benchmark::State& state) {
  const std::vector<std::string> names = Names(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(vireo::profiles::ProfileListOrder(names));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ProfileListOrder)->RangeMultiplier(4)->Range(16, 1024)->Complexity();

}  // namespace

BENCHMARK_MAIN();
