/*
 * Builds one drawing holding every entity kind the writer emits and writes it to DXF text. The
 * output is then checked in three ways. First, when Python's ezdxf library is installed, it audits
 * the file and reads it back. Second, a small reader of (code, value) pairs checks handle
 * uniqueness and $HANDSEED. Third, the same pair reader checks that caret notation appears in text
 * values. A last test calls AsciiWriter::append_number directly. sample_drawing is the shared
 * input, TempFile puts the output on disk for the script, and run collects a process's standard
 * output.
 */
#include "engine/dxfout/writer.h"

#include <unistd.h>

#include <cmath>

#include "engine/dxfout/ascii_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velloran::engine {
namespace {

namespace fs = std::filesystem;

// Entity with only a layer and geometry set; all other properties keep their defaults.
Entity make(Geometry g, std::string layer = "0") {
  Entity e;
  e.props.layer = std::move(layer);
  e.geometry = std::move(g);
  return e;
}

// A drawing with one entity of every kind the writer writes, the way the PDF
// import builds them: layers, a dashed linetype, a CJK text style.
Drawing sample_drawing() {
  Drawing d;
  d.header.acadver = "AC1027";
  d.header.insunits = 4;
  d.header.measurement = 1;
  // A layer name outside ASCII; the ezdxf test expects it back as "entity LINE 墙体".
  d.layers[table_key("墙体")] = Layer{.name = "墙体", .color = {1, {}}};
  d.layers[table_key("PDF_Text")] = Layer{.name = "PDF_Text"};
  d.linetypes[table_key("PDF_DASH_1")] = Linetype{.name = "PDF_DASH_1", .description = "- -", .elements = {2.0, -1.0}};
  d.text_styles[table_key("PDF_SimSun")] = TextStyle{.name = "PDF_SimSun", .font_file = "simsun.ttf", .family = "SimSun"};
  Block ms{.name = "*Model_Space"};
  ms.entities.push_back(make(LineEnt{{0, 0, 0}, {100, 50, 0}}, "墙体"));
  Entity dashed = make(LineEnt{{0, 10, 0}, {100, 10, 0}});
  dashed.props.linetype = "PDF_DASH_1";
  dashed.props.color = Color{Color::kByLayer, 0x123456};
  dashed.props.lineweight = 35;
  ms.entities.push_back(dashed);
  ms.entities.push_back(make(CircleEnt{{50, 50, 0}, 10}));
  ms.entities.push_back(make(ArcEnt{{50, 50, 0}, 20, 0, 90}));
  // Start 0 and end 2π give a full ellipse with a minor-to-major ratio of 0.5.
  ms.entities.push_back(make(EllipseEnt{{10, 10, 0}, {5, 0, 0}, 0.5, 0, 6.283185307179586}));
  LwPolylineEnt pl;
  pl.vertices = {{{0, 0}}, {{10, 0}, 0, 0, 0.5}, {{10, 10}}};
  pl.closed = true;
  ms.entities.push_back(make(pl));
  SplineEnt sp;
  sp.degree = 3;
  // 8 knots = 4 control points + degree 3 + 1, clamped with four equal knots at each end.
  sp.knots = {0, 0, 0, 0, 1, 1, 1, 1};
  sp.control_points = {{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}};
  ms.entities.push_back(make(sp));
  TextEnt text;
  // The caret and the line break are what ControlCharactersAndCaretsUseCaretNotation looks for in
  // the written value.
  text.text = "图纸 A-1 ^ caret\nsecond";
  text.insert = {5, 5, 0};
  text.height = 3.5;
  text.rotation_deg = 30;
  text.width_factor = 0.8;
  text.style = "PDF_SimSun";
  ms.entities.push_back(make(text, "PDF_Text"));
  MTextEnt mt;
  // 300 ASCII characters plus two CJK ones make 302 characters, or 306 bytes in UTF-8. That is
  // longer than one chunk, and ezdxf must still report length 302, so no character is lost or
  // split.
  mt.contents = std::string(300, 'x') + "中文";
  mt.insert = {0, 100, 0};
  mt.char_height = 2.5;
  ms.entities.push_back(make(mt));
  HatchEnt hatch;
  hatch.solid = true;
  hatch.pattern_name = "SOLID";
  HatchPath path;
  path.is_polyline = true;
  path.flags = 1;
  path.vertices = {{{0, 0}}, {{5, 0}}, {{5, 5}}, {{0, 5}}};
  hatch.paths.push_back(path);
  ms.entities.push_back(make(hatch));
  ImageEnt image;
  image.insert = {0, 0, 0};
  // At 0.1 per pixel, 20 by 10 pixels cover 2 by 1 drawing units.
  image.u_vector = {0.1, 0, 0};
  image.v_vector = {0, 0.1, 0};
  image.size_pixels = {20, 10};
  image.file_path = "plan_1.png";
  ms.entities.push_back(make(image));
  // The ezdxf script expects these three points back with the first one repeated at the end, which
  // shows the boundary is closed.
  ms.entities.push_back(make(WipeoutEnt{{{10, 20}, {40, 20}, {25, 30}}}));
  d.blocks[table_key("*Model_Space")] = ms;
  d.blocks[table_key("*Paper_Space")] = Block{.name = "*Paper_Space"};
  return d;
}

// Owns one file for its lifetime. The name uses only the process id, so one process holds one
// TempFile at a time, while parallel test processes do not collide.
struct TempFile {
  fs::path path;
  explicit TempFile(const std::string& text) {
    path = fs::temp_directory_path() / ("velloran_dxfout_" + std::to_string(::getpid()) + ".dxf");
    // Binary mode keeps the written line endings unchanged.
    std::ofstream(path, std::ios::binary) << text;
  }
  ~TempFile() { fs::remove(path); }
};

// Reads the command's standard output to end of file. It returns an empty string when the pipe
// cannot be opened, and it ignores the exit status.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

bool have_ezdxf() {
#ifdef _WIN32
  return false;  // the host's Python; a Windows build under test has none
#else
  // Any '1' in standard output counts as success; stderr is discarded, so an import error gives no
  // output.
  return run("/usr/bin/python3 -c 'import ezdxf; print(1)' 2>/dev/null").find('1') != std::string::npos;
#endif
}

// The written file is read by an independent DXF library: its audit finds no
// error, and every entity comes back with its kind, layer and text.
TEST(DxfWriter, PassesAnIndependentAuditAndKeepsEveryEntity) {
  if (!have_ezdxf()) GTEST_SKIP() << "python3-ezdxf is not installed";
  TempFile file(dxfout::write_dxf(sample_drawing()));
  // Each fact is printed on a labelled line, and the checks below search the combined output for
  // those lines.
  const std::string script =
      "import sys, ezdxf\n"
      "doc = ezdxf.readfile(sys.argv[1])\n"
      "a = doc.audit()\n"
      "print('errors', len(a.errors))\n"
      "for e in a.errors: print('error', e.message)\n"
      "print('version', doc.dxfversion)\n"
      "for e in doc.modelspace(): print('entity', e.dxftype(), e.dxf.layer)\n"
      "t = doc.modelspace().query('TEXT').first\n"
      "print('text', t.dxf.text)\n"
      "print('style', doc.styles.get('PDF_SimSun').dxf.font)\n"
      "print('ltype', doc.linetypes.get('PDF_DASH_1').dxf.description)\n"
      "print('image', doc.modelspace().query('IMAGE').first.image_def.dxf.filename)\n"
      "print('mtext', len(doc.modelspace().query('MTEXT').first.text))\n"
      "w = doc.modelspace().query('WIPEOUT').first\n"
      "print('wipeout', ' '.join('%g,%g' % (p.x, p.y) for p in w.boundary_path_wcs()))\n"
      "print('frame', doc.rootdict['ACAD_WIPEOUT_VARS'].dxf.frame)\n";
  // The script sits next to the DXF and is removed right after the run; TempFile removes the DXF
  // itself.
  std::ofstream(file.path.string() + ".py") << script;
  // 2>&1 puts Python tracebacks into out, so the failure messages show them.
  const std::string out = run("/usr/bin/python3 " + file.path.string() + ".py " + file.path.string() + " 2>&1");
  fs::remove(file.path.string() + ".py");
  // The trailing newline keeps a count such as 05 from matching.
  EXPECT_NE(out.find("errors 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("version AC1027"), std::string::npos) << out;
  for (const char* expected : {"entity LINE 墙体", "entity LINE 0", "entity CIRCLE 0", "entity ARC 0", "entity ELLIPSE 0",
                               "entity LWPOLYLINE 0", "entity SPLINE 0", "entity TEXT PDF_Text", "entity MTEXT 0",
                               "entity HATCH 0", "entity IMAGE 0", "entity WIPEOUT 0"}) {
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
  }
  EXPECT_NE(out.find("text 图纸 A-1"), std::string::npos) << out;
  EXPECT_NE(out.find("style simsun.ttf"), std::string::npos) << out;
  EXPECT_NE(out.find("ltype - -"), std::string::npos) << out;
  EXPECT_NE(out.find("image plan_1.png"), std::string::npos) << out;
  EXPECT_NE(out.find("mtext 302"), std::string::npos) << out;
  // The boundary comes back where it was, closed, and wipeout frames are off.
  EXPECT_NE(out.find("wipeout 10,20 40,20 25,30 10,20"), std::string::npos) << out;
  EXPECT_NE(out.find("frame 0"), std::string::npos) << out;
}

// Reads the file as (code, value) pairs.
std::vector<std::pair<int, std::string>> pairs_of(const std::string& text) {
  // Takes lines two at a time, code then value. stoi skips the leading spaces of right-aligned
  // codes and throws on a non-numeric code line. An odd final line gets an empty value.
  std::vector<std::pair<int, std::string>> pairs;
  std::size_t at = 0;
  auto next_line = [&] {
    const std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    // On the last line, when there is no newline, find gives npos and substr takes the rest. at
    // then jumps to the end, which ends the loop.
    at = end == std::string::npos ? text.size() : end + 1;
    return line;
  };
  while (at < text.size()) {
    const int code = std::stoi(next_line());
    pairs.emplace_back(code, next_line());
  }
  return pairs;
}

TEST(DxfWriter, HandlesAreUniqueAndTheSeedLiesAboveThem) {
  const auto pairs = pairs_of(dxfout::write_dxf(sample_drawing()));
  std::map<std::string, int> seen;
  unsigned long long highest = 0;
  std::string seed;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto& [code, value] = pairs[i];
    // $HANDSEED's value is also written with code 5, so it is read here and skipped with ++i.
    // Without the skip, the seed would count as a handle, and the test that it exceeds every
    // handle could never pass.
    if (code == 9 && value == "$HANDSEED") {
      seed = pairs.at(i + 1).second;
      ++i;
    } else if (code == 5 || code == 105) {
      ++seen[value];
      highest = std::max(highest, std::stoull(value, nullptr, 16));
    }
  }
  for (const auto& [handle, count] : seen) EXPECT_EQ(count, 1) << handle;
  ASSERT_FALSE(seed.empty());
  // Handles are hexadecimal, so the comparison is done on their values, not on their strings.
  EXPECT_GT(std::stoull(seed, nullptr, 16), highest);
}

// A value is one line: a line break travels in the format's caret notation,
// and a caret of the text itself as "^ ".
TEST(DxfWriter, ControlCharactersAndCaretsUseCaretNotation) {
  const auto pairs = pairs_of(dxfout::write_dxf(sample_drawing()));
  bool found = false;
  // The text's caret becomes "^ " and is followed by its own space, hence the two spaces; the line
  // break becomes "^J".
  for (const auto& [code, value] : pairs) found |= code == 1 && value == "图纸 A-1 ^  caret^Jsecond";
  EXPECT_TRUE(found);
}

// 1.0 keeps its ".0", -0.0 is written as "0.0" without a sign, and the exponent form keeps two
// digits.
TEST(DxfWriter, NumbersAreShortAndAlwaysReal) {
  std::string out;
  for (double v : {1.0, 0.5, -0.0, 1e-5, 123456789.125}) {
    dxfout::AsciiWriter::append_number(out, v);
    out += ' ';
  }
  // NaN is written as 0.0.
  dxfout::AsciiWriter::append_number(out, std::nan(""));
  EXPECT_EQ(out, "1.0 0.5 0.0 1e-05 123456789.125 0.0");
}

}  // namespace
}  // namespace velloran::engine
