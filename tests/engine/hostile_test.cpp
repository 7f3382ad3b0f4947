// Hostile and huge drawings: each ends within its budget with a message
// that names the bound, or converts with what a bound left out in its
// report; nothing partial is left at the target.
#include <png.h>

#include <array>
#include <cmath>
#include <memory>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/budget.h"
#include "engine/convert.h"
#include "engine/io/files.h"
#include "engine/plot/fixtures.h"
#include "engine/support/dxf_fixture.h"
#include "engine/support/external_tool.h"

namespace velloran::engine {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using test::DxfTags;

// A clock that moves a second each time it is read: a budget of N seconds
// runs out at the cancellation point after the Nth.
BudgetLimits::Clock ticking_clock() {
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  return [now] { return *now += std::chrono::seconds(1); };
}

DxfTags line_tags(double x0, double y0, double x1, double y1) {
  return {{0, "LINE"},  {8, "0"}, {10, std::to_string(x0)}, {20, std::to_string(y0)},
          {11, std::to_string(x1)}, {21, std::to_string(y1)}};
}

DxfTags many_lines(int n) {
  DxfTags t;
  for (int i = 0; i < n; ++i) {
    const DxfTags one = line_tags(i, 0, i, 10);
    t.insert(t.end(), one.begin(), one.end());
  }
  return t;
}

std::string document(const DxfTags& entities, const DxfTags& blocks = {}) {
  return test::ascii_dxf(test::dxf_document("AC1015", {}, {}, blocks, entities));
}

// Blocks B0 (a line) to B`depth`, each an array of `side` × `side` copies
// of the one before, and an array of the last: side^(2·depth + 2) lines
// once expanded.
std::string array_chain(int depth, int side) {
  auto array = [&](int i) {
    return DxfTags{{0, "INSERT"}, {8, "0"}, {2, "B" + std::to_string(i)}, {10, "0"}, {20, "0"},
                   {70, std::to_string(side)}, {71, std::to_string(side)}, {44, "10"}, {45, "10"}};
  };
  DxfTags blocks = DxfTags{{0, "BLOCK"}, {8, "0"}, {2, "B0"}, {70, "0"}, {10, "0"}, {20, "0"}} +
                   line_tags(0, 0, 1, 1) + DxfTags{{0, "ENDBLK"}};
  for (int i = 1; i <= depth; ++i) {
    blocks = blocks + DxfTags{{0, "BLOCK"}, {8, "0"}, {2, "B" + std::to_string(i)}, {70, "0"}, {10, "0"}, {20, "0"}} +
             array(i - 1) + DxfTags{{0, "ENDBLK"}};
  }
  return document(array(depth), blocks);
}

std::string long_mtext(std::size_t bytes) {
  return document({{0, "MTEXT"}, {8, "0"}, {10, "0"}, {20, "0"}, {40, "2.5"}, {41, "100"},
                   {1, std::string(bytes, 'A')}});
}

TEST(HostileDrawings, EachEndsAtItsBoundWithItsMessageAndLeavesNothing) {
  struct Case {
    const char* name;
    std::string dxf;
    BudgetLimits limits;
    ErrorCode code;
    std::string message;
  };
  BudgetLimits two_seconds;
  two_seconds.time = std::chrono::seconds(2);
  two_seconds.clock = ticking_clock();
  BudgetLimits small_memory;
  small_memory.memory = std::uint64_t{64} << 20;
  BudgetLimits small_output;
  small_output.output = 4096;
  const Case cases[] = {
      // 2 MB of text would hold some 200 MB while it is shaped.
      {"a long text", long_mtext(2'000'000), small_memory, ErrorCode::too_complex,
       "文件过于复杂：超出内存上限（64 MB），已停止转换。"},
      {"time", document(many_lines(5000)), two_seconds, ErrorCode::too_complex,
       "文件过于复杂：超出时间上限（2 秒），已停止转换。"},
      {"output", document(many_lines(2000)), small_output, ErrorCode::too_complex,
       "文件过于复杂：输出超出上限（4 KB），已停止转换。"},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    const std::string source = dir.write("drawing.dxf", c.dxf);
    const std::string target = dir.path("drawing.pdf");
    try {
      convert_cad_to_pdf(source, target, plot::PlotOptions{}, nullptr, c.limits);
      ADD_FAILURE() << c.name << " converted";
    } catch (const ConversionError& e) {
      EXPECT_EQ(e.code(), c.code) << c.name;
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
    }
    // Nothing at the target, no temporary file beside it.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(io::path_of(dir.path("")))) {
      left.push_back(io::utf8_of(entry.path().filename()));
    }
    EXPECT_EQ(left, std::vector<std::string>{"drawing.dxf"}) << c.name;
  }
}

TEST(HostileDrawings, ArraysAreCountedBeforeTheyAreExpanded) {
  ScratchFolder dir;
  // 40,000 copies: well within the work of one plot, drawn whole.
  const std::string grid = dir.write("grid.dxf", array_chain(0, 200));
  Report report;
  EXPECT_EQ(convert_cad_to_pdf(grid, dir.path("grid.pdf"), plot::PlotOptions{}, &report), 1u);
  EXPECT_TRUE(report.empty()) << report.summary_line();
  // 10^14 lines, more than any plot's work on its own: left out at once and
  // said, the rest drawn.
  std::string chain = array_chain(6, 100);
  chain.insert(chain.find("  0\nENDSEC", chain.find("ENTITIES")),
               test::ascii_dxf(line_tags(0, 0, 5, 5)));
  const std::string source = dir.write("chain.dxf", chain);
  Report chained;
  EXPECT_EQ(convert_cad_to_pdf(source, dir.path("chain.pdf"), plot::PlotOptions{}, &chained), 1u);
  EXPECT_EQ(chained.count(kReportArrayTooLarge), 1u) << chained.summary_line();
}

}  // namespace
}  // namespace velloran::engine

namespace velloran::engine::plot {
namespace {

using namespace fixtures;
using engine::testing::Recorded;
using engine::testing::RecordingDevice;
using engine::testing::ScratchFolder;

// The bytes of a PNG whose header says width × height, with no pixel data:
// enough for a decoder to read its size.
std::string png_header_only(std::uint32_t width, std::uint32_t height) {
  auto crc32 = [](const std::string& bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
  };
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc32(type + data));
  };
  const std::string ihdr = be32(width) + be32(height) + std::string{8, 2, 0, 0, 0};  // 8-bit RGB
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", std::string("\x78\x9c\x03\x00", 4)) +
         chunk("IEND", "");
}

ImageEnt image_of(const std::string& path) {
  ImageEnt img;
  img.insert = {0, 0, 0};
  img.u_vector = {1, 0, 0};
  img.v_vector = {0, 1, 0};
  img.size_pixels = {3, 2};
  img.file_path = path;
  return img;
}

TEST(HostileDrawings, WhatABoundLeavesOutIsReportedNotDrawnWrong) {
  ScratchFolder dir;
  const std::string huge_png = dir.write("huge.png", png_header_only(60000, 60000));

  HatchEnt many_edges;
  many_edges.solid = true;
  many_edges.paths.emplace_back();
  many_edges.paths[0].is_polyline = true;
  for (int i = 0; i < 250'000; ++i) {
    const double a = i * 2 * geom::kPi / 250'000;
    many_edges.paths[0].vertices.push_back({{std::cos(a), std::sin(a)}});
  }

  struct Case {
    const char* name;
    Entity entity;
    std::string kind;
  };
  const Case cases[] = {
      {"a line to 1e300", line(-1e300, 0, 1e300, 0), std::string(kReportOutOfRange)},
      // Cut to the point bound, the boundary would fill the wrong area.
      {"a hatch of 250,000 edges", entity(many_edges), std::string(kReportHatchTooComplex)},
      {"an image of 3.6 gigapixels", entity(image_of(huge_png)), std::string(kReportImageTooLarge)},
  };
  for (const Case& c : cases) {
    Drawing d = drawing();
    model(d).entities.push_back(c.entity);
    model(d).entities.push_back(line(0, 0, 10, 10));
    PlotOptions options;
    options.drawing_folder = dir.path("");
    RecordingDevice device;
    Report report;
    plot_drawing(d, options, device, &report);
    EXPECT_EQ(report.count(c.kind), 1u) << c.name << ": " << report.summary_line();
    // Only the good line is drawn (an image left out keeps its frame).
    for (const auto* fill : device.of_kind(Recorded::Kind::Fill)) ADD_FAILURE() << c.name << " filled " << fill;
    EXPECT_TRUE(device.of_kind(Recorded::Kind::Image).empty()) << c.name;
  }
}

TEST(HostileDrawings, ConfinedPlotsReadNoImageOutsideTheDrawingsFolder) {
  ScratchFolder outside;
  std::vector<std::uint8_t> pixels(3 * 2 * 3, 200);
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = 3;
  png.height = 2;
  png.format = PNG_FORMAT_RGB;
  ASSERT_TRUE(png_image_write_to_file(&png, outside.path("secret.png").c_str(), 0, pixels.data(), 0, nullptr));
  ScratchFolder drawing_dir;
  ASSERT_TRUE(png_image_write_to_file(&png, drawing_dir.path("own.png").c_str(), 0, pixels.data(), 0, nullptr));
  // A link inside the folder that leads out of it is outside too (where
  // the system lets us make one).
  std::error_code link_error;
  std::filesystem::create_symlink(outside.path("secret.png"), drawing_dir.path("link.png"), link_error);

  struct Case {
    const char* name;
    std::string stored_path;
    bool confine;
    bool drawn;
  };
  const Case cases[] = {
      {"elsewhere on the disk", outside.path("secret.png"), false, true},
      {"elsewhere on the disk, confined", outside.path("secret.png"), true, false},
      {"a link out of the folder, confined", "link.png", true, false},
      {"beside the drawing, confined", "own.png", true, true},
      {"a stored path elsewhere, found beside the drawing, confined", outside.path("own.png"), true, true},
  };
  for (const Case& c : cases) {
    if (link_error && c.stored_path == "link.png") continue;
    Drawing d = drawing();
    model(d).entities.push_back(entity(image_of(c.stored_path)));
    PlotOptions options;
    options.drawing_folder = drawing_dir.path("");
    options.confine = c.confine;
    RecordingDevice device;
    Report report;
    plot_drawing(d, options, device, &report);
    EXPECT_EQ(device.of_kind(Recorded::Kind::Image).size(), c.drawn ? 1u : 0u) << c.name;
    if (!c.drawn) {
      // The file not read is named in the report.
      EXPECT_NE(report.summary_line().find("未读取图纸允许范围以外的文件"), std::string::npos) << c.name;
      EXPECT_NE(report.summary_line().find(c.stored_path == "link.png" ? "link.png" : "secret.png"),
                std::string::npos)
          << c.name << ": " << report.summary_line();
    } else {
      EXPECT_TRUE(report.empty()) << c.name << ": " << report.summary_line();
    }
  }
}

}  // namespace
}  // namespace velloran::engine::plot
