#include "engine/pdf/pdf_device.h"

#include "engine/budget.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include <hb-ot.h>
#include <hb.h>
#include <stdexcept>

#include "engine/errors.h"
#include "engine/fonts/font_set.h"
#include "engine/fonts/font_table.h"
#include "engine/fonts/shx_text.h"
#include "engine/messages.h"
#include "engine/pdf/object_writer.h"
#include "engine/pdf/pdf_syntax.h"

namespace velloran::engine::pdf {
namespace {

using plot::LineCap;
using plot::Matrix;
using plot::Path;
using plot::PathCommand;
using plot::Pen;
using plot::Rgb;

// Text-matrix coefficients carry rotation and width factor: they need more
// decimals than page coordinates.
constexpr int kMatrixDecimals = 5;
// Clips nest per viewport; a broken drawing must not grow the stack without
// bound.
constexpr std::size_t kMaxClipDepth = 64;

// What the content stream has set, so that unchanged settings are not
// repeated. Saved and restored with q/Q around clips.
struct GraphicsState {
  Rgb stroke_color;
  Rgb fill_color;
  double width = 1;
  LineCap cap = LineCap::Butt;
};

bool finite_path(const Path& path) {
  for (const PathCommand& c : path) {
    const int n = c.op == PathCommand::Op::Cubic ? 3 : c.op == PathCommand::Op::Close ? 0 : 1;
    for (int i = 0; i < n; ++i) {
      if (!std::isfinite(c.p[i].x) || !std::isfinite(c.p[i].y)) return false;
    }
  }
  return true;
}

bool finite_matrix(const Matrix& m) {
  return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
         std::isfinite(m.e) && std::isfinite(m.f);
}

void put_color(std::string& out, const Rgb& c) {
  put_number(out, c.r / 255.0);
  out += ' ';
  put_number(out, c.g / 255.0);
  out += ' ';
  put_number(out, c.b / 255.0);
}

// `first`, then `then`.
Matrix compose(const Matrix& first, const Matrix& then) {
  return {first.a * then.a + first.b * then.c,  first.a * then.b + first.b * then.d,
          first.c * then.a + first.d * then.c,  first.c * then.b + first.d * then.d,
          first.e * then.a + first.f * then.c + then.e, first.e * then.b + first.f * then.d + then.f};
}

void put_matrix(std::string& out, const Matrix& m) {
  put_number(out, m.a, kMatrixDecimals);
  out += ' ';
  put_number(out, m.b, kMatrixDecimals);
  out += ' ';
  put_number(out, m.c, kMatrixDecimals);
  out += ' ';
  put_number(out, m.d, kMatrixDecimals);
  out += ' ';
  put_number(out, m.e);
  out += ' ';
  put_number(out, m.f);
}

void put_point(std::string& out, const plot::Point& p) {
  put_number(out, p.x);
  out += ' ';
  put_number(out, p.y);
}

void put_path(std::string& out, const Path& path) {
  for (const PathCommand& c : path) {
    switch (c.op) {
      case PathCommand::Op::Move:
        put_point(out, c.p[0]);
        out += " m\n";
        break;
      case PathCommand::Op::Line:
        put_point(out, c.p[0]);
        out += " l\n";
        break;
      case PathCommand::Op::Cubic:
        put_point(out, c.p[0]);
        out += ' ';
        put_point(out, c.p[1]);
        out += ' ';
        put_point(out, c.p[2]);
        out += " c\n";
        break;
      case PathCommand::Op::Close:
        out += "h\n";
        break;
    }
  }
}

// A path must start with a move for the content stream to be valid.
bool drawable(const Path& path) {
  return !path.empty() && path.front().op == PathCommand::Op::Move && finite_path(path);
}

void put_hex_byte(std::string& out, unsigned v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += kHex[(v >> 4) & 0xF];
  out += kHex[v & 0xF];
}

void put_cid(std::string& out, std::uint32_t gid) {
  put_hex_byte(out, gid >> 8);
  put_hex_byte(out, gid & 0xFF);
}

std::string name_number(std::string_view prefix, std::size_t n) { return std::string(prefix) + std::to_string(n); }

// A JPEG's size and colour components, read from its frame header; nothing
// when the data is not a JPEG a PDF reader can decode as it is.
struct JpegInfo {
  int width = 0, height = 0, components = 0;
};
std::optional<JpegInfo> read_jpeg_info(const std::vector<std::uint8_t>& d) {
  if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8) return std::nullopt;
  std::size_t i = 2;
  while (i + 4 <= d.size()) {
    if (d[i] != 0xFF) return std::nullopt;
    const std::uint8_t marker = d[i + 1];
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    const std::size_t len = (d[i + 2] << 8) | d[i + 3];
    if (len < 2) return std::nullopt;
    // Baseline, extended and progressive Huffman frames.
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      if (i + 10 > d.size()) return std::nullopt;
      JpegInfo info{.width = (d[i + 7] << 8) | d[i + 8], .height = (d[i + 5] << 8) | d[i + 6], .components = d[i + 9]};
      if (info.width <= 0 || info.height <= 0) return std::nullopt;
      return info;
    }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;
    i += 2 + len;
  }
  return std::nullopt;
}

struct FontUse {
  int index = 0;                               // /F<index>
  std::map<std::uint32_t, std::string> text;   // glyph id -> UTF-8 text ("" when unknown)
  // Where a page's content stream names each glyph: four hexadecimal digits
  // that become the glyph's CID once the subset is made.
  struct Slot {
    std::size_t page, at;
    std::uint32_t gid;
  };
  std::vector<Slot> slots;
};

struct ImageObject {
  std::string dict;
  std::string data;
  bool compress = false;
};

// SHX glyphs go into the PDF as Type 3 fonts: each glyph's strokes once, as
// a glyph procedure, and each use two hexadecimal digits of a string that
// search and copy read back through the font's ToUnicode map. A font holds
// the glyphs of one shape font drawn with one shape transform (width
// factor, obliquing, mirroring) and one pen width in glyph units: the text
// matrix then only turns and scales evenly, so the strokes keep their pen's
// width in every direction, and each glyph procedure sets its own width, so
// that viewers which cache glyphs draw every use right. 1000 glyph units
// are the text height; a font holds up to 256 glyphs, more open another.
struct Type3Key {
  const fonts::ShxFont* font = nullptr;
  std::array<long long, 3> shape{};  // the shape transform's a, c, d in millionths (b is 0)
  long long pen = 0;                 // the pen width in glyph units, in thousandths
  auto operator<=>(const Type3Key&) const = default;
};

struct Type3Glyph {
  const fonts::ShxGlyph* glyph = nullptr;
  std::string text;  // the characters it stands for
};

struct Type3Font {
  int index = 0;  // /T<index>
  const fonts::ShxFont* font = nullptr;
  Matrix shape;
  double pen = 0;
  std::vector<Type3Glyph> glyphs;  // a glyph's code is its position
  std::map<std::pair<const fonts::ShxGlyph*, std::string>, int> codes;
};

constexpr std::size_t kType3Codes = 256;

// `v` to three significant digits: pen widths that differ by less do not
// open a font of their own.
double three_digits(double v) {
  if (!(v > 0) || !std::isfinite(v)) return 0;
  const double step = std::pow(10.0, std::floor(std::log10(v)) - 2);
  return std::round(v / step) * step;
}

// A ToUnicode map: each code (hexadecimal digits) with the text it stands for.
std::string tounicode_cmap(std::vector<std::pair<std::string, std::string>> entries, std::string_view codespace) {
  std::sort(entries.begin(), entries.end());
  std::string s =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n";
  s += codespace;
  s += "\nendcodespacerange\n";
  // At most 100 entries per block.
  for (std::size_t i = 0; i < entries.size(); i += 100) {
    const std::size_t n = std::min<std::size_t>(100, entries.size() - i);
    s += std::to_string(n) + " beginbfchar\n";
    for (std::size_t k = i; k < i + n; ++k) s += '<' + entries[k].first + "> <" + entries[k].second + ">\n";
    s += "endbfchar\n";
  }
  s += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return s;
}

}  // namespace

// Shaping a run holds its glyphs, clusters and positions, and its content
// its operators: measured under a hundred bytes for each byte of text. A
// text of megabytes is charged to the budget before it is shaped.
constexpr std::uint64_t kShapingBytesPerTextByte = 100;

struct PdfDevice::Impl {
  explicit Impl(fonts::FontLookup lookup) : fonts(std::move(lookup)), budget(current_budget()) {}
  ~Impl() {
    if (budget) budget->release(charged);
  }

  // The pages' content is held until the document is finished: charged to
  // the conversion's budget as it grows, a megabyte at a time.
  Budget* budget;
  std::uint64_t charged = 0;
  std::uint64_t finished_bytes = 0;
  void account() {
    if (!budget) return;
    const std::uint64_t held = finished_bytes + content.size();
    if (held < charged + (std::uint64_t{1} << 20)) return;
    budget->charge(held - charged);
    charged = held;
  }


  fonts::FontSet fonts;
  fonts::ShxLibrary shx;
  Report* report = nullptr;
  std::string document_title;
  std::set<std::string> reported;  // fonts already named in the report
  // The pages finished so far, and the one being drawn.
  struct Page {
    plot::PageSetup setup;
    std::string content;
  };
  std::vector<Page> pages;
  plot::PageSetup page;
  bool open = false;
  std::string content;
  GraphicsState gs;
  std::vector<GraphicsState> saved;  // one per open clip
  // One entry per push_clip not yet popped: whether it opened a q (pushes
  // beyond the depth limit and clips without a drawable path open none).
  std::vector<bool> clips;
  std::optional<std::string> open_layer;  // the layer whose BDC is open

  bool pending = false;  // strokes waiting for their S
  Pen pending_pen;
  std::string pending_layer;

  std::vector<std::string> layers_used;  // in order of first content
  std::map<std::string, std::size_t, std::less<>> layer_index;
  std::map<const fonts::Font*, FontUse> font_use;
  std::vector<const fonts::Font*> font_order;
  std::vector<ImageObject> images;
  std::vector<Type3Font> type3;
  std::map<Type3Key, std::size_t> type3_open;  // the font that takes new glyphs of a key

  // Whether drawing goes onto a page: a device drawn on without
  // begin_page draws on a default one; between pages nothing is drawn.
  bool drawing() {
    if (!open && pages.empty()) begin(plot::PageSetup{});
    return open;
  }

  void begin(const plot::PageSetup& p) {
    if (open) throw std::logic_error("PdfDevice: a page begins before the last one ended");
    open = true;
    page = p;
    gs = GraphicsState{};
    pending = false;
    if (!(page.width > 0) || !std::isfinite(page.width)) page.width = plot::PageSetup{}.width;
    if (!(page.height > 0) || !std::isfinite(page.height)) page.height = plot::PageSetup{}.height;
    // Plotters join segments round; caps are set per pen.
    content = "1 j\n";
  }

  void flush() {
    if (pending) {
      content += "S\n";
      pending = false;
    }
  }

  void close_layer() {
    if (open_layer) {
      content += "EMC\n";
      open_layer.reset();
    }
  }

  void enter_layer(std::string_view layer) {
    if (open_layer && *open_layer == layer) return;
    if (!open_layer && layer.empty()) return;
    close_layer();
    if (layer.empty()) return;
    auto it = layer_index.find(layer);
    if (it == layer_index.end()) {
      layers_used.emplace_back(layer);
      it = layer_index.emplace(std::string(layer), layers_used.size()).first;
    }
    content += "/OC /oc";
    content += std::to_string(it->second);
    content += " BDC\n";
    open_layer = std::string(layer);
  }

  void set_stroke_color(const Rgb& c) {
    if (c != gs.stroke_color) {
      put_color(content, c);
      content += " RG\n";
      gs.stroke_color = c;
    }
  }

  void set_stroke(const Pen& pen) {
    set_stroke_color(pen.color);
    const double w = std::isfinite(pen.width) && pen.width > 0 ? pen.width : 0;
    if (w != gs.width) {
      put_number(content, w);
      content += " w\n";
      gs.width = w;
    }
    if (pen.cap != gs.cap) {
      content += pen.cap == LineCap::Butt ? "0 J\n" : pen.cap == LineCap::Round ? "1 J\n" : "2 J\n";
      gs.cap = pen.cap;
    }
  }

  void set_fill(const Rgb& c) {
    if (c != gs.fill_color) {
      put_color(content, c);
      content += " rg\n";
      gs.fill_color = c;
    }
  }

  void stroke(const Path& path, const Pen& pen, std::string_view layer) {
    if (!drawing() || !drawable(path)) return;
    if (pending && (pen != pending_pen || layer != pending_layer)) flush();
    if (!pending) {
      enter_layer(layer);
      set_stroke(pen);
      pending = true;
      pending_pen = pen;
      pending_layer = std::string(layer);
    }
    put_path(content, path);
  }

  void fill(const Path& path, const Rgb& color, plot::FillRule rule, std::string_view layer) {
    if (!drawing() || !drawable(path)) return;
    flush();
    enter_layer(layer);
    set_fill(color);
    put_path(content, path);
    content += rule == plot::FillRule::EvenOdd ? "f*\n" : "f\n";
  }

  fonts::ShapedRun shape(const plot::TextRun& run) {
    return fonts.shape(run.text, fonts::primary_font(run.font, run.family, run.bold, run.italic),
                       fonts::fallback_font(run.big_font), run.height);
  }

  FontUse& use_of(const fonts::Font* f) {
    auto it = font_use.find(f);
    if (it == font_use.end()) {
      font_order.push_back(f);
      it = font_use.emplace(f, FontUse{.index = static_cast<int>(font_order.size())}).first;
      it->second.text.emplace(0, "");  // .notdef is part of every subset
    }
    return it->second;
  }

  // Records which text each glyph stands for, so that copying and
  // searching give back the drawing's characters.
  void note_glyphs(FontUse& use, const fonts::RunSegment& seg, std::string_view text) {
    std::vector<std::uint32_t> clusters;
    clusters.reserve(seg.glyphs.size());
    for (const auto& g : seg.glyphs) clusters.push_back(g.cluster);
    std::sort(clusters.begin(), clusters.end());
    clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
    std::set<std::uint32_t> cluster_done;
    for (const auto& g : seg.glyphs) {
      std::string piece;
      if (cluster_done.insert(g.cluster).second) {
        auto next = std::upper_bound(clusters.begin(), clusters.end(), g.cluster);
        const std::size_t end = next == clusters.end() ? seg.start + seg.length : *next;
        if (g.cluster < end && end <= text.size()) piece = std::string(text.substr(g.cluster, end - g.cluster));
      }
      auto [it, inserted] = use.text.emplace(g.gid, piece);
      if (!inserted && it->second.empty() && !piece.empty()) it->second = piece;
    }
  }

  void text(const plot::TextRun& run, std::string_view layer) {
    if (!drawing() || !finite_matrix(run.transform) || !std::isfinite(run.height)) return;
    budget::check();
    const BudgetCharge working(run.text.size() * kShapingBytesPerTextByte);
    if (const fonts::ShxFont* font = shx_font(run)) {
      shx_text(run, *font, layer);
      return;
    }
    outline_text(run, layer);
  }

  // Text in outline fonts.
  void outline_text(const plot::TextRun& run, std::string_view layer) {
    const fonts::ShapedRun shaped = shape(run);
    if (shaped.segments.empty()) return;
    flush();
    enter_layer(layer);
    set_fill(run.color);
    const Matrix& t = run.transform;
    double sx = 1;  // the segment's horizontal scaling of its glyphs
    const auto text_matrix = [&](double u, double v) {
      return Matrix{t.a * sx, t.b * sx, t.c, t.d, t.a * u + t.c * v + t.e, t.b * u + t.d * v + t.f};
    };
    content += "BT\n";
    for (const fonts::RunSegment& seg : shaped.segments) {
      sx = seg.scale_x > 0 && std::isfinite(seg.scale_x) ? seg.scale_x : 1;
      FontUse& use = use_of(seg.font);
      note_glyphs(use, seg, run.text);
      content += "/F";
      content += std::to_string(use.index);
      content += ' ';
      put_number(content, seg.size);
      content += " Tf\n";
      const double upem = seg.font->units_per_em();
      const double scale = seg.size / upem;  // font units to points
      const bool offsets = std::any_of(seg.glyphs.begin(), seg.glyphs.end(),
                                       [](const auto& g) { return g.x_offset != 0 || g.y_offset != 0; });
      if (offsets) {
        // Marks and other positioned glyphs: each glyph at its own place.
        double pen = seg.x;
        for (const auto& g : seg.glyphs) {
          put_matrix(content, text_matrix(pen + g.x_offset * scale * sx, seg.y + g.y_offset * scale));
          content += " Tm <";
          use.slots.push_back({pages.size(), content.size(), g.gid});
          put_cid(content, g.gid);
          content += "> Tj\n";
          pen += g.x_advance * scale * sx;
        }
        continue;
      }
      put_matrix(content, text_matrix(seg.x, seg.y));
      content += " Tm\n[<";
      bool in_hex = true;
      for (const auto& g : seg.glyphs) {
        if (!in_hex) {
          content += '<';
          in_hex = true;
        }
        use.slots.push_back({pages.size(), content.size(), g.gid});
        put_cid(content, g.gid);
        // The reader advances by the width array; shaping (kerning) may
        // differ from it.
        const double written = width_1000(*seg.font, g.gid);
        const double wanted = g.x_advance * 1000.0 / upem;
        const double adjust = std::round((written - wanted) * 1000) / 1000;
        if (adjust != 0) {
          content += "> ";
          put_number(content, adjust);
          content += ' ';
          in_hex = false;
        }
      }
      if (in_hex) content += '>';
      content += "] TJ\n";
    }
    content += "ET\n";
    decorate(run, shaped.advance, layer);
  }

  // The SHX font of a run: its style's font file when that is a shape font
  // found in the folders (a true-type family named by the style wins).
  // Missing and broken shape fonts are reported once with their stand-in.
  const fonts::ShxFont* shx_font(const plot::TextRun& run) {
    if (!run.family.empty() || !fonts::is_shx_name(run.font)) return nullptr;
    const fonts::ShxFont* font = shx.find(run.font);
    if (!font) note_missing(run.font, fonts::primary_font(run.font, run.family, run.bold, run.italic));
    if (!run.big_font.empty() && fonts::is_shx_name(run.big_font) && !shx.find(run.big_font)) {
      note_missing(run.big_font, fonts::fallback_font(run.big_font));
    }
    return font;
  }

  void note_missing(const std::string& name, const fonts::FontSpec& stand_in) {
    if (!report) return;
    std::string file = fonts::normalise_font_name(name);
    if (file.empty()) return;
    file += ".shx";
    if (!reported.insert(file).second) return;
    const fonts::ShapedRun probe =
        fonts.shape(stand_in.kind == fonts::FontKind::Cjk ? "\xE4\xB8\xAD" : "A", stand_in, fonts::fallback_font(""), 10);
    std::string family = probe.segments.empty() ? std::string() : family_name(*probe.segments.front().font);
    if (family.empty()) family = stand_in.kind == fonts::FontKind::Cjk ? "CJK" : "sans-serif";
    const bool broken = !shx.problem(name).empty();
    std::string label(broken ? msg::FONT_BROKEN_PREFIX : msg::FONT_MISSING_PREFIX);
    label += file;
    label += msg::FONT_STAND_IN_PREFIX;
    label += family;
    label += msg::FONT_STAND_IN_SUFFIX;
    report->add(ReportSection::note, "font.missing." + file, label);
  }

  // The family name a font file gives itself.
  static std::string family_name(const fonts::Font& font) {
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(font.file().path.c_str());
    if (!blob) return {};
    hb_face_t* face = hb_face_create(blob, font.file().index);
    std::string out;
    for (hb_ot_name_id_t id : {HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY, HB_OT_NAME_ID_FONT_FAMILY}) {
      char buf[256];
      unsigned len = sizeof buf;
      if (hb_ot_name_get_utf8(face, id, hb_language_from_string("en", -1), &len, buf) > 0 && len > 0) {
        out.assign(buf, len);
        break;
      }
    }
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return out;
  }

  fonts::ShxLine set_shx(const plot::TextRun& run, const fonts::ShxFont& font) {
    const fonts::ShxFont* big = run.big_font.empty() ? nullptr : shx.find(run.big_font);
    return fonts::set_shx_line(
        shx, run.text, font, big, run.height, run.vertical,
        [&](std::size_t start, std::size_t length) {
          plot::TextRun part = run;
          part.text = run.text.substr(start, length);
          return shape(part).advance;
        },
        false);
  }

  // The code of `glyph` (standing for `text`) in the Type 3 font of `key`;
  // `font_at` is set to that font's place in `type3`.
  int type3_code(const Type3Key& key, const Matrix& shape_m, double pen, const fonts::ShxGlyph* glyph,
                 const std::string& text, std::size_t& font_at) {
    auto open = type3_open.find(key);
    if (open != type3_open.end()) {
      Type3Font& f = type3[open->second];
      if (auto c = f.codes.find({glyph, text}); c != f.codes.end()) {
        font_at = open->second;
        return c->second;
      }
    }
    if (open == type3_open.end() || type3[open->second].glyphs.size() >= kType3Codes) {
      Type3Font f;
      f.index = static_cast<int>(type3.size()) + 1;
      f.font = key.font;
      f.shape = shape_m;
      f.pen = pen;
      type3.push_back(std::move(f));
      open = type3_open.insert_or_assign(key, type3.size() - 1).first;
    }
    Type3Font& f = type3[open->second];
    const int code = static_cast<int>(f.glyphs.size());
    f.glyphs.push_back({glyph, text});
    f.codes.emplace(std::pair{glyph, text}, code);
    font_at = open->second;
    return code;
  }

  // Text in an SHX font: its glyphs' strokes in the text's colour and pen,
  // as Type 3 text that search and copy find; characters no shape font has
  // are set in the outline stand-ins.
  void shx_text(const plot::TextRun& run, const fonts::ShxFont& font, std::string_view layer) {
    const fonts::ShxLine line = set_shx(run, font);
    const Matrix& m = run.transform;
    // The text matrix, split into a shape transform drawn into the glyphs
    // (its x axis stays the x axis) and an even turn and scale.
    const double len = std::hypot(m.a, m.b);
    const double k = std::sqrt(std::abs(m.a * m.d - m.b * m.c));
    if (!(len > 0) || !(k > 0) || !std::isfinite(len) || !std::isfinite(k) || !(run.height > 0)) return;
    const double cs = m.a / len, sn = m.b / len;
    const Matrix shape_m{len / k, 0, (m.c * cs + m.d * sn) / k, (-m.c * sn + m.d * cs) / k, 0, 0};
    const double pen_points = std::isfinite(run.pen_width) && run.pen_width > 0 ? run.pen_width : 0;

    flush();
    enter_layer(layer);
    // Viewers paint a cached glyph in the fill colour and a drawn one in the
    // stroke colour: both are the text's.
    set_fill(run.color);
    set_stroke_color(run.color);
    bool begun_text = false, in_string = false;
    std::size_t current = static_cast<std::size_t>(-1);  // no font chosen yet
    double next_x = 0, next_y = 0;        // where the string's next glyph would go
    for (const fonts::ShxPiece& piece : line.pieces) {
      if (!piece.strokes || !piece.glyph || !piece.font || !(piece.scale > 0)) continue;
      const double height = piece.scale * piece.font->above();  // text units per 1000 glyph units
      const double pen = three_digits(pen_points * 1000 / (height * k));
      const Type3Key key{piece.font,
                         {std::llround(shape_m.a * 1e6), std::llround(shape_m.c * 1e6), std::llround(shape_m.d * 1e6)},
                         std::llround(pen * 1000)};
      std::size_t font_at = 0;
      const int code = type3_code(key, shape_m, pen, piece.glyph, run.text.substr(piece.start, piece.length), font_at);
      const bool follows = in_string && font_at == current && std::abs(piece.x - next_x) <= 1e-9 * (1 + std::abs(next_x)) &&
                           std::abs(piece.y - next_y) <= 1e-9 * (1 + std::abs(next_y));
      if (!follows) {
        if (in_string) content += "> Tj\n";
        if (!begun_text) content += "BT\n";
        begun_text = true;
        if (font_at != current) {
          content += "/T" + std::to_string(type3[font_at].index) + " 1 Tf\n";
          current = font_at;
        }
        const double hk = height * k;
        put_matrix(content, Matrix{hk * cs, hk * sn, -hk * sn, hk * cs, m.a * piece.x + m.c * piece.y + m.e,
                                   m.b * piece.x + m.d * piece.y + m.f});
        content += " Tm <";
        in_string = true;
      }
      put_hex_byte(content, static_cast<unsigned>(code));
      // A Type 3 glyph advances along the baseline only.
      next_x = piece.x + piece.glyph->end.x * piece.scale;
      next_y = piece.glyph->end.y == 0 && !run.vertical ? piece.y : std::nan("");
    }
    if (in_string) content += "> Tj\n";
    if (begun_text) content += "ET\n";
    for (const fonts::ShxPiece& piece : line.pieces) {
      if (piece.strokes && piece.glyph) continue;
      plot::TextRun part = run;
      part.text = run.text.substr(piece.start, piece.length);
      part.underline = part.overline = part.strike = false;
      // Vertical text: each character in its own cell, from the cell's top.
      const double dy = run.vertical ? -run.height : 0;
      part.transform = compose(Matrix{1, 0, 0, 1, piece.x, piece.y + dy}, run.transform);
      outline_text(part, layer);
    }
    if (!run.vertical) decorate(run, line.advance, layer);
  }

  // A glyph's advance in its Type 3 font (glyph units along the baseline).
  static double type3_advance(const Type3Font& f, const fonts::ShxGlyph& g, double unit) {
    return g.end.x * unit * f.shape.a;
  }

  // A Type 3 font's glyph procedure: the strokes in glyph units, with the
  // font's pen and round caps and joins as plotters draw them.
  static std::string glyph_procedure(const Type3Font& f, const fonts::ShxGlyph& g, double unit, double bbox[4]) {
    std::string body;
    put_number(body, f.pen);
    body += " w 1 J 1 j\n";
    bbox[0] = bbox[1] = 1e300;
    bbox[2] = bbox[3] = -1e300;
    bool any = false;
    for (const auto& stroke : g.strokes) {
      for (std::size_t i = 0; i < stroke.size(); ++i) {
        const double u = stroke[i].x * unit, v = stroke[i].y * unit;
        const plot::Point q{f.shape.a * u + f.shape.c * v, f.shape.b * u + f.shape.d * v};
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) continue;
        put_point(body, q);
        body += i == 0 ? " m\n" : " l\n";
        bbox[0] = std::min(bbox[0], q.x);
        bbox[1] = std::min(bbox[1], q.y);
        bbox[2] = std::max(bbox[2], q.x);
        bbox[3] = std::max(bbox[3], q.y);
        any = true;
      }
    }
    if (any) {
      body += "S\n";
      const double half = f.pen / 2 + 1;
      bbox[0] -= half;
      bbox[1] -= half;
      bbox[2] += half;
      bbox[3] += half;
    } else {
      bbox[0] = bbox[1] = bbox[2] = bbox[3] = 0;
    }
    std::string proc;
    put_number(proc, type3_advance(f, g, unit));
    proc += " 0";
    for (int i = 0; i < 4; ++i) {
      proc += ' ';
      put_number(proc, bbox[i], 0);
    }
    proc += " d1\n";
    return proc + body;
  }

  void write_type3(ObjectWriter& w, int id, const Type3Font& f) {
    const double unit = 1000.0 / f.font->above();
    std::vector<int> procs;
    for (std::size_t i = 0; i < f.glyphs.size(); ++i) procs.push_back(w.reserve());
    const int cmap = w.reserve();
    double font_box[4] = {0, 0, 0, 0};
    std::string char_procs = "<< ", differences = "[0", widths = "[";
    std::vector<std::pair<std::string, std::string>> entries;
    for (std::size_t i = 0; i < f.glyphs.size(); ++i) {
      const Type3Glyph& g = f.glyphs[i];
      double box[4];
      w.stream(procs[i], "", glyph_procedure(f, *g.glyph, unit, box), true);
      if (box[2] > box[0] || box[3] > box[1]) {
        font_box[0] = std::min(font_box[0], box[0]);
        font_box[1] = std::min(font_box[1], box[1]);
        font_box[2] = std::max(font_box[2], box[2]);
        font_box[3] = std::max(font_box[3], box[3]);
      }
      const std::string name = "g" + std::to_string(i);
      char_procs += "/" + name + " " + std::to_string(procs[i]) + " 0 R ";
      differences += " /" + name;
      if (i) widths += ' ';
      put_number(widths, type3_advance(f, *g.glyph, unit));
      if (!g.text.empty()) {
        std::string code;
        put_hex_byte(code, static_cast<unsigned>(i));
        entries.emplace_back(std::move(code), utf16be_hex(g.text));
      }
    }
    char_procs += ">>";
    differences += "]";
    widths += "]";
    std::string d = "<< /Type /Font /Subtype /Type3 /FontBBox [";
    for (int i = 0; i < 4; ++i) {
      if (i) d += ' ';
      put_number(d, font_box[i], 0);
    }
    d += "] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs " + char_procs +
         " /Encoding << /Type /Encoding /Differences " + differences + " >> /FirstChar 0 /LastChar " +
         std::to_string(f.glyphs.size() - 1) + " /Widths " + widths + " /Resources << >> /ToUnicode " +
         std::to_string(cmap) + " 0 R >>";
    w.object(id, d);
    w.stream(cmap, "", tounicode_cmap(std::move(entries), "<00> <FF>"), true);
  }

  // Underline, overline and strike-through as lines in the text's colour,
  // at heights relative to the capital height as CAD programs draw them.
  void decorate(const plot::TextRun& run, double advance, std::string_view layer) {
    if (!(run.underline || run.overline || run.strike) || !(advance > 0)) return;
    const Matrix& t = run.transform;
    const double scale = std::sqrt(std::abs(t.a * t.d - t.b * t.c));
    const Pen pen{.color = run.color, .width = run.height * 0.06 * scale, .cap = LineCap::Butt};
    const auto at = [&](double u, double v) { return plot::Point{t.a * u + t.c * v + t.e, t.b * u + t.d * v + t.f}; };
    const auto line = [&](double v) {
      Path p;
      p.push_back({.op = PathCommand::Op::Move, .p = {at(0, v)}});
      p.push_back({.op = PathCommand::Op::Line, .p = {at(advance, v)}});
      stroke(p, pen, layer);
    };
    if (run.underline) line(-0.2 * run.height);
    if (run.overline) line(1.2 * run.height);
    if (run.strike) line(0.5 * run.height);
  }

  static double width_1000(const fonts::Font& f, std::uint32_t gid) {
    return std::round(f.advance(gid) * 1000.0 / f.units_per_em() * 1000) / 1000;
  }

  void image(const plot::Image& img, const Matrix& placement, std::string_view layer) {
    if (!drawing() || !finite_matrix(placement)) return;
    ImageObject obj;
    std::optional<JpegInfo> jpeg;
    if (img.encoded_format == "jpeg") jpeg = read_jpeg_info(img.encoded);
    if (jpeg && (jpeg->components == 1 || jpeg->components == 3)) {
      obj.dict = "/Type /XObject /Subtype /Image /Width " + std::to_string(jpeg->width) + " /Height " +
                 std::to_string(jpeg->height) + " /ColorSpace " +
                 (jpeg->components == 1 ? "/DeviceGray" : "/DeviceRGB") + " /BitsPerComponent 8 /Filter /DCTDecode";
      obj.data.assign(img.encoded.begin(), img.encoded.end());
    } else {
      if (img.width <= 0 || img.height <= 0 ||
          img.rgb.size() != static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * 3) {
        return;
      }
      obj.dict = "/Type /XObject /Subtype /Image /Width " + std::to_string(img.width) + " /Height " +
                 std::to_string(img.height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8";
      obj.data.assign(img.rgb.begin(), img.rgb.end());
      obj.compress = true;
    }
    flush();
    enter_layer(layer);
    images.push_back(std::move(obj));
    content += "q ";
    put_matrix(content, placement);
    content += " cm /Im";
    content += std::to_string(images.size());
    content += " Do Q\n";
  }

  void push_clip(const Path& path) {
    if (!drawing()) return;
    if (saved.size() >= kMaxClipDepth || !drawable(path)) {
      clips.push_back(false);
      return;
    }
    clips.push_back(true);
    flush();
    // Marked content and q/Q nest inside each other, never across.
    close_layer();
    content += "q\n";
    saved.push_back(gs);
    put_path(content, path);
    content += "W n\n";
  }

  void pop_clip() {
    if (!open || clips.empty()) return;
    const bool opened = clips.back();
    clips.pop_back();
    if (!opened || saved.empty()) return;
    flush();
    close_layer();
    content += "Q\n";
    gs = saved.back();
    saved.pop_back();
  }

  void end() {
    if (!open) return;
    flush();
    close_layer();
    while (!saved.empty()) {
      content += "Q\n";
      saved.pop_back();
    }
    clips.clear();
    open = false;
    finished_bytes += content.size();
    pages.push_back({std::move(page), std::move(content)});
    content.clear();
  }

  static std::string tounicode(const FontUse& use, const fonts::Font::Subset& sub) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [gid, text] : use.text) {
      if (text.empty()) continue;
      std::string code;
      put_cid(code, sub.cid.at(gid));
      entries.emplace_back(std::move(code), utf16be_hex(text));
    }
    return tounicode_cmap(std::move(entries), "<0000> <FFFF>");
  }

  static std::string widths(const fonts::Font& f, const FontUse& use, const fonts::Font::Subset& sub) {
    std::map<std::uint32_t, double> by_cid;
    for (const auto& [gid, text] : use.text) by_cid[sub.cid.at(gid)] = width_1000(f, gid);
    std::string w = "[";
    std::optional<std::uint32_t> prev;
    for (const auto& [cid, width] : by_cid) {
      if (!prev || cid != *prev + 1) {
        if (prev) w += "] ";
        w += std::to_string(cid);
        w += " [";
      } else {
        w += ' ';
      }
      put_number(w, width);
      prev = cid;
    }
    if (prev) w += ']';
    w += ']';
    return w;
  }

  // Six capitals naming the subset, different for each font of the file.
  static std::string subset_tag(const fonts::Font& f, const FontUse& use) {
    std::uint32_t h = 2166136261u;
    const auto mix = [&](std::uint32_t v) { h = (h ^ v) * 16777619u; };
    for (char c : f.postscript_name()) mix(static_cast<unsigned char>(c));
    for (const auto& [gid, text] : use.text) mix(gid);
    mix(static_cast<std::uint32_t>(use.index));
    std::string tag;
    for (int i = 0; i < 6; ++i) {
      tag += static_cast<char>('A' + h % 26);
      h /= 26;
    }
    return tag;
  }

  // Makes the font's subset and writes the glyphs' CIDs into the content.
  fonts::Font::Subset make_subset(const fonts::Font& f, const FontUse& use) {
    std::vector<std::uint32_t> gids;
    for (const auto& [gid, text] : use.text) gids.push_back(gid);
    fonts::Font::Subset sub = f.subset(gids);
    if (sub.program.empty()) {
      throw ConversionError(ErrorCode::font, std::string(msg::FONT_NOT_EMBEDDED) + f.postscript_name(), f.file().path);
    }
    std::string hex;
    for (const FontUse::Slot& slot : use.slots) {
      hex.clear();
      put_cid(hex, sub.cid.at(slot.gid));
      pages[slot.page].content.replace(slot.at, 4, hex);
    }
    return sub;
  }

  void write_font(ObjectWriter& w, int type0, const fonts::Font& f, const FontUse& use,
                  const fonts::Font::Subset& sub) {
    const std::string& program = sub.program;
    const int cid = w.reserve(), descriptor = w.reserve(), file = w.reserve(), cmap = w.reserve();
    const std::string base = subset_tag(f, use) + "+" + f.postscript_name();
    const double k = 1000.0 / f.units_per_em();

    std::string t0 = "<< /Type /Font /Subtype /Type0 /BaseFont /" + base +
                     " /Encoding /Identity-H /DescendantFonts [" + std::to_string(cid) + " 0 R] /ToUnicode " +
                     std::to_string(cmap) + " 0 R >>";
    w.object(type0, t0);

    std::string cf = "<< /Type /Font /Subtype /";
    cf += f.is_cff() ? "CIDFontType0" : "CIDFontType2";
    cf += " /BaseFont /" + base +
          " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
          std::to_string(descriptor) + " 0 R /W " + widths(f, use, sub);
    if (!f.is_cff()) cf += " /CIDToGIDMap /Identity";
    cf += " >>";
    w.object(cid, cf);

    std::string d = "<< /Type /FontDescriptor /FontName /" + base + " /Flags 4 /FontBBox [";
    for (int i = 0; i < 4; ++i) {
      if (i) d += ' ';
      put_number(d, f.bbox()[i] * k, 0);
    }
    d += "] /ItalicAngle 0 /Ascent ";
    put_number(d, f.ascender() * k, 0);
    d += " /Descent ";
    put_number(d, f.descender() * k, 0);
    d += " /CapHeight ";
    put_number(d, f.cap_ratio() * 1000, 0);
    d += " /StemV 80 ";
    d += f.is_cff() ? "/FontFile3 " : "/FontFile2 ";
    d += std::to_string(file) + " 0 R >>";
    w.object(descriptor, d);

    if (f.is_cff()) {
      w.stream(file, sub.format == fonts::Font::Subset::Format::BareCff ? "/Subtype /CIDFontType0C" : "/Subtype /OpenType",
               program, true);
    } else {
      w.stream(file, "/Length1 " + std::to_string(program.size()), program, true);
    }
    w.stream(cmap, "", tounicode(use, sub), true);
  }

  std::string finish() {
    if (!fonts.missing().empty()) {
      std::string detail;
      for (const auto& m : fonts.missing()) {
        if (!detail.empty()) detail += ", ";
        detail += m;
      }
      throw ConversionError(ErrorCode::font, std::string(msg::FONT_NOT_FOUND) + detail);
    }
    end();
    if (pages.empty()) begin(plot::PageSetup{}), end();
    std::vector<fonts::Font::Subset> subsets;
    for (const fonts::Font* f : font_order) subsets.push_back(make_subset(*f, font_use.at(f)));
    ObjectWriter w;
    const int catalog = w.reserve(), pages_id = w.reserve(), resources = w.reserve(), info = w.reserve();
    std::vector<int> page_ids, content_ids;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      page_ids.push_back(w.reserve());
      content_ids.push_back(w.reserve());
    }
    // Pages with a title get an outline entry, in page order.
    std::vector<std::size_t> titled;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (!pages[i].setup.title.empty()) titled.push_back(i);
    }
    const int outlines = titled.empty() ? 0 : w.reserve();
    std::vector<int> item_ids;
    for (std::size_t i = 0; i < titled.size(); ++i) item_ids.push_back(w.reserve());

    std::vector<int> ocg_ids;
    for (std::size_t i = 0; i < layers_used.size(); ++i) ocg_ids.push_back(w.reserve());
    std::vector<int> font_ids;
    for (std::size_t i = 0; i < font_order.size(); ++i) font_ids.push_back(w.reserve());
    std::vector<int> image_ids;
    for (std::size_t i = 0; i < images.size(); ++i) image_ids.push_back(w.reserve());
    std::vector<int> type3_ids;
    for (std::size_t i = 0; i < type3.size(); ++i) type3_ids.push_back(w.reserve());

    const auto ref = [](int id) { return std::to_string(id) + " 0 R"; };
    std::string cat = "<< /Type /Catalog /Pages " + ref(pages_id);
    if (!layers_used.empty()) {
      // Layers in the drawing's table order (of the first page that names
      // each); any no table named follow in the order they got content.
      std::vector<std::size_t> order;
      std::vector<bool> placed(layers_used.size(), false);
      for (const Page& pg : pages) {
        for (const std::string& name : pg.setup.layers) {
          if (auto it = layer_index.find(name); it != layer_index.end() && !placed[it->second - 1]) {
            placed[it->second - 1] = true;
            order.push_back(it->second - 1);
          }
        }
      }
      for (std::size_t i = 0; i < layers_used.size(); ++i) {
        if (!placed[i]) order.push_back(i);
      }
      std::string refs;
      for (std::size_t i : order) refs += ref(ocg_ids[i]) + " ";
      cat += " /OCProperties << /OCGs [" + refs + "] /D << /Order [" + refs + "] /BaseState /ON >> >>";
    }
    if (outlines) cat += " /Outlines " + ref(outlines);
    // A document of several named pages opens on its bookmarks; one page
    // with layers opens on its layers.
    if (outlines && pages.size() > 1)
      cat += " /PageMode /UseOutlines";
    else if (!layers_used.empty())
      cat += " /PageMode /UseOC";
    cat += " >>";
    w.object(catalog, cat);
    std::string kids;
    for (int id : page_ids) kids += ref(id) + " ";
    w.object(pages_id, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");

    // One resource dictionary serves every page.
    std::string res = "<< ";
    if (!font_order.empty() || !type3.empty()) {
      res += "/Font << ";
      for (std::size_t i = 0; i < font_order.size(); ++i) res += name_number("/F", i + 1) + " " + ref(font_ids[i]) + " ";
      for (std::size_t i = 0; i < type3.size(); ++i) res += name_number("/T", i + 1) + " " + ref(type3_ids[i]) + " ";
      res += ">> ";
    }
    if (!images.empty()) {
      res += "/XObject << ";
      for (std::size_t i = 0; i < images.size(); ++i) res += name_number("/Im", i + 1) + " " + ref(image_ids[i]) + " ";
      res += ">> ";
    }
    if (!layers_used.empty()) {
      res += "/Properties << ";
      for (std::size_t i = 0; i < layers_used.size(); ++i) res += name_number("/oc", i + 1) + " " + ref(ocg_ids[i]) + " ";
      res += ">> ";
    }
    res += ">>";
    w.object(resources, res);
    for (std::size_t i = 0; i < pages.size(); ++i) {
      std::string media = "[0 0 ";
      put_number(media, pages[i].setup.width);
      media += ' ';
      put_number(media, pages[i].setup.height);
      media += ']';
      w.object(page_ids[i], "<< /Type /Page /Parent " + ref(pages_id) + " /MediaBox " + media + " /Resources " +
                                ref(resources) + " /Contents " + ref(content_ids[i]) + " >>");
      w.stream(content_ids[i], "", pages[i].content, true);
      std::string().swap(pages[i].content);
    }
    if (outlines) {
      w.object(outlines, "<< /Type /Outlines /First " + ref(item_ids.front()) + " /Last " + ref(item_ids.back()) +
                             " /Count " + std::to_string(item_ids.size()) + " >>");
      for (std::size_t k = 0; k < titled.size(); ++k) {
        std::string item = "<< /Title " + text_string(pages[titled[k]].setup.title) + " /Parent " + ref(outlines);
        if (k > 0) item += " /Prev " + ref(item_ids[k - 1]);
        if (k + 1 < titled.size()) item += " /Next " + ref(item_ids[k + 1]);
        item += " /Dest [" + ref(page_ids[titled[k]]) + " /Fit] >>";
        w.object(item_ids[k], item);
      }
    }
    w.object(info, document_title.empty() ? "<< /Producer (Velloran) >>"
                                          : "<< /Producer (Velloran) /Title " + text_string(document_title) + " >>");
    for (std::size_t i = 0; i < layers_used.size(); ++i) {
      w.object(ocg_ids[i], "<< /Type /OCG /Name " + text_string(layers_used[i]) + " >>");
    }
    for (std::size_t i = 0; i < font_order.size(); ++i) {
      write_font(w, font_ids[i], *font_order[i], font_use.at(font_order[i]), subsets[i]);
    }
    for (std::size_t i = 0; i < images.size(); ++i) {
      w.stream(image_ids[i], images[i].dict, images[i].data, images[i].compress);
    }
    for (std::size_t i = 0; i < type3.size(); ++i) write_type3(w, type3_ids[i], type3[i]);
    return w.finish(catalog, info);
  }
};

PdfDevice::PdfDevice() : PdfDevice(fonts::find_system_font) {}
PdfDevice::PdfDevice(fonts::FontLookup lookup) : impl_(std::make_unique<Impl>(std::move(lookup))) {}
PdfDevice::~PdfDevice() = default;
void PdfDevice::begin_page(const plot::PageSetup& page) { impl_->begin(page); }
void PdfDevice::stroke(const plot::Path& path, const plot::Pen& pen, std::string_view layer) {
  impl_->stroke(path, pen, layer);
  impl_->account();
}
void PdfDevice::fill(const plot::Path& path, const plot::Rgb& color, plot::FillRule rule, std::string_view layer) {
  impl_->fill(path, color, rule, layer);
  impl_->account();
}
void PdfDevice::text(const plot::TextRun& run, std::string_view layer) {
  impl_->text(run, layer);
  impl_->account();
}
void PdfDevice::image(const plot::Image& image, const plot::Matrix& placement, std::string_view layer) {
  impl_->image(image, placement, layer);
  impl_->account();
}
void PdfDevice::push_clip(const plot::Path& path) { impl_->push_clip(path); }
void PdfDevice::pop_clip() { impl_->pop_clip(); }
void PdfDevice::end_page() { impl_->end(); }
double PdfDevice::text_advance(const plot::TextRun& run) {
  if (!std::isfinite(run.height)) return 0;
  budget::check();
  const BudgetCharge working(run.text.size() * kShapingBytesPerTextByte);
  if (const fonts::ShxFont* font = impl_->shx_font(run)) return impl_->set_shx(run, *font).advance;
  return impl_->shape(run).advance;
}
void PdfDevice::set_font_folders(const std::vector<std::string>& folders) { impl_->shx.set_folders(folders); }
void PdfDevice::set_report(Report* report) { impl_->report = report; }
void PdfDevice::set_document_title(std::string title) { impl_->document_title = std::move(title); }
std::string PdfDevice::finish() { return impl_->finish(); }

}  // namespace velloran::engine::pdf
