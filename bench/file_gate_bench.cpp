// The list's gate on large batches: a long list already there and a dropped
// tree of new paths, half of them listed already. The file-system test is
// replaced by an answer from memory, so that this measures the gate's own
// work, which must grow linearly with the number of paths.
#include <benchmark/benchmark.h>

#include "app/constants.h"
#include "files/file_gate.h"

namespace {

using velloran::files::PathStyle;

void BM_AcceptNewFiles(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  std::vector<std::string> listed;
  std::vector<std::string> given;
  for (int i = 0; i < n; ++i) {
    listed.push_back(R"(D:\Projects\Site A\drawings\old_)" + std::to_string(i) + ".dwg");
    given.push_back(i % 2 == 0 ? listed.back()
                               : "drawings/new_" + std::to_string(i) + (i % 3 ? ".dwg" : ".txt"));
  }
  const velloran::files::RegularFileTest any = [](const std::string&) { return true; };
  for (auto _ : state) {
    auto batch = velloran::files::accept_new_files(listed, given, velloran::CAD_EXTS,
                                                   R"(D:\Projects\Site A)", PathStyle::Windows, any);
    benchmark::DoNotOptimize(batch.data());
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_AcceptNewFiles)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
