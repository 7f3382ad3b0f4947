// A dropped project tree: 100,000 files in 2,000 folders, a fifth of them
// drawings. The scan behind "add a folder" plus the list's gate, measured
// beside `find <tree> -type f` on the same tree in the same run, and the same
// paths offered a second time, when every one of them is listed already.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

#include "app/constants.h"
#include "files/file_gate.h"
#include "files/folder_walk.h"
#include "support/temp_dir.h"

namespace {

using velloran::test::TempDir;

constexpr int kFolders = 2000;
constexpr int kFilesPerFolder = 50;

const TempDir& large_tree() {
  static const TempDir tree;
  static const bool built = [] {
    for (int d = 0; d < kFolders; ++d) {
      // Two levels: 40 project folders of 50 sheet folders each.
      const std::string folder =
          tree.make_dir("tree/p" + std::to_string(d / 50) + "/s" + std::to_string(d));
      for (int f = 0; f < kFilesPerFolder; ++f) {
        const char* ext = (f % 5 == 0) ? ".dwg" : ".txt";
        std::ofstream(folder + "/sheet_" + std::to_string(f) + ext);
      }
    }
    return true;
  }();
  (void)built;
  return tree;
}

void BM_FindTypeF(benchmark::State& state) {
  const std::string command = "find '" + large_tree().sub("tree") + "' -type f > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
  }
}
BENCHMARK(BM_FindTypeF)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WalkAndGate(benchmark::State& state) {
  const std::string root = large_tree().sub("tree");
  std::size_t accepted = 0;
  for (auto _ : state) {
    const auto found = velloran::files::collect_files_in_tree(root, velloran::CAD_EXTS);
    const auto batch = velloran::files::accept_new_files({}, found, velloran::CAD_EXTS);
    accepted = batch.size();
    benchmark::DoNotOptimize(batch.data());
  }
  state.counters["accepted"] = static_cast<double>(accepted);
}
BENCHMARK(BM_WalkAndGate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GateAllListedAlready(benchmark::State& state) {
  const std::string root = large_tree().sub("tree");
  const auto all = velloran::files::collect_files_in_tree(root, velloran::CAD_EXTS);
  const auto listed = velloran::files::accept_new_files({}, all, velloran::CAD_EXTS);
  // Every file of the tree offered again (the drawings all listed).
  std::vector<std::string> offered;
  for (int d = 0; d < kFolders; ++d) {
    for (int f = 0; f < kFilesPerFolder; ++f) {
      offered.push_back(root + "/p" + std::to_string(d / 50) + "/s" + std::to_string(d) + "/sheet_" +
                        std::to_string(f) + ((f % 5 == 0) ? ".dwg" : ".txt"));
    }
  }
  for (auto _ : state) {
    const auto batch = velloran::files::accept_new_files(listed, offered, velloran::CAD_EXTS);
    if (!batch.empty()) state.SkipWithError("duplicates were accepted");
  }
  state.counters["offered"] = static_cast<double>(offered.size());
}
BENCHMARK(BM_GateAllListedAlready)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
