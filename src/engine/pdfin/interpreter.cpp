#include "engine/pdfin/interpreter.h"

#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "engine/pdfin/fonts.h"
#include "engine/pdfin/images.h"

namespace velloran::engine::pdfin {

namespace {

struct StopInterpreting {};

std::string name_of(QPDFObjectHandle h) {
  if (!h.isName()) return {};
  std::string n = h.getName();
  return n.empty() ? n : n.substr(1);
}

struct GState {
  Matrix ctm;
  Box clip;
  ColorSpace fill_cs, stroke_cs;
  std::uint32_t fill_rgb = 0, stroke_rgb = 0;
  double line_width = 1;
  std::vector<double> dash;
  std::shared_ptr<Font> font;
  double font_size = 0, tc = 0, tw = 0, th = 1, tl = 0, rise = 0;
  int tr = 0;
};

class Interpreter {
 public:
  Interpreter(QPDF& pdf, Builder& builder, const InterpreterLimits& limits)
      : pdf_(pdf), builder_(builder), limits_(limits) {}

  void run(QPDFObjectHandle contents, QPDFObjectHandle resources, int depth) {
    Frame saved = std::move(frame_);
    frame_ = Frame{};
    frame_.resources = resources;
    frame_.depth = depth;
    const std::size_t gs_depth = stack_.size();
    const std::size_t mc_depth = marked_.size();
    struct Callbacks : QPDFObjectHandle::ParserCallbacks {
      Interpreter* self;
      void handleObject(QPDFObjectHandle obj) override { self->handle(obj); }
      void handleEOF() override {}
    } callbacks;
    callbacks.self = this;
    try {
      if (contents.isStream() && depth > 0) {
        contents.parseAsContents(&callbacks);
      } else {
        QPDFObjectHandle::parseContentStream(contents, &callbacks);
      }
    } catch (const StopInterpreting&) {
      restore(gs_depth, mc_depth);
      frame_ = std::move(saved);
      throw;
    } catch (const std::exception&) {
      // A damaged stream ends here; what came before it stays.
    }
    restore(gs_depth, mc_depth);
    frame_ = std::move(saved);
  }

  GState gs;
  std::vector<GState> stack_;

 private:
  struct Frame {
    QPDFObjectHandle resources;
    int depth = 0;
    std::vector<QPDFObjectHandle> operands;
    std::vector<SubPath> path;
    Vec2 current;
    bool has_current = false;
    int pending_clip = 0;
    Matrix tm, tlm;
    std::vector<QPDFObjectHandle> inline_dict;
    std::string inline_data;
  };

  void restore(std::size_t gs_depth, std::size_t mc_depth) {
    while (stack_.size() > gs_depth) {
      gs = stack_.back();
      stack_.pop_back();
    }
    while (marked_.size() > mc_depth) marked_.pop_back();
  }

  void handle(QPDFObjectHandle obj) {
    if (obj.isOperator()) {
      if (++operators_ > limits_.max_operators) throw StopInterpreting{};
      const std::string op = obj.getOperatorValue();
      try {
        dispatch(op);
      } catch (const StopInterpreting&) {
        throw;
      } catch (const std::exception&) {
        // One bad operator (wrong operand types) is skipped.
      }
      frame_.operands.clear();
    } else if (obj.isInlineImage()) {
      frame_.inline_data = obj.getInlineImageValue();
    } else if (frame_.operands.size() < 4096) {
      frame_.operands.push_back(obj);
    }
  }

  double num(std::size_t i) {
    auto& ops = frame_.operands;
    if (i >= ops.size() || !ops[i].isNumber()) throw std::runtime_error("operand");
    const double v = ops[i].getNumericValue();
    if (!std::isfinite(v)) throw std::runtime_error("operand");
    return v;
  }
  bool need(std::size_t n) const { return frame_.operands.size() >= n; }
  // Operands counted from the end (the last ones belong to the operator).
  double arg(std::size_t n, std::size_t i) { return num(frame_.operands.size() - n + i); }

  Vec2 user(double x, double y) const { return gs.ctm.apply({x, y}); }

  std::string oc_layer() const {
    for (auto it = marked_.rbegin(); it != marked_.rend(); ++it) {
      if (!it->empty()) return *it;
    }
    return {};
  }
  ObjectKind kind(ObjectKind k) const { return type3_depth_ > 0 ? ObjectKind::Text : k; }
  double scale() const { return std::sqrt(std::abs(gs.ctm.det())); }

  SubPath& current_subpath() {
    auto& path = frame_.path;
    if (path.empty() || (path.back().closed && !path.back().segments.empty())) {
      SubPath sp;
      sp.start = frame_.has_current ? frame_.current : Vec2{};
      path.push_back(sp);
    }
    return path.back();
  }

  void dispatch(const std::string& op) {
    Frame& f = frame_;
    if (op == "q") {
      if (stack_.size() < 4096) stack_.push_back(gs);
    } else if (op == "Q") {
      if (!stack_.empty() && stack_.size() > base_stack_) {
        gs = stack_.back();
        stack_.pop_back();
      }
    } else if (op == "cm" && need(6)) {
      const Matrix m{arg(6, 0), arg(6, 1), arg(6, 2), arg(6, 3), arg(6, 4), arg(6, 5)};
      gs.ctm = m.then(gs.ctm);
    } else if (op == "m" && need(2)) {
      SubPath sp;
      sp.start = user(arg(2, 0), arg(2, 1));
      if (!f.path.empty() && f.path.back().segments.empty()) f.path.pop_back();
      if (f.path.size() < 100000) f.path.push_back(sp);
      f.current = sp.start;
      f.has_current = true;
    } else if (op == "l" && need(2)) {
      if (!f.has_current) return;
      const Vec2 p = user(arg(2, 0), arg(2, 1));
      auto& sp = current_subpath();
      if (sp.segments.size() < 1000000) sp.segments.push_back(Segment{false, {}, {}, p});
      f.current = p;
    } else if ((op == "c" && need(6)) || ((op == "v" || op == "y") && need(4))) {
      if (!f.has_current) return;
      Segment s;
      s.curve = true;
      if (op == "c") {
        s.c1 = user(arg(6, 0), arg(6, 1));
        s.c2 = user(arg(6, 2), arg(6, 3));
        s.end = user(arg(6, 4), arg(6, 5));
      } else if (op == "v") {
        s.c1 = f.current;
        s.c2 = user(arg(4, 0), arg(4, 1));
        s.end = user(arg(4, 2), arg(4, 3));
      } else {
        s.c1 = user(arg(4, 0), arg(4, 1));
        s.c2 = user(arg(4, 2), arg(4, 3));
        s.end = s.c2;
      }
      auto& sp = current_subpath();
      if (sp.segments.size() < 1000000) sp.segments.push_back(s);
      f.current = s.end;
    } else if (op == "h") {
      close_path();
    } else if (op == "re" && need(4)) {
      const double x = arg(4, 0), y = arg(4, 1), w = arg(4, 2), h = arg(4, 3);
      SubPath sp;
      sp.start = user(x, y);
      sp.segments.push_back(Segment{false, {}, {}, user(x + w, y)});
      sp.segments.push_back(Segment{false, {}, {}, user(x + w, y + h)});
      sp.segments.push_back(Segment{false, {}, {}, user(x, y + h)});
      sp.closed = true;
      if (!f.path.empty() && f.path.back().segments.empty()) f.path.pop_back();
      if (f.path.size() < 100000) f.path.push_back(sp);
      f.current = sp.start;
      f.has_current = true;
    } else if (op == "S") {
      paint(true, false, false);
    } else if (op == "s") {
      close_path();
      paint(true, false, false);
    } else if (op == "f" || op == "F") {
      paint(false, true, false);
    } else if (op == "f*") {
      paint(false, true, true);
    } else if (op == "B") {
      paint(true, true, false);
    } else if (op == "B*") {
      paint(true, true, true);
    } else if (op == "b") {
      close_path();
      paint(true, true, false);
    } else if (op == "b*") {
      close_path();
      paint(true, true, true);
    } else if (op == "n") {
      paint(false, false, false);
    } else if (op == "W" || op == "W*") {
      f.pending_clip = 1;
    } else if (op == "J" || op == "j" || op == "M" || op == "ri" || op == "i") {
      // Caps, joins, mitre limits and rendering hints have no place in the
      // drawing's entities (CAD programs draw them from the lineweight).
    } else if (op == "w" && need(1)) {
      gs.line_width = std::abs(arg(1, 0));
    } else if (op == "d" && need(2)) {
      // The phase is not kept: a CAD linetype always starts at its first element.
      auto arr = f.operands[f.operands.size() - 2];
      gs.dash.clear();
      if (arr.isArray()) {
        for (int i = 0; i < arr.getArrayNItems() && i < 32; ++i) {
          auto item = arr.getArrayItem(i);
          if (item.isNumber()) gs.dash.push_back(std::abs(item.getNumericValue()));
        }
      }
    } else if (op == "g" && need(1)) {
      gs.fill_cs = parse_color_space(QPDFObjectHandle::newName("/DeviceGray"), {});
      gs.fill_rgb = color_from_operands(gs.fill_cs);
    } else if (op == "G" && need(1)) {
      gs.stroke_cs = parse_color_space(QPDFObjectHandle::newName("/DeviceGray"), {});
      gs.stroke_rgb = color_from_operands(gs.stroke_cs);
    } else if (op == "rg" && need(3)) {
      gs.fill_cs = parse_color_space(QPDFObjectHandle::newName("/DeviceRGB"), {});
      gs.fill_rgb = color_from_operands(gs.fill_cs);
    } else if (op == "RG" && need(3)) {
      gs.stroke_cs = parse_color_space(QPDFObjectHandle::newName("/DeviceRGB"), {});
      gs.stroke_rgb = color_from_operands(gs.stroke_cs);
    } else if (op == "k" && need(4)) {
      gs.fill_cs = parse_color_space(QPDFObjectHandle::newName("/DeviceCMYK"), {});
      gs.fill_rgb = color_from_operands(gs.fill_cs);
    } else if (op == "K" && need(4)) {
      gs.stroke_cs = parse_color_space(QPDFObjectHandle::newName("/DeviceCMYK"), {});
      gs.stroke_rgb = color_from_operands(gs.stroke_cs);
    } else if ((op == "cs" || op == "CS") && need(1)) {
      ColorSpace cs = parse_color_space(f.operands.back(), f.resources);
      const std::uint32_t initial = cs.kind == ColorSpace::Kind::Pattern ? 0x808080
                                    : cs.kind == ColorSpace::Kind::CMYK  ? 0x000000
                                                                         : [&] {
                                                                             double zero[4] = {0, 0, 0, 0};
                                                                             if (cs.kind == ColorSpace::Kind::Tint)
                                                                               zero[0] = 1;
                                                                             return to_rgb(cs, zero, 4);
                                                                           }();
      if (op == "cs") {
        gs.fill_cs = cs;
        gs.fill_rgb = initial;
      } else {
        gs.stroke_cs = cs;
        gs.stroke_rgb = initial;
      }
    } else if (op == "sc" || op == "scn") {
      gs.fill_rgb = color_from_operands(gs.fill_cs);
    } else if (op == "SC" || op == "SCN") {
      gs.stroke_rgb = color_from_operands(gs.stroke_cs);
    } else if (op == "gs" && need(1)) {
      ext_gstate(f.operands.back());
    } else if (op == "BMC") {
      marked_.emplace_back();
    } else if (op == "BDC" && need(2)) {
      std::string name;
      if (name_of(f.operands[f.operands.size() - 2]) == "OC") name = oc_name(f.operands.back(), 0);
      marked_.push_back(name);
    } else if (op == "BDC") {
      marked_.emplace_back();
    } else if (op == "EMC") {
      if (marked_.size() > base_marked_) marked_.pop_back();
    } else if (op == "BT") {
      f.tm = f.tlm = Matrix{};
    } else if (op == "ET") {
    } else if (op == "Tf" && need(2)) {
      gs.font_size = arg(1, 0);
      gs.font = font(f.operands[f.operands.size() - 2]);
    } else if (op == "Tc" && need(1)) {
      gs.tc = arg(1, 0);
    } else if (op == "Tw" && need(1)) {
      gs.tw = arg(1, 0);
    } else if (op == "Tz" && need(1)) {
      gs.th = arg(1, 0) / 100.0;
    } else if (op == "TL" && need(1)) {
      gs.tl = arg(1, 0);
    } else if (op == "Ts" && need(1)) {
      gs.rise = arg(1, 0);
    } else if (op == "Tr" && need(1)) {
      gs.tr = static_cast<int>(arg(1, 0));
    } else if (op == "Td" && need(2)) {
      next_line(arg(2, 0), arg(2, 1));
    } else if (op == "TD" && need(2)) {
      gs.tl = -arg(2, 1);
      next_line(arg(2, 0), arg(2, 1));
    } else if (op == "Tm" && need(6)) {
      f.tm = f.tlm = Matrix{arg(6, 0), arg(6, 1), arg(6, 2), arg(6, 3), arg(6, 4), arg(6, 5)};
    } else if (op == "T*") {
      next_line(0, -gs.tl);
    } else if (op == "Tj" && need(1)) {
      show(f.operands.back());
    } else if (op == "'" && need(1)) {
      next_line(0, -gs.tl);
      show(f.operands.back());
    } else if (op == "\"" && need(3)) {
      gs.tw = arg(3, 0);
      gs.tc = arg(3, 1);
      next_line(0, -gs.tl);
      show(f.operands.back());
    } else if (op == "TJ" && need(1)) {
      auto arr = f.operands.back();
      if (!arr.isArray()) return;
      const int n = arr.getArrayNItems();
      for (int i = 0; i < n; ++i) {
        auto item = arr.getArrayItem(i);
        if (item.isString()) {
          show(item);
        } else if (item.isNumber()) {
          const double tx = -item.getNumericValue() / 1000.0 * gs.font_size * gs.th;
          f.tm = Matrix{1, 0, 0, 1, tx, 0}.then(f.tm);
        }
      }
    } else if (op == "Do" && need(1)) {
      do_xobject(f.operands.back());
    } else if (op == "BI") {
      f.inline_dict.clear();
      f.inline_data.clear();
    } else if (op == "ID") {
      f.inline_dict = f.operands;
    } else if (op == "EI") {
      inline_image();
    }
  }

  void close_path() {
    Frame& f = frame_;
    if (!f.path.empty() && !f.path.back().segments.empty()) {
      f.path.back().closed = true;
      f.current = f.path.back().start;
    }
  }

  std::uint32_t color_from_operands(const ColorSpace& cs) {
    auto& ops = frame_.operands;
    if (cs.kind == ColorSpace::Kind::Pattern || (!ops.empty() && ops.back().isName())) {
      if (!ops.empty() && ops.back().isName()) return pattern_color(ops.back());
      return 0x808080;
    }
    double v[32];
    int n = 0;
    for (std::size_t i = 0; i < ops.size() && n < 32; ++i) {
      if (ops[i].isNumber()) v[n++] = ops[i].getNumericValue();
    }
    // The last `cs.n` numbers belong to the colour.
    const int take = std::min(n, std::max(1, cs.n));
    return to_rgb(cs, v + (n - take), take);
  }

  // A pattern paints as its first colour where one is known, else mid grey.
  std::uint32_t pattern_color(QPDFObjectHandle name) {
    auto patterns = frame_.resources.isDictionary() ? frame_.resources.getKey("/Pattern") : QPDFObjectHandle();
    if (!patterns.isDictionary()) return 0x808080;
    auto pat = patterns.getKey(name.getName());
    if (pat.isStream()) pat = pat.getDict();
    if (!pat.isDictionary()) return 0x808080;
    auto shading = pat.getKey("/Shading");
    if (shading.isStream()) shading = shading.getDict();
    if (!shading.isDictionary()) return 0x808080;
    const ColorSpace cs = parse_color_space(shading.getKey("/ColorSpace"), frame_.resources);
    auto fn = shading.getKey("/Function");
    if (fn.isArray() && fn.getArrayNItems() > 0) fn = fn.getArrayItem(0);
    if (fn.isStream()) fn = fn.getDict();
    if (!fn.isDictionary()) return 0x808080;
    auto c0 = fn.getKey("/C0");
    if (!c0.isArray()) {
      double zero[4] = {0, 0, 0, 0};
      return to_rgb(cs, zero, 4);
    }
    double v[32];
    int n = 0;
    for (int i = 0; i < c0.getArrayNItems() && n < 32; ++i) {
      if (c0.getArrayItem(i).isNumber()) v[n++] = c0.getArrayItem(i).getNumericValue();
    }
    return to_rgb(cs, v, n);
  }

  void ext_gstate(QPDFObjectHandle name) {
    auto table = frame_.resources.isDictionary() ? frame_.resources.getKey("/ExtGState") : QPDFObjectHandle();
    if (!table.isDictionary() || !name.isName()) return;
    auto g = table.getKey(name.getName());
    if (!g.isDictionary()) return;
    if (g.getKey("/LW").isNumber()) gs.line_width = std::abs(g.getKey("/LW").getNumericValue());
    auto d = g.getKey("/D");
    if (d.isArray() && d.getArrayNItems() >= 1 && d.getArrayItem(0).isArray()) {
      gs.dash.clear();
      auto arr = d.getArrayItem(0);
      for (int i = 0; i < arr.getArrayNItems() && i < 32; ++i)
        if (arr.getArrayItem(i).isNumber()) gs.dash.push_back(std::abs(arr.getArrayItem(i).getNumericValue()));
    }
    auto fnt = g.getKey("/Font");
    if (fnt.isArray() && fnt.getArrayNItems() == 2 && fnt.getArrayItem(1).isNumber()) {
      gs.font = load_font(fnt.getArrayItem(0));
      gs.font_size = fnt.getArrayItem(1).getNumericValue();
    }
  }

  std::string oc_name(QPDFObjectHandle ref, int depth) {
    if (depth > 4) return {};
    QPDFObjectHandle dict = ref;
    if (ref.isName()) {
      auto props = frame_.resources.isDictionary() ? frame_.resources.getKey("/Properties") : QPDFObjectHandle();
      if (!props.isDictionary()) return {};
      dict = props.getKey(ref.getName());
    }
    if (!dict.isDictionary()) return {};
    const std::string type = name_of(dict.getKey("/Type"));
    if (type == "OCMD") {
      auto ocgs = dict.getKey("/OCGs");
      if (ocgs.isArray() && ocgs.getArrayNItems() > 0) ocgs = ocgs.getArrayItem(0);
      return oc_name(ocgs, depth + 1);
    }
    auto n = dict.getKey("/Name");
    if (n.isString()) return n.getUTF8Value();
    return {};
  }

  std::shared_ptr<Font> load_font(QPDFObjectHandle dict) {
    if (!dict.isDictionary()) return nullptr;
    if (dict.isIndirect()) {
      const auto key = dict.getObjGen();
      auto it = fonts_.find(key);
      if (it != fonts_.end()) return it->second;
      auto loaded = Font::load(dict);
      fonts_[key] = loaded;
      operators_ += 1000;  // loading a font is work too
      return loaded;
    }
    operators_ += 1000;
    return Font::load(dict);
  }

  std::shared_ptr<Font> font(QPDFObjectHandle name) {
    auto table = frame_.resources.isDictionary() ? frame_.resources.getKey("/Font") : QPDFObjectHandle();
    if (!table.isDictionary() || !name.isName()) return nullptr;
    return load_font(table.getKey(name.getName()));
  }

  void next_line(double tx, double ty) {
    frame_.tlm = Matrix{1, 0, 0, 1, tx, ty}.then(frame_.tlm);
    frame_.tm = frame_.tlm;
  }

  void show(QPDFObjectHandle str) {
    if (!str.isString() || !gs.font) return;
    const std::string bytes = str.getStringValue();
    const Font& font = *gs.font;
    const std::vector<Glyph> glyphs = font.decode(bytes);
    const bool visible = gs.tr != 3 && gs.tr != 7;
    const FontStyle style{font.family, font.font_file, font.bold, font.italic};
    for (const Glyph& g : glyphs) {
      if (++operators_ > limits_.max_operators) throw StopInterpreting{};
      const Matrix size_m{gs.font_size * gs.th, 0, 0, gs.font_size, 0, gs.rise};
      const Matrix trm = size_m.then(frame_.tm).then(gs.ctm);
      double width = g.width;
      if (font.type3) {
        // Glyph-space widths go through the font matrix.
        width = g.width * font.font_matrix[0];
        if (visible) type3_glyph(font, g.code, trm);
      } else if (visible) {
        PlacedGlyph pg;
        pg.text = g.text;
        pg.origin = trm.apply({0, 0});
        const Vec2 x = trm.apply_linear({1, 0});
        pg.x_axis = x;
        pg.y_axis = trm.apply_linear({0, 1});
        const double xlen = std::hypot(x.x, x.y);
        const double tx_units = (width * gs.font_size + gs.tc + (g.bytes == 1 && g.code == 32 ? gs.tw : 0)) * gs.th;
        // The advance in drawing units along the baseline.
        const double per_unit = gs.font_size * gs.th != 0 ? xlen / (gs.font_size * gs.th) : 0;
        pg.advance = tx_units * per_unit;
        pg.font_key = font.base_name;
        pg.cap_height = font.cap_height;
        pg.rgb = (gs.tr == 1 || gs.tr == 5) ? gs.stroke_rgb : gs.fill_rgb;
        pg.oc_layer = oc_layer();
        // Glyphs wholly outside the clip are dropped: the glyph's cell runs
        // along the baseline for its advance, from a quarter em below the
        // baseline to one em above it.
        Box glyph_box;
        const Vec2 dir = xlen > 0 ? Vec2{x.x / xlen, x.y / xlen} : Vec2{1, 0};
        const double adv = std::max(pg.advance, 0.0);
        for (double up : {-0.25, 1.0}) {
          for (double along : {0.0, adv}) {
            glyph_box.add({pg.origin.x + pg.y_axis.x * up + dir.x * along,
                           pg.origin.y + pg.y_axis.y * up + dir.y * along});
          }
        }
        if (glyph_box.intersects(gs.clip) && builder_.entity_count() < 2'000'000) builder_.glyph(pg, style);
      }
      const double tx = (width * gs.font_size + gs.tc + (g.bytes == 1 && g.code == 32 ? gs.tw : 0)) * gs.th;
      frame_.tm = Matrix{1, 0, 0, 1, tx, 0}.then(frame_.tm);
    }
  }

  void type3_glyph(const Font& font, std::uint32_t code, const Matrix& trm) {
    QPDFObjectHandle procs = font.char_procs, font_resources = font.resources;
    if (frame_.depth + 1 > limits_.max_depth || !procs.isDictionary()) return;
    auto name = font.glyph_names.find(code);
    if (name == font.glyph_names.end()) return;
    auto proc = procs.getKey("/" + name->second);
    if (!proc.isStream()) return;
    const Matrix fm{font.font_matrix[0], font.font_matrix[1], font.font_matrix[2],
                    font.font_matrix[3], font.font_matrix[4], font.font_matrix[5]};
    GState saved = gs;
    gs.ctm = fm.then(trm);
    ++type3_depth_;
    const std::size_t saved_base = base_stack_, saved_marked = base_marked_;
    base_stack_ = stack_.size();
    base_marked_ = marked_.size();
    try {
      run(proc, font_resources.isDictionary() ? font_resources : frame_.resources, frame_.depth + 1);
    } catch (...) {
      base_stack_ = saved_base;
      base_marked_ = saved_marked;
      --type3_depth_;
      gs = saved;
      throw;
    }
    base_stack_ = saved_base;
    base_marked_ = saved_marked;
    --type3_depth_;
    gs = saved;
  }

  void paint(bool stroke, bool fill, bool even_odd) {
    Frame& f = frame_;
    std::vector<SubPath> path = std::move(f.path);
    f.path.clear();
    f.has_current = false;
    if (!path.empty() && path.back().segments.empty()) path.pop_back();
    const Box box = path_box(path);
    if (f.pending_clip != 0) {
      f.pending_clip = 0;
      if (!box.empty()) gs.clip = gs.clip.intersect(box);
    }
    if (path.empty() || box.empty() || !box.intersects(gs.clip)) return;
    if (builder_.entity_count() >= 2'000'000) throw StopInterpreting{};
    const std::string layer = oc_layer();
    if (fill) builder_.fill(path, even_odd, gs.fill_rgb, layer, kind(ObjectKind::Fill));
    if (stroke) {
      StrokeStyle style;
      style.rgb = gs.stroke_rgb;
      const double k = scale();
      style.width_mm = gs.line_width * k;
      for (double d : gs.dash) style.dash_mm.push_back(d * k);
      builder_.stroke(path, style, layer, kind(ObjectKind::Geometry));
    }
  }

  void do_xobject(QPDFObjectHandle name) {
    auto table = frame_.resources.isDictionary() ? frame_.resources.getKey("/XObject") : QPDFObjectHandle();
    if (!table.isDictionary() || !name.isName()) return;
    auto xobj = table.getKey(name.getName());
    if (!xobj.isStream()) return;
    auto dict = xobj.getDict();
    const std::string subtype = name_of(dict.getKey("/Subtype"));
    if (subtype == "Image") {
      // An image may name its own optional-content group.
      const bool has_oc = dict.hasKey("/OC");
      if (has_oc) marked_.push_back(oc_name(dict.getKey("/OC"), 0));
      place_image(xobj, frame_.resources);
      if (has_oc) marked_.pop_back();
      return;
    }
    if (subtype != "Form") return;
    const auto key = xobj.getObjGen();
    if (frame_.depth + 1 > limits_.max_depth || active_forms_.count(key) != 0) return;
    GState saved = gs;
    auto m = dict.getKey("/Matrix");
    if (m.isArray() && m.getArrayNItems() == 6) {
      Matrix fm;
      double v[6];
      bool ok = true;
      for (int i = 0; i < 6; ++i) {
        auto item = m.getArrayItem(i);
        if (!item.isNumber()) ok = false;
        else v[i] = item.getNumericValue();
      }
      if (ok) gs.ctm = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]}.then(gs.ctm);
    }
    auto bbox = dict.getKey("/BBox");
    if (bbox.isArray() && bbox.getArrayNItems() == 4) {
      double v[4];
      bool ok = true;
      for (int i = 0; i < 4; ++i) {
        auto item = bbox.getArrayItem(i);
        if (!item.isNumber()) ok = false;
        else v[i] = item.getNumericValue();
      }
      if (ok) {
        Box b;
        b.add(user(v[0], v[1]));
        b.add(user(v[2], v[1]));
        b.add(user(v[2], v[3]));
        b.add(user(v[0], v[3]));
        gs.clip = gs.clip.intersect(b);
      }
    }
    std::string oc;
    if (dict.hasKey("/OC")) oc = oc_name(dict.getKey("/OC"), 0);
    marked_.push_back(oc);
    const std::size_t marked_size = marked_.size();
    auto resources = dict.getKey("/Resources");
    active_forms_.insert(key);
    const std::size_t saved_base = base_stack_, saved_marked = base_marked_;
    base_stack_ = stack_.size();
    base_marked_ = marked_.size();
    auto finish = [&] {
      active_forms_.erase(key);
      base_stack_ = saved_base;
      base_marked_ = saved_marked;
      while (marked_.size() >= marked_size && !marked_.empty()) marked_.pop_back();
      gs = saved;
    };
    try {
      run(xobj, resources.isDictionary() ? resources : frame_.resources, frame_.depth + 1);
    } catch (...) {
      finish();
      throw;
    }
    finish();
  }

  void place_image(QPDFObjectHandle stream, QPDFObjectHandle resources) {
    Box b;
    b.add(user(0, 0));
    b.add(user(1, 0));
    b.add(user(1, 1));
    b.add(user(0, 1));
    if (!b.intersects(gs.clip) || images_ >= 1000) return;
    auto decoded = decode_image(stream, resources, gs.fill_rgb);
    if (!decoded) return;
    ++images_;
    builder_.image(std::move(*decoded), gs.ctm, oc_layer());
  }

  void inline_image() {
    Frame& f = frame_;
    if (f.inline_data.empty()) return;
    static const std::map<std::string, std::string> kAbbrev = {
        {"/W", "/Width"},        {"/H", "/Height"},     {"/BPC", "/BitsPerComponent"}, {"/CS", "/ColorSpace"},
        {"/F", "/Filter"},       {"/DP", "/DecodeParms"}, {"/IM", "/ImageMask"},       {"/D", "/Decode"},
        {"/I", "/Interpolate"}};
    static const std::map<std::string, std::string> kFilters = {
        {"/AHx", "/ASCIIHexDecode"}, {"/A85", "/ASCII85Decode"}, {"/LZW", "/LZWDecode"}, {"/Fl", "/FlateDecode"},
        {"/RL", "/RunLengthDecode"}, {"/CCF", "/CCITTFaxDecode"}, {"/DCT", "/DCTDecode"}};
    auto expand_filter = [&](QPDFObjectHandle v) {
      if (v.isName()) {
        auto it = kFilters.find(v.getName());
        return it == kFilters.end() ? v : QPDFObjectHandle::newName(it->second);
      }
      if (v.isArray()) {
        auto arr = QPDFObjectHandle::newArray();
        for (int i = 0; i < v.getArrayNItems(); ++i) {
          auto item = v.getArrayItem(i);
          auto it = item.isName() ? kFilters.find(item.getName()) : kFilters.end();
          arr.appendItem(it == kFilters.end() ? item : QPDFObjectHandle::newName(it->second));
        }
        return arr;
      }
      return v;
    };
    auto dict = QPDFObjectHandle::newDictionary();
    for (std::size_t i = 0; i + 1 < f.inline_dict.size(); i += 2) {
      auto k = f.inline_dict[i];
      if (!k.isName()) continue;
      std::string key = k.getName();
      if (auto it = kAbbrev.find(key); it != kAbbrev.end()) key = it->second;
      auto value = f.inline_dict[i + 1];
      if (key == "/Filter") value = expand_filter(value);
      if (key == "/ColorSpace" && value.isName()) {
        const std::string n = value.getName();
        if (n == "/G") value = QPDFObjectHandle::newName("/DeviceGray");
        else if (n == "/RGB") value = QPDFObjectHandle::newName("/DeviceRGB");
        else if (n == "/CMYK") value = QPDFObjectHandle::newName("/DeviceCMYK");
      }
      dict.replaceKey(key, value);
    }
    // Inline data as qpdf hands it over ends with the white space before EI.
    std::string data = f.inline_data;
    auto stream = QPDFObjectHandle::newStream(&pdf_, data);
    for (const auto& key : dict.getKeys()) stream.getDict().replaceKey(key, dict.getKey(key));
    place_image(stream, f.resources);
    f.inline_data.clear();
    f.inline_dict.clear();
  }

  QPDF& pdf_;
  Builder& builder_;
  InterpreterLimits limits_;
  Frame frame_;
  std::vector<std::string> marked_;
  std::size_t base_stack_ = 0, base_marked_ = 0;
  std::set<QPDFObjGen> active_forms_;
  std::map<QPDFObjGen, std::shared_ptr<Font>> fonts_;
  long operators_ = 0;
  int images_ = 0;
  int type3_depth_ = 0;
};

}  // namespace

void interpret_page(QPDF& pdf, QPDFObjectHandle page, QPDFObjectHandle resources, const Matrix& page_to_drawing,
                    const Box& clip, Builder& builder, const InterpreterLimits& limits) {
  Interpreter in(pdf, builder, limits);
  in.gs.ctm = page_to_drawing;
  in.gs.clip = clip;
  try {
    in.run(page.getKey("/Contents"), resources, 0);
  } catch (const StopInterpreting&) {
    // The page's work is bounded; what was read so far stays.
  }
}

}  // namespace velloran::engine::pdfin
