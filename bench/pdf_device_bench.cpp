// The PDF device's cost: a typical drawing written end to end (fonts found,
// opened, shaped and subset, content compressed), and the font steps on
// their own, the CJK collection above all (tens of megabytes, CFF outlines).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/fonts/font.h"
#include "engine/fonts/font_lookup.h"
#include "engine/pdf/pdf_device.h"

namespace {

using namespace velloran::engine;

plot::Path segment(double x0, double y0, double x1, double y1) {
  plot::Path p;
  p.push_back({.op = plot::PathCommand::Op::Move, .p = {{x0, y0}}});
  p.push_back({.op = plot::PathCommand::Op::Line, .p = {{x1, y1}}});
  return p;
}

plot::Path quarter_arc(double cx, double cy, double r) {
  const double k = 0.5523 * r;
  plot::Path p;
  p.push_back({.op = plot::PathCommand::Op::Move, .p = {{cx + r, cy}}});
  p.push_back({.op = plot::PathCommand::Op::Cubic, .p = {{cx + r, cy + k}, {cx + k, cy + r}, {cx, cy + r}}});
  return p;
}

const char* const kLabels[] = {"卧室", "客厅 LIVING", "厨房", "A-101", "卫生间 3.20㎡", "门 M1021", "窗 C1515",
                               "Section 1-1 剖面", "标高 ±0.000", "Ø100 给水管"};

// Thousands of strokes in a handful of pens on ten layers, the way a plotted
// floor plan arrives: runs of one pen, then another.
void draw_typical(plot::Device& dev, int strokes, int texts) {
  plot::PageSetup page{.width = 1190.55, .height = 841.89};
  for (int l = 0; l < 10; ++l) page.layers.push_back("图层-" + std::to_string(l));
  dev.begin_page(page);
  for (int i = 0; i < strokes; ++i) {
    const int group = i / 50;
    const plot::Pen pen{.color = {static_cast<std::uint8_t>(group * 37), 0, 0}, .width = 0.1 + (group % 4) * 0.2};
    const std::string& layer = page.layers[group % 10];
    const double x = (i * 7) % 1100 + 20.123, y = (i * 13) % 800 + 10.456;
    if (i % 5 == 0) {
      dev.stroke(quarter_arc(x, y, 15.5), pen, layer);
    } else {
      dev.stroke(segment(x, y, x + 31.25, y + (i % 3) * 3.3), pen, layer);
    }
  }
  for (int i = 0; i < texts; ++i) {
    plot::TextRun run;
    run.text = kLabels[i % 10];
    run.font = "txt.shx";
    run.big_font = "gbcbig.shx";
    run.height = 3.5;
    const double a = (i % 4) * 0.5;
    run.transform = {std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 50.0 + (i * 97) % 1000, 40.0 + (i * 61) % 760};
    dev.text_advance(run);
    dev.text(run, "文字");
  }
  dev.end_page();
}

void BM_TypicalDrawing(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    pdf::PdfDevice dev;
    draw_typical(dev, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    bytes = dev.finish().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TypicalDrawing)->Args({5000, 0})->Args({5000, 50})->Args({20000, 200})->Unit(benchmark::kMillisecond);

std::optional<fonts::FontFile> cjk_file() {
  return fonts::find_system_font(fonts::FontQuery{.spec = {.kind = fonts::FontKind::Cjk}});
}

std::vector<std::uint32_t> cjk_glyphs(const fonts::Font& f, int n) {
  std::string text;
  for (int i = 0; i < 10; ++i) text += kLabels[i];
  std::vector<std::uint32_t> gids;
  for (const auto& g : f.shape(text, 0, text.size())) {
    if (static_cast<int>(gids.size()) < n) gids.push_back(g.gid);
  }
  return gids;
}

void BM_FontLookupCjk(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(cjk_file());
}
BENCHMARK(BM_FontLookupCjk)->Unit(benchmark::kMicrosecond);

void BM_OpenCjkCollection(benchmark::State& state) {
  const auto file = cjk_file();
  if (!file) {
    state.SkipWithError("no CJK font");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(fonts::Font::open(*file));
}
BENCHMARK(BM_OpenCjkCollection)->Unit(benchmark::kMicrosecond);

// Subsetting as a conversion does it: the collection freshly opened (and
// mapped) each time.
void BM_SubsetCjkFreshFont(benchmark::State& state) {
  const auto file = cjk_file();
  if (!file) {
    state.SkipWithError("no CJK font");
    return;
  }
  std::size_t size = 0;
  for (auto _ : state) {
    auto font = fonts::Font::open(*file);
    size = font->subset(cjk_glyphs(*font, static_cast<int>(state.range(0)))).program.size();
  }
  state.counters["subset_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_SubsetCjkFreshFont)->Arg(40)->Unit(benchmark::kMillisecond);

// The same with the font kept open: what remains is HarfBuzz's own work.
void BM_SubsetCjkOpenFont(benchmark::State& state) {
  const auto file = cjk_file();
  if (!file) {
    state.SkipWithError("no CJK font");
    return;
  }
  auto font = fonts::Font::open(*file);
  const auto gids = cjk_glyphs(*font, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(font->subset(gids));
}
BENCHMARK(BM_SubsetCjkOpenFont)->Arg(40)->Unit(benchmark::kMillisecond);

void BM_ShapeChineseLine(benchmark::State& state) {
  const auto file = cjk_file();
  if (!file) {
    state.SkipWithError("no CJK font");
    return;
  }
  auto font = fonts::Font::open(*file);
  const std::string text = "建筑平面图 1:100 卫生间 厨房 卧室";
  for (auto _ : state) benchmark::DoNotOptimize(font->shape(text, 0, text.size()));
}
BENCHMARK(BM_ShapeChineseLine)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
