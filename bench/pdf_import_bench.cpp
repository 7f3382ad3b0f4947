// Imports the first page of every PDF in a folder into a drawing, one
// benchmark per file: pdf_import_bench <folder> [benchmark flags].
// With VELLORAN_DUMP_TEXT set, prints each file's TEXT entities instead, and
// what its report counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/pdfin/import.h"

namespace {

namespace engine = velloran::engine;

void import_once(benchmark::State& state, const std::string& path) {
  engine::pdfin::ImportOptions options;
  for (auto _ : state) {
    try {
      auto page = engine::pdfin::import_pdf_page(path, options);
      benchmark::DoNotOptimize(page);
    } catch (const engine::ConversionError& e) {
      state.SkipWithError(e.what());
      break;
    }
  }
}

void dump_text(const std::string& path) {
  try {
    engine::Report report;
    auto page = engine::pdfin::import_pdf_page(path, {}, &report);
    std::size_t entities = 0;
    std::map<std::size_t, int> by_type;  // variant index -> count
    for (const auto& e : page.drawing.model_space()->entities) {
      ++entities;
      ++by_type[e.geometry.index()];
      if (const auto* t = std::get_if<engine::TextEnt>(&e.geometry)) std::cout << t->text << "\n";
    }
    std::cerr << path << ": " << entities << " entities (by type index:";
    for (const auto& [index, count] : by_type) std::cerr << " " << index << "=" << count;
    std::cerr << ")";
    if (!report.empty()) std::cerr << " " << report.summary_line();
    std::cerr << "\n";
  } catch (const engine::ConversionError& e) {
    std::cerr << path << ": " << e.what() << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: pdf_import_bench <folder> [benchmark flags]\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::vector<std::string> files;
  std::error_code ec;
  if (std::filesystem::is_regular_file(folder, ec)) files.push_back(folder.string());
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().extension() == ".pdf") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  if (std::getenv("VELLORAN_DUMP_TEXT") != nullptr) {
    for (const auto& f : files) dump_text(f);
    return 0;
  }
  for (const auto& f : files) {
    benchmark::RegisterBenchmark(std::filesystem::path(f).filename().string().c_str(), import_once, f)
        ->Unit(benchmark::kMillisecond);
  }
  argv[1] = argv[0];
  int rest = argc - 1;
  benchmark::Initialize(&rest, argv + 1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
