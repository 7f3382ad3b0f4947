#include "engine/plot/plot.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "engine/errors.h"
#include "engine/messages.h"
#include "engine/plot/fixtures.h"

namespace velloran::engine::plot {
namespace {

using namespace fixtures;
using testing::Recorded;
using testing::RecordingDevice;
using Op = PathCommand::Op;

constexpr double k = 72.0 / 25.4;

TEST(PlotDrawing, NothingVisibleIsAnErrorForTheUser) {
  struct Case {
    const char* what;
    std::vector<Entity> entities;
  };
  Drawing base = drawing();
  add_layer(base, "Off").off = true;
  const Case cases[] = {
      {"empty model space", {}},
      {"only on an off layer", {line(0, 0, 1, 1, "Off")}},
      {"only unusable coordinates", {line(NAN, 0, 1, 1), entity(CircleEnt{{0, 0, 0}, 0})}},
      {"only a reference to a missing block", {insert("NOSUCH")}},
  };
  for (const auto& c : cases) {
    Drawing d = base;
    model(d).entities = c.entities;
    RecordingDevice device;
    try {
      plot_drawing(d, PlotOptions{}, device);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const ConversionError& e) {
      EXPECT_EQ(std::string(e.what()), std::string(msg::NOTHING_TO_PLOT)) << c.what;
    }
    EXPECT_EQ(device.pages_begun, 0) << c.what;
  }
}

// Everything a device was given, as text, to compare two plots.
std::string transcript(const RecordingDevice& device) {
  std::ostringstream out;
  out.precision(9);
  out << "page " << device.page.width << " x " << device.page.height << " layers";
  for (const auto& l : device.page.layers) out << ' ' << l;
  out << '\n';
  for (const auto& it : device.items) {
    out << static_cast<int>(it.kind) << " [" << it.layer << "] pen " << it.pen.width << ' ' << int(it.pen.color.r)
        << " text '" << it.run.text << "' " << it.transform.e << ' ' << it.transform.f << " path";
    for (const auto& c : it.path) {
      for (const auto& p : c.p) out << ' ' << p.x << ',' << p.y;
    }
    out << '\n';
  }
  return out.str();
}

TEST(PlotDrawing, ADrawingTooLargeToKeepIsCollectedAgainIntoTheSamePage) {
  // A paper layout whose viewport clips model space; lines on alternating
  // layers and pens, dashes, text, a block, an infinite line.
  Drawing d = drawing();
  add_layer(d, "A", 1);
  add_layer(d, "B", 5).lineweight = 50;
  d.linetypes["DASHED"] = Linetype{"DASHED", "", {1, -0.5}, 1.5};
  Block& part = add_block(d, "PART");
  part.entities.push_back(entity(CircleEnt{{0, 0, 0}, 2}));
  for (int i = 0; i < 40; ++i) {
    Entity l = line(i, 0, i + 0.5, 30, i % 2 ? "A" : "B");
    if (i % 5 == 0) l.props.linetype = "DASHED";
    model(d).entities.push_back(l);
  }
  TextEnt t;
  t.text = "Plan 平面";
  t.insert = {3, 3, 0};
  t.height = 2;
  model(d).entities.push_back(entity(t, "A"));
  model(d).entities.push_back(insert("PART", {10, 10, 0}, "B"));
  model(d).entities.push_back(entity(XLineEnt{{0, 15, 0}, {1, 1, 0}}, "A"));
  add_block(d, "*Paper_Space");
  d.active_layout_block = "*PAPER_SPACE";
  ViewportEnt vp;
  vp.id = 2;
  vp.center = {100, 100, 0};
  vp.width = 60, vp.height = 40;
  vp.view_center = {20, 15};
  vp.view_height = 25;
  d.blocks[table_key("*Paper_Space")].entities.push_back(entity(vp));
  d.blocks[table_key("*Paper_Space")].entities.push_back(line(60, 70, 140, 70));

  RecordingDevice kept, again;
  plot_drawing(d, PlotOptions{}, kept, std::size_t{1} << 30, CollectLimits{});
  plot_drawing(d, PlotOptions{}, again, 0, CollectLimits{});
  ASSERT_GT(kept.items.size(), 40u);
  EXPECT_EQ(transcript(again), transcript(kept));
}

TEST(PlotDrawing, ReachingTheBoundsOfTheWorkFailsRatherThanPlottingPart) {
  Drawing d = drawing();
  for (int i = 0; i < 10; ++i) model(d).entities.push_back(line(i, 0, i, 1));
  struct Case {
    const char* what;
    CollectLimits limits;
    bool fails;
  };
  const Case cases[] = {
      {"exactly enough items", {.items = 10}, false},
      {"one item short", {.items = 9}, true},
      // Commands are counted before each path: the last line may start at 18.
      {"enough commands", {.commands = 19}, false},
      {"commands short", {.commands = 18}, true},
      {"visits short", {.visits = 9}, true},
  };
  for (const auto& c : cases) {
    RecordingDevice device;
    try {
      plot_drawing(d, PlotOptions{}, device, std::size_t{1} << 30, c.limits);
      EXPECT_FALSE(c.fails) << c.what << ": no error";
      EXPECT_EQ(device.items.size(), 1u) << c.what;  // ten lines, one pen: one path
    } catch (const ConversionError& e) {
      EXPECT_TRUE(c.fails) << c.what << ": " << e.what();
      EXPECT_EQ(std::string(e.what()), std::string(msg::DRAWING_TOO_COMPLEX)) << c.what;
      EXPECT_EQ(device.pages_begun, 0) << c.what;
    }
  }
}

TEST(PlotDrawing, PlacesTheDrawnExtentsNotTheStoredOnes) {
  Drawing d = drawing();
  add_layer(d, "Walls");
  add_layer(d, "Construction");
  d.header.extmin = Vec3{-1000, -1000, 0};  // stale
  d.header.extmax = Vec3{1000, 1000, 0};
  model(d).entities.push_back(line(0, 0, 100, 50, "Walls"));
  model(d).entities.push_back(entity(XLineEnt{{50, 25, 0}, {0, 1, 0}}, "Construction"));
  RecordingDevice device;
  plot_drawing(d, PlotOptions{}, device);
  EXPECT_EQ(device.pages_begun, 1);
  EXPECT_EQ(device.pages_ended, 1);
  EXPECT_NEAR(device.page.width, 210 * k, 1e-6);
  EXPECT_NEAR(device.page.height, 297 * k, 1e-6);
  EXPECT_EQ(device.page.layers, (std::vector<std::string>{"0", "Construction", "Walls"}));

  Placement expected = place_extents(paper_spec("ISO_A4_(210.00_x_297.00_MM)"), true, true, Box{0, 0, 100, 50});
  ASSERT_EQ(device.items.size(), 2u);
  const Recorded& wall = device.items[0];
  EXPECT_EQ(wall.layer, "Walls");
  Point a = expected.transform.apply(Point{0, 0}), b = expected.transform.apply(Point{100, 50});
  EXPECT_NEAR(wall.path[0].p[0].x, a.x, 1e-9);
  EXPECT_NEAR(wall.path[0].p[0].y, a.y, 1e-9);
  EXPECT_NEAR(wall.path[1].p[0].x, b.x, 1e-9);
  EXPECT_NEAR(wall.path[1].p[0].y, b.y, 1e-9);
  // The wide drawing fills the portrait sheet's width, centred.
  EXPECT_NEAR((a.x + b.x) / 2, 210 * k / 2, 1e-6);

  // The construction line crosses the whole page, top to bottom.
  const Recorded& xline = device.items[1];
  ASSERT_EQ(xline.path.size(), 2u);
  EXPECT_NEAR(xline.path[0].p[0].x, (a.x + b.x) / 2, 1e-6);
  EXPECT_NEAR(std::min(xline.path[0].p[0].y, xline.path[1].p[0].y), 0, 1e-6);
  EXPECT_NEAR(std::max(xline.path[0].p[0].y, xline.path[1].p[0].y), 297 * k, 1e-6);
}

// "黑白输出" prints every pen black whatever the table, and keeps the
// lineweights.
TEST(PlotDrawing, PensFollowThePlotStyleAndLineweightSetting) {
  struct Case {
    const char* style;
    bool lineweights;
    Rgb color;
    double width;
    bool monochrome = false;
  };
  const Case cases[] = {
      {"monochrome.ctb", true, {0, 0, 0}, 0.5 * k},
      {"acad.ctb", true, {255, 0, 0}, 0.5 * k},
      {"grayscale.ctb", true, {76, 76, 76}, 0.5 * k},
      {"acad.ctb", false, {255, 0, 0}, 0},
      {"acad.ctb", true, {0, 0, 0}, 0.5 * k, true},
      {"grayscale.ctb", false, {0, 0, 0}, 0, true},
  };
  for (const auto& c : cases) {
    Drawing d = drawing();
    Entity e = line(0, 0, 10, 10);
    e.props.color.aci = 1;
    e.props.lineweight = 50;
    model(d).entities.push_back(e);
    PlotOptions options;
    options.plot_style = c.style;
    options.lineweights = c.lineweights;
    options.monochrome = c.monochrome;
    RecordingDevice device;
    plot_drawing(d, options, device);
    ASSERT_EQ(device.items.size(), 1u);
    EXPECT_EQ(device.items[0].pen.color, c.color) << c.style;
    EXPECT_NEAR(device.items[0].pen.width, c.width, 1e-12) << c.style;
  }
}

TEST(PlotDrawing, OneToOnePlotsInMillimetresWithDashesAndTextInPoints) {
  Drawing d = drawing();
  d.linetypes["DASHED"] = Linetype{"DASHED", "", {2, -1}, 3};
  Entity dashed = line(0, 0, 10, 0);
  dashed.props.linetype = "DASHED";
  model(d).entities.push_back(dashed);
  TextEnt t;
  t.text = "AB";
  t.height = 2.5;
  t.insert = {0, 5, 0};
  model(d).entities.push_back(entity(t));
  PlotOptions options;
  options.fit = false;
  options.center = false;
  RecordingDevice device;
  plot_drawing(d, options, device);
  ASSERT_EQ(device.items.size(), 2u);
  PaperSpec paper = paper_spec(options.paper_name);
  double x0 = paper.margin_left * k, y0 = paper.margin_bottom * k;
  // Dashes 2 mm long, 1 mm apart, the ends lengthened alike: 0-3, 4-6, 7-10.
  const Path& p = device.items[0].path;
  std::vector<double> xs;
  for (const auto& c : p) xs.push_back((c.p[0].x - x0) / k);
  const std::vector<double> expected = {0, 3, 4, 6, 7, 10};
  ASSERT_EQ(xs.size(), expected.size());
  for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(xs[i], expected[i], 1e-9) << i;
  EXPECT_NEAR(p[0].p[0].y, y0, 1e-9);

  const Recorded& text = device.items[1];
  EXPECT_NEAR(text.run.height, 2.5 * k, 1e-9);
  EXPECT_NEAR(text.transform.a, 1, 1e-12);
  EXPECT_NEAR(text.transform.d, 1, 1e-12);
  EXPECT_NEAR(text.transform.e, x0, 1e-9);
  EXPECT_NEAR(text.transform.f, y0 + 5 * k, 1e-9);
}

// Without fit, "打印比例" M:N puts M mm of paper for N drawing units, after
// model space's $INSUNITS are turned into millimetres; paper space is in
// millimetres already.
TEST(PlotDrawing, PlotScaleAndDrawingUnitsSetTheSizeOnPaper) {
  struct Case {
    const char* what;
    int insunits;
    double paper_mm, units;
    bool paper_space;
    double expected_mm;  // the 10-unit line on paper
  } cases[] = {
      {"1:1 in millimetres", 4, 1, 1, false, 10},
      {"1:1 unitless", 0, 1, 1, false, 10},
      {"1:100 in millimetres", 4, 1, 100, false, 0.1},
      {"1:100 in metres", 6, 1, 100, false, 100},
      {"1:20 in inches", 1, 1, 20, false, 12.7},
      {"2:1 in centimetres", 5, 2, 1, false, 200},
      {"1:1 paper space of a drawing in metres", 6, 1, 1, true, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Drawing d = drawing();
    d.header.insunits = c.insunits;
    if (c.paper_space) {
      add_block(d, "*Paper_Space").entities.push_back(line(0, 0, 10, 0));
      d.active_layout_block = "*PAPER_SPACE";
    } else {
      model(d).entities.push_back(line(0, 0, 10, 0));
    }
    PlotOptions options;
    options.fit = false;
    options.center = false;
    options.scale_paper_mm = c.paper_mm;
    options.scale_drawing_units = c.units;
    RecordingDevice device;
    plot_drawing(d, options, device);
    ASSERT_EQ(device.items.size(), 1u);
    const Path& p = device.items[0].path;
    EXPECT_NEAR((p.back().p[0].x - p.front().p[0].x) / k, c.expected_mm, 1e-9);
  }
  // Fit ignores the scale.
  Drawing d = drawing();
  model(d).entities.push_back(line(0, 0, 10, 0));
  PlotOptions fitted;
  fitted.scale_drawing_units = 100;
  RecordingDevice device;
  plot_drawing(d, fitted, device);
  ASSERT_EQ(device.items.size(), 1u);
  EXPECT_GT(device.items[0].path.back().p[0].x - device.items[0].path.front().p[0].x, 150 * k);
}

TEST(PlotDrawing, ViewportsClipOnThePageAndBalanceTheirClips) {
  Drawing d = drawing();
  add_block(d, "*Paper_Space");
  d.active_layout_block = "*PAPER_SPACE";
  model(d).entities.push_back(line(-100, 0, 100, 0));  // wider than the viewport
  ViewportEnt vp;
  vp.id = 2;
  vp.center = {50, 50, 0};
  vp.width = 40, vp.height = 20;
  vp.view_height = 20;
  d.blocks["*PAPER_SPACE"].entities.push_back(entity(vp));
  RecordingDevice device;
  plot_drawing(d, PlotOptions{}, device);
  std::vector<Recorded::Kind> kinds = device.kinds();
  ASSERT_EQ(kinds.size(), 4u);
  EXPECT_EQ(kinds[0], Recorded::Kind::PushClip);
  EXPECT_EQ(kinds[2], Recorded::Kind::PopClip);
  // The viewport's border fills the printable width: the model line beyond
  // it does not count for the extents.
  PaperSpec paper = paper_spec(PlotOptions{}.paper_name);
  Box clip = path_bounds(device.items[0].path);
  EXPECT_NEAR(clip.min_x, paper.margin_left * k, 1e-6);
  EXPECT_NEAR(clip.max_x, (paper.width_mm - paper.margin_right) * k, 1e-6);
}

TEST(PlotDrawing, ImagesAreReadBesideTheDrawingWhenTheirPathIsGone) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("velloran-plot-image-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = 3;
  png.height = 2;
  png.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(3 * 2 * 3, 200);
  ASSERT_TRUE(png_image_write_to_file(&png, (dir / "photo.png").string().c_str(), 0, pixels.data(), 0, nullptr));

  Drawing d = drawing();
  ImageEnt img;
  img.insert = {0, 0, 0};
  img.u_vector = {1, 0, 0};
  img.v_vector = {0, 1, 0};
  img.size_pixels = {3, 2};
  img.file_path = "C:\\Projects\\old\\photo.png";
  model(d).entities.push_back(entity(img));
  PlotOptions options;
  options.drawing_folder = dir.string();
  RecordingDevice device;
  plot_drawing(d, options, device);
  ASSERT_EQ(device.items.size(), 1u);
  EXPECT_EQ(device.items[0].kind, Recorded::Kind::Image);
  EXPECT_EQ(device.items[0].image_width, 3);
  EXPECT_EQ(device.items[0].image_height, 2);
  EXPECT_EQ(device.items[0].image_rgb_bytes, 18u);
  EXPECT_EQ(device.items[0].image_encoded_format, "");
  // The unit square spans the image's 3 x 2 units on the page.
  EXPECT_NEAR(device.items[0].transform.a / device.items[0].transform.d, 1.5, 1e-9);

  options.drawing_folder = (dir / "elsewhere").string();
  RecordingDevice frame_only;
  plot_drawing(d, options, frame_only);
  ASSERT_EQ(frame_only.items.size(), 1u);
  EXPECT_EQ(frame_only.items[0].kind, Recorded::Kind::Stroke);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velloran::engine::plot

namespace velloran::engine::plot {
namespace {

using namespace fixtures;
using testing::RecordingDevice;

TEST(PlotDrawing, ConsecutiveStrokesOfOnePenShareAPath) {
  Drawing d = drawing();
  add_layer(d, "A");
  add_layer(d, "B");
  model(d).entities = {line(0, 0, 1, 0, "A"), line(0, 1, 1, 1, "A"), line(0, 2, 1, 2, "B"), line(0, 3, 1, 3, "A")};
  Entity red = line(0, 4, 1, 4, "A");
  red.props.color.aci = 1;
  model(d).entities.push_back(red);
  PlotOptions options;
  options.plot_style = "acad.ctb";
  RecordingDevice device;
  plot_drawing(d, options, device);
  ASSERT_EQ(device.items.size(), 4u);
  EXPECT_EQ(device.items[0].path.size(), 4u);  // two lines, in drawing order
  EXPECT_EQ(device.items[0].layer, "A");
  EXPECT_EQ(device.items[1].layer, "B");
  EXPECT_EQ(device.items[2].layer, "A");
  EXPECT_EQ(device.items[3].pen.color, (Rgb{255, 0, 0}));
}

}  // namespace
}  // namespace velloran::engine::plot

namespace velloran::engine::plot {
namespace {

using namespace fixtures;
using testing::RecordingDevice;

TEST(PlotDrawing, RaysStartAtTheirBaseAndEndAtThePageEdge) {
  Drawing d = drawing();
  model(d).entities.push_back(line(0, 0, 10, 10));
  model(d).entities.push_back(entity(XLineEnt{{5, 5, 0}, {1, 0, 0}, true}));
  PlotOptions options;
  options.plot_style = "acad.ctb";
  RecordingDevice device;
  plot_drawing(d, options, device);
  // One pen, one layer: the line and the ray share a path.
  ASSERT_EQ(device.items.size(), 1u);
  const Path& p = device.items[0].path;
  ASSERT_EQ(p.size(), 4u);
  Placement expected = place_extents(paper_spec(options.paper_name), true, true, Box{0, 0, 10, 10});
  Point base = expected.transform.apply(Point{5, 5});
  EXPECT_NEAR(p[2].p[0].x, base.x, 1e-9);
  EXPECT_NEAR(p[2].p[0].y, base.y, 1e-9);
  EXPECT_NEAR(p[3].p[0].x, device.page.width, 1e-9);
  EXPECT_NEAR(p[3].p[0].y, base.y, 1e-9);
}

TEST(PlotDrawing, DimensionBlocksInheritTheDimensionsProperties) {
  Drawing d = drawing();
  add_layer(d, "Dims", 2);
  Block& dim = add_block(d, "*D1");
  Entity by_block = line(0, 0, 10, 0);
  by_block.props.color.aci = Color::kByBlock;
  dim.entities.push_back(by_block);
  dim.entities.push_back(line(0, 1, 10, 1));  // layer 0, BYLAYER
  BlockRefEnt ref;
  ref.kind = "DIMENSION";
  ref.block = "*D1";
  Entity e = entity(ref, "Dims");
  e.props.color.aci = 1;
  model(d).entities.push_back(e);
  PlotOptions options;
  options.plot_style = "acad.ctb";
  RecordingDevice device;
  plot_drawing(d, options, device);
  ASSERT_EQ(device.items.size(), 2u);
  EXPECT_EQ(device.items[0].pen.color, (Rgb{255, 0, 0}));
  EXPECT_EQ(device.items[1].pen.color, (Rgb{255, 255, 0}));
  EXPECT_EQ(device.items[0].layer, "Dims");
  EXPECT_EQ(device.items[1].layer, "Dims");
}

}  // namespace
}  // namespace velloran::engine::plot

namespace velloran::engine::plot {
namespace {

using namespace fixtures;
using testing::RecordingDevice;

TEST(PlotDrawing, JpegImagesAreDecodedAndPassedThroughEncoded) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("velloran-plot-jpeg-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path file = dir / "scan.jpg";
  {
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    FILE* out = std::fopen(file.string().c_str(), "wb");
    ASSERT_NE(out, nullptr);
    jpeg_stdio_dest(&info, out);
    info.image_width = 4;
    info.image_height = 2;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(4 * 3, 128);
    while (info.next_scanline < info.image_height) {
      JSAMPROW r = row.data();
      jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(out);
  }
  Drawing d = drawing();
  ImageEnt img;
  img.u_vector = {1, 0, 0};
  img.v_vector = {0, 1, 0};
  img.size_pixels = {4, 2};
  img.file_path = file.string();  // found where it is stored
  model(d).entities.push_back(entity(img));
  RecordingDevice device;
  plot_drawing(d, PlotOptions{}, device);
  ASSERT_EQ(device.items.size(), 1u);
  EXPECT_EQ(device.items[0].image_width, 4);
  EXPECT_EQ(device.items[0].image_rgb_bytes, 24u);
  EXPECT_EQ(device.items[0].image_encoded_format, "jpeg");

  // A clipping boundary wraps the image in a clip of its own.
  std::get<ImageEnt>(model(d).entities[0].geometry).clip = {{-0.5, -0.5}, {1.5, 1.5}};
  RecordingDevice clipped;
  plot_drawing(d, PlotOptions{}, clipped);
  EXPECT_EQ(clipped.kinds(),
            (std::vector<testing::Recorded::Kind>{testing::Recorded::Kind::PushClip, testing::Recorded::Kind::Image,
                                                  testing::Recorded::Kind::PopClip}));
  std::get<ImageEnt>(model(d).entities[0].geometry).clip.clear();

  // A file that only pretends to be an image leaves the frame.
  { std::ofstream(dir / "fake.png") << "\x89PNG not really"; }
  std::get<ImageEnt>(model(d).entities[0].geometry).file_path = (dir / "fake.png").string();
  RecordingDevice fake;
  plot_drawing(d, PlotOptions{}, fake);
  ASSERT_EQ(fake.items.size(), 1u);
  EXPECT_EQ(fake.items[0].kind, testing::Recorded::Kind::Stroke);
  fs::remove_all(dir);
}

// What the plot could not draw is counted for the user: each missing image
// file and each external reference once, however often it is placed, and
// whichever pass drew the page.
TEST(PlotDrawing, ReportsMissingImagesAndExternalReferencesOnce) {
  Drawing d = drawing();
  ImageEnt img;
  img.u_vector = {1, 0, 0};
  img.v_vector = {0, 1, 0};
  img.size_pixels = {3, 2};
  img.file_path = "/nowhere/velloran/missing.png";
  ImageEnt other = img;
  other.file_path = "/nowhere/velloran/other.png";
  other.insert = {10, 0, 0};
  Block& xref = add_block(d, "SITE");
  xref.flags = 4;
  xref.entities.push_back(line(0, 0, 5, 5));
  model(d).entities = {entity(img), entity(img), entity(other), insert("SITE"), insert("SITE", {20, 0, 0}),
                       line(0, 0, 30, 30)};
  for (const std::size_t keep : {std::size_t{1} << 30, std::size_t{0}}) {
    Report report;
    RecordingDevice device;
    plot_drawing(d, PlotOptions{}, device, keep, CollectLimits{}, &report);
    EXPECT_EQ(report.count(kReportMissingImage), 2u) << keep;
    EXPECT_EQ(report.count(kReportExternalReference), 1u) << keep;
    EXPECT_EQ(report.summary_line(), "未绘制：找不到文件的图像 2 个，外部参照 1 个。") << keep;
  }
  Report none;
  RecordingDevice device;
  Drawing plain = drawing();
  model(plain).entities = {line(0, 0, 1, 1)};
  plot_drawing(plain, PlotOptions{}, device, &none);
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace velloran::engine::plot
