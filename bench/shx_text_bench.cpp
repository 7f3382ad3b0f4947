// A page of 10,000 texts through the PDF device: set in an SHX font (strokes
// and invisible text) and in the outline stand-ins. The SHX page should take
// no more than twice the outline page's time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/pdf/pdf_device.h"

namespace {

using namespace velloran::engine;

void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

// A shape font with the printable ASCII characters, each a few strokes
// and an arc, 6 units tall and 4 wide, written to a folder of its own.
std::string write_font() {
  std::vector<std::pair<unsigned, std::string>> recs;
  recs.emplace_back(0, std::string("bench\0", 6) + std::string("\x06\x02\x00\x00", 4));
  for (unsigned c = 0x20; c < 0x7F; ++c) {
    std::string r(1, '\0');
    if (c == ' ') {
      r += std::string("\x02\x08\x04\x00\x00", 5);
    } else {
      // Up 6, a displacement down-right, half a circle, pen up and a move
      // back down to the baseline.
      r += std::string("\x64\x08\x02\xFD\x0A\x01\x14\x02\x08\x01\xFD\x00", 12);
    }
    recs.emplace_back(c, r);
  }
  std::string out = "AutoCAD-86 shapes 1.0\r\n\x1A";
  put16(out, 0x20);
  put16(out, 0x7E);
  put16(out, static_cast<unsigned>(recs.size()));
  for (const auto& [n, r] : recs) {
    put16(out, n);
    put16(out, static_cast<unsigned>(r.size()));
  }
  for (const auto& [n, r] : recs) out += r;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "velloran-shx-bench";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "benchshx.shx", std::ios::binary) << out;
  return dir.string();
}

void page_of_texts(benchmark::State& state, bool shx) {
  const std::string folder = write_font();
  for (auto _ : state) {
    pdf::PdfDevice dev;
    dev.set_font_folders({folder});
    dev.begin_page({});
    for (int i = 0; i < 10000; ++i) {
      plot::TextRun run;
      run.text = "Room " + std::to_string(i) + " W=1200";
      run.font = shx ? "benchshx" : "";
      run.family = shx ? "" : "DejaVu Sans";
      run.height = 2.5;
      run.transform = plot::Matrix{1, 0, 0, 1, 20.0 + (i % 10) * 55, 20.0 + (i / 10) * 0.8};
      (void)dev.text_advance(run);
      dev.text(run, "Text");
    }
    dev.end_page();
    benchmark::DoNotOptimize(dev.finish());
  }
}

void BM_PageOfShxTexts(benchmark::State& state) { page_of_texts(state, true); }
void BM_PageOfOutlineTexts(benchmark::State& state) { page_of_texts(state, false); }

BENCHMARK(BM_PageOfShxTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageOfOutlineTexts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
