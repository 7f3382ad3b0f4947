// Reading DXF drawings into the model, file by file and a whole folder at a
// time: dxf_read_bench <folder> [benchmark flags]. Each file is read from
// memory, so this measures the reader, not the disk.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/dxf/reader.h"
#include "engine/errors.h"

namespace {

struct File {
  std::string name;
  std::string bytes;
};

std::size_t entity_count(const velloran::engine::Drawing& d) {
  std::size_t n = 0;
  for (const auto& [key, block] : d.blocks) n += block.entities.size();
  return n;
}

void read_one(benchmark::State& state, const File* f) {
  std::size_t entities = 0;
  for (auto _ : state) {
    auto d = velloran::engine::dxf::read_dxf(f->bytes);
    entities = entity_count(d);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f->bytes.size()));
  state.counters["entities"] = static_cast<double>(entities);
  state.counters["MB"] = static_cast<double>(f->bytes.size()) / 1e6;
}

void read_all(benchmark::State& state, const std::vector<File>* files) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const File& f : *files) {
      auto d = velloran::engine::dxf::read_dxf(f.bytes);
      benchmark::DoNotOptimize(d);
    }
  }
  for (const File& f : *files) bytes += f.bytes.size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["files"] = static_cast<double>(files->size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc < 2) {
    std::cerr << "usage: dxf_read_bench <folder with .dxf files> [benchmark flags]\n";
    return 2;
  }
  static std::vector<File> files;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!entry.is_regular_file() || ext != ".dxf") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    File f{entry.path().filename().string(), s.str()};
    try {
      velloran::engine::dxf::read_dxf(f.bytes);
    } catch (const velloran::engine::ConversionError& e) {
      std::cerr << f.name << ": " << e.what() << "\n";
      continue;
    }
    files.push_back(std::move(f));
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.name < b.name; });
  for (const File& f : files) {
    benchmark::RegisterBenchmark(("read/" + f.name).c_str(), read_one, &f)->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("read_all", read_all, &files)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
