// The cost of inputs that used to grow faster than their size: one long
// MTEXT and one spline of many control points, each converted from a DXF
// to a PDF at several sizes. Both should be linear: Google Benchmark fits
// the times to O(N) and reports the fit (BigO, RMS).
//
// BM_LongMText/N: an MTEXT of N kilobytes of text without a break (10 MB at
//   the largest), drawn in the fallback outline font.
// BM_Spline/N: a clamped cubic spline of N control points (100k at the
//   largest), written as N - 3 Bézier pieces.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/convert.h"

namespace {

namespace fs = std::filesystem;
using namespace velloran::engine;

std::string folder() {
  const fs::path dir = fs::temp_directory_path() / "velloran-hostile-bench";
  fs::create_directories(dir);
  return dir.string();
}

std::string write(const std::string& name, const std::string& entities) {
  const std::string path = folder() + "/" + name;
  std::ofstream(path, std::ios::binary) << "0\nSECTION\n2\nENTITIES\n" << entities << "0\nENDSEC\n0\nEOF\n";
  return path;
}

void convert(benchmark::State& state, const std::string& source) {
  const std::string target = source + ".pdf";
  for (auto _ : state) convert_cad_to_pdf(source, target, plot::PlotOptions{});
  state.SetComplexityN(state.range(0));
  fs::remove(source);
  fs::remove(target);
}

void BM_LongMText(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)) * 1024, 'A');
  convert(state, write("mtext.dxf", "0\nMTEXT\n8\n0\n10\n0\n20\n0\n40\n2.5\n41\n100\n1\n" + text + "\n"));
}
BENCHMARK(BM_LongMText)->Arg(1024)->Arg(2048)->Arg(5120)->Arg(10240)->Iterations(1)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_Spline(benchmark::State& state) {
  const long n = state.range(0);
  std::string e = "0\nSPLINE\n8\n0\n70\n8\n71\n3\n72\n" + std::to_string(n + 4) + "\n73\n" + std::to_string(n) + "\n";
  for (int i = 0; i < 4; ++i) e += "40\n0\n";
  for (long i = 1; i < n - 3; ++i) e += "40\n" + std::to_string(i) + "\n";
  for (int i = 0; i < 4; ++i) e += "40\n" + std::to_string(n - 3) + "\n";
  for (long i = 0; i < n; ++i) e += "10\n" + std::to_string(i) + "\n20\n" + std::to_string((i * 7) % 13) + "\n30\n0\n";
  convert(state, write("spline.dxf", e));
}
BENCHMARK(BM_Spline)->Arg(10'000)->Arg(20'000)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
