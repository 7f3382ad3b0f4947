// Folder scans of the size users drop on the list: 100,000 files in 100
// folders, half of them drawings.
#include <benchmark/benchmark.h>

#include <fstream>

#include "app/constants.h"
#include "files/folder_walk.h"
#include "support/temp_dir.h"

namespace {

using velloran::test::TempDir;

const TempDir& large_tree() {
  static const TempDir tree;
  static const bool built = [] {
    const TempDir* dir = &tree;
    for (int d = 0; d < 100; ++d) {
      const std::string folder = dir->make_dir("tree/f" + std::to_string(d / 10) + "/g" +
                                               std::to_string(d));
      for (int f = 0; f < 1000; ++f) {
        const char* ext = (f % 2 == 0) ? ".dwg" : ".txt";
        std::ofstream(folder + "/drawing_" + std::to_string(f) + ext);
      }
    }
    return true;
  }();
  (void)built;
  return tree;
}

void BM_CollectFilesInTree(benchmark::State& state) {
  const std::string root = large_tree().sub("tree");
  std::size_t found = 0;
  for (auto _ : state) {
    const auto files = velloran::files::collect_files_in_tree(root, velloran::CAD_EXTS);
    found = files.size();
    benchmark::DoNotOptimize(files.data());
  }
  state.counters["files"] = static_cast<double>(found);
}
BENCHMARK(BM_CollectFilesInTree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
