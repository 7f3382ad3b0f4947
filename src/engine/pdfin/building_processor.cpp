/*
 * Turns the operators of a PDF content stream into drawing entities, tracking graphics and text
 * state and handing each painted path, glyph and image to the Builder in drawing units. The
 * interpreter calls the op_ methods in stream order. Path operators collect subpaths in the
 * current Frame until paint() fills, strokes or clips them against the shared ClipRegion. Forms
 * and Type 3 glyph procedures run through run_nested with a fresh Frame, while base_stack_ and
 * base_marked_ act as floors that keep Q and EMC from reaching the caller's entries. attach() must
 * come before any operator that runs nested content, loads a font or shows text, since those
 * dereference interpreter_.
 */
#include "engine/pdfin/building_processor.h"

#include <cmath>

#include "engine/pdfin/interpreter.h"
#include "engine/pdfin/report_kinds.h"

namespace velloran::engine::pdfin {

namespace {


// Prepends the slash a PDF name carries, so "DeviceGray" becomes the name /DeviceGray.
QPDFObjectHandle pdf_name(std::string_view name) { return QPDFObjectHandle::newName("/" + std::string(name)); }

// Entities of one page: past them the page ends, and the report says so.
constexpr std::size_t kMaxEntities = 2'000'000;

}  // namespace

// Seeds the graphics state with the page transform and a clip covering the visible page; every
// other field keeps its default until the stream sets it.
BuildingProcessor::BuildingProcessor(QPDF& pdf, Builder& builder, QPDFObjectHandle resources, const Matrix& ctm,
                                     const Box& clip)
    : pdf_(pdf), builder_(builder) {
  gs_.ctm = ctm;
  gs_.clip = std::make_shared<ClipRegion>(clip, builder.plane());
  frame_.resources = resources;
}

// Before attach() there is no interpreter, so this yields null.
Report* BuildingProcessor::report() const { return interpreter_ ? interpreter_->report() : nullptr; }

// The nested stream gets an empty path and its own resources, one level deeper than its caller,
// which form() and type3_glyph() check against the interpreter's depth limit.
void BuildingProcessor::run_nested(QPDFObjectHandle contents, QPDFObjectHandle resources) {
  Frame saved = std::move(frame_);
  frame_ = Frame{};
  frame_.resources = resources;
  frame_.depth = saved.depth + 1;
  // Saved states and sections the nested stream pushes above these sizes are unwound afterwards,
  // even if it never closes them. For example, with 3 saved states and an inner "q q" lacking Q,
  // the stack is popped back to 3.
  const std::size_t gs_depth = stack_.size();
  const std::size_t mc_depth = marked_.size();
  auto restore = [&] {
    // Sections a stream leaves open end with it.
    while (stack_.size() > gs_depth) {
      gs_ = stack_.back();
      stack_.pop_back();
    }
    while (marked_.size() > mc_depth) marked_.pop_back();
    // The caller's frame comes back last, including any path it was building and its text
    // matrices.
    frame_ = std::move(saved);
  };
  // Restoring on the error path too keeps the stacks consistent when a limit exception passes
  // through to an outer caller.
  try {
    interpreter_->run(contents);
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

// ---- graphics state ---------------------------------------------------------

void BuildingProcessor::op_w(double width) { gs_.line_width = std::abs(width); }

// Negative dash lengths are taken as their magnitudes.
void BuildingProcessor::op_d(const std::vector<double>& dash, double /*phase*/) {
  // The phase is not kept: a CAD linetype always starts at its first element.
  gs_.dash.clear();
  for (double d : dash) gs_.dash.push_back(std::abs(d));
}

// Only LW, D and Font entries of the named ExtGState are applied. A missing or non-dictionary
// entry leaves the state unchanged.
void BuildingProcessor::op_gs(std::string_view name) {
  auto g = resource("/ExtGState", name);
  if (!g.isDictionary()) return;
  if (g.getKey("/LW").isNumber()) gs_.line_width = std::abs(g.getKey("/LW").getNumericValue());
  auto d = g.getKey("/D");
  // D holds [array phase]. Only the array is used, up to 32 numeric entries, matching op_d's
  // handling of the phase.
  if (d.isArray() && d.getArrayNItems() >= 1 && d.getArrayItem(0).isArray()) {
    gs_.dash.clear();
    auto arr = d.getArrayItem(0);
    for (int i = 0; i < arr.getArrayNItems() && i < 32; ++i)
      if (arr.getArrayItem(i).isNumber()) gs_.dash.push_back(std::abs(arr.getArrayItem(i).getNumericValue()));
  }
  auto fnt = g.getKey("/Font");
  // Font is [fontref size]. The font and size change only when the pair is well formed.
  if (fnt.isArray() && fnt.getArrayNItems() == 2 && fnt.getArrayItem(1).isNumber()) {
    gs_.font = load_font(fnt.getArrayItem(0));
    gs_.font_size = fnt.getArrayItem(1).getNumericValue();
  }
}

// Past 4096 saved states a q saves nothing.
void BuildingProcessor::op_q() {
  if (stack_.size() < 4096) stack_.push_back(gs_);
}

// Never pops below base_stack_, the depth at which the running form or glyph procedure began, so
// its Q cannot restore a state its caller saved.
void BuildingProcessor::op_Q() {
  if (!stack_.empty() && stack_.size() > base_stack_) {
    gs_ = stack_.back();
    stack_.pop_back();
  }
}

// The new matrix acts first and the existing CTM after, so cm concatenates in user space.
void BuildingProcessor::op_cm(const Matrix& m) { gs_.ctm = m.then(gs_.ctm); }

// Uses the square root of the CTM's area factor as one scale for widths and dashes. For example,
// scaling x by 2 and y by 8 gives det 16 and scale 4, so a 0.5 width becomes 2 drawing units.
double BuildingProcessor::scale() const { return std::sqrt(std::abs(gs_.ctm.det())); }

// ---- paths ------------------------------------------------------------------

SubPath& BuildingProcessor::current_subpath() {
  auto& path = frame_.path;
  // Starts a new subpath when there is none, or when the last one is closed. The new subpath
  // begins at the current point, which close_path moved to the closed subpath's start, so drawing
  // after h continues from there.
  if (path.empty() || (path.back().closed && !path.back().segments.empty())) {
    SubPath sp;
    sp.start = frame_.has_current ? frame_.current : Vec2{};
    path.push_back(sp);
  }
  return path.back();
}

// Points are stored already transformed by the CTM in force when the operator runs.
void BuildingProcessor::op_m(double x, double y) {
  Frame& f = frame_;
  SubPath sp;
  sp.start = user(x, y);
  // A moveto that follows another moveto replaces it, since an empty subpath draws nothing.
  if (!f.path.empty() && f.path.back().segments.empty()) f.path.pop_back();
  // At kMaxSubpaths no subpath is added and path_cut marks the whole path for dropping in paint.
  if (f.path.size() < kMaxSubpaths) f.path.push_back(sp);
  else f.path_cut = true;
  f.current = sp.start;
  f.has_current = true;
}

void BuildingProcessor::op_l(double x, double y) {
  Frame& f = frame_;
  // A lineto with no current point is ignored.
  if (!f.has_current) return;
  add_segment(Segment{false, {}, {}, user(x, y)});
}

void BuildingProcessor::op_c(double x1, double y1, double x2, double y2, double x3, double y3) {
  Frame& f = frame_;
  if (!f.has_current) return;
  Segment s;
  s.curve = true;
  s.c1 = user(x1, y1);
  s.c2 = user(x2, y2);
  s.end = user(x3, y3);
  add_segment(s);
}

void BuildingProcessor::op_v(double x2, double y2, double x3, double y3) {
  Frame& f = frame_;
  if (!f.has_current) return;
  Segment s;
  s.curve = true;
  // v takes the current point, already in drawing units, as its first control point.
  s.c1 = f.current;
  s.c2 = user(x2, y2);
  s.end = user(x3, y3);
  add_segment(s);
}

void BuildingProcessor::op_y(double x1, double y1, double x3, double y3) {
  Frame& f = frame_;
  if (!f.has_current) return;
  Segment s;
  s.curve = true;
  s.c1 = user(x1, y1);
  // y uses its end point as the second control point.
  s.c2 = user(x3, y3);
  s.end = s.c2;
  add_segment(s);
}

void BuildingProcessor::add_segment(const Segment& s) {
  auto& sp = current_subpath();
  // Past kMaxSegmentsPerSubpath the segment is dropped, but the current point still moves and
  // paint will discard the path.
  if (sp.segments.size() < kMaxSegmentsPerSubpath) sp.segments.push_back(s);
  else frame_.path_cut = true;
  frame_.current = s.end;
}

void BuildingProcessor::op_h() { close_path(); }

void BuildingProcessor::close_path() {
  Frame& f = frame_;
  // Closing an empty subpath does nothing. Otherwise the current point returns to the subpath's
  // start.
  if (!f.path.empty() && !f.path.back().segments.empty()) {
    f.path.back().closed = true;
    f.current = f.path.back().start;
  }
}

// Each corner is transformed separately, so a rotated or skewed CTM gives a true parallelogram.
// For example, x=10, y=20, w=5, h=-2 gives corners (10,20), (15,20), (15,18) and (10,18) before
// the CTM. The fourth side comes from the closed flag.
void BuildingProcessor::op_re(double x, double y, double w, double h) {
  Frame& f = frame_;
  SubPath sp;
  sp.start = user(x, y);
  sp.segments.push_back(Segment{false, {}, {}, user(x + w, y)});
  sp.segments.push_back(Segment{false, {}, {}, user(x + w, y + h)});
  sp.segments.push_back(Segment{false, {}, {}, user(x, y + h)});
  sp.closed = true;
  if (!f.path.empty() && f.path.back().segments.empty()) f.path.pop_back();
  if (f.path.size() < kMaxSubpaths) f.path.push_back(sp);
  else f.path_cut = true;
  f.current = sp.start;
  f.has_current = true;
}

// Only marks the clip. The path is not finished yet, so paint() applies the clip when the painting
// operator ends the path.
void BuildingProcessor::op_W(bool even_odd) {
  frame_.pending_clip = true;
  frame_.clip_even_odd = even_odd;
}

void BuildingProcessor::paint(const Paint& how) {
  if (how.close) close_path();
  Frame& f = frame_;
  // The path is taken out first so the frame is empty for the next path on every return below.
  std::vector<SubPath> path = std::move(f.path);
  f.path.clear();
  f.has_current = false;
  if (f.path_cut) {
    // A path past its bounds would fill, stroke or clip wrong: it is left
    // out, and its clip with it.
    f.path_cut = false;
    f.pending_clip = false;
    note_skipped(report(), Skipped::PathLarge);
    return;
  }
  // Drops a trailing moveto that no segment followed.
  if (!path.empty() && path.back().segments.empty()) path.pop_back();
  const Box box = path_box(path);
  // The clip narrows even when nothing is painted (the n operator), and it narrows before drawing.
  // A path clipped by itself looks the same.
  if (f.pending_clip) {
    f.pending_clip = false;
    if (!path.empty() && !box.empty()) gs_.clip = gs_.clip->narrowed(path, f.clip_even_odd);
  }
  // Paths with no extent or wholly outside the clip's box produce no entity.
  if (path.empty() || box.empty() || !box.intersects(gs_.clip->box())) return;
  if (builder_.entity_count() >= kMaxEntities) throw WorkLimitReached{};
  const std::string layer = oc_layer();
  // Nothing of a path inside a box-shaped clip needs cutting.
  const ClipRegion* clip = gs_.clip->holds(box) ? nullptr : gs_.clip.get();
  const double k = scale();
  // Hairline means the width in drawing units rounds to lineweight 0 in nearest_lineweight.
  const bool hairline = nearest_lineweight(gs_.line_width * k) == 0;
  // A hairline in the fill's own colour drawn along the fill's outline adds
  // nothing a drawing keeps: CAD programs plot each triangle of a wide line
  // so, filled and traced.
  bool outline_only = how.fill && how.stroke && hairline && gs_.stroke_rgb == gs_.fill_rgb;
  // A hairline stroke alone, in the colour of the last standalone fill, is dropped when it traces
  // the same vertices.
  if (how.stroke && !how.fill && hairline && last_fill_ && last_fill_->rgb == gs_.stroke_rgb) {
    const auto& fp = last_fill_->path;
    bool same = fp.size() == path.size();
    for (std::size_t i = 0; same && i < path.size(); ++i) {
      const SubPath &a = fp[i], &b = path[i];
      // Lists a subpath's segment end points plus its start again when closed, then trims trailing
      // repeats of the start. This makes an h-closed subpath and one closed by an explicit lineto
      // compare equal. For example, both give [p0, p1, p2] for a triangle.
      auto ends = [](const SubPath& sp) {
        std::vector<Vec2> v{sp.start};
        for (const auto& s : sp.segments) v.push_back(s.end);
        if (sp.closed) v.push_back(sp.start);
        while (v.size() > 1 && v.back().x == v.front().x && v.back().y == v.front().y) v.pop_back();
        return v;
      };
      const auto va = ends(a), vb = ends(b);
      same = va.size() == vb.size() && std::equal(va.begin(), va.end(), vb.begin(), [](Vec2 p, Vec2 q) {
               return p.x == q.x && p.y == q.y;
             });
    }
    outline_only = same;
  }
  // The fill hands the clip to the Builder; the stroke below is cut here instead.
  if (how.fill) builder_.fill(path, how.even_odd, gs_.fill_rgb, layer, kind(ObjectKind::Fill), clip);
  if (how.stroke && !outline_only) {
    StrokeStyle style;
    style.rgb = gs_.stroke_rgb;
    style.width_mm = gs_.line_width * k;
    for (double d : gs_.dash) style.dash_mm.push_back(d * k);
    if (clip) {
      // Keeps only the parts of the stroked path inside the clip. If nothing remains, no stroke is
      // emitted.
      const auto inside = cut(path, *clip, builder_.plane());
      if (!inside.empty()) builder_.stroke(inside, style, layer, kind(ObjectKind::Geometry));
    } else {
      builder_.stroke(path, style, layer, kind(ObjectKind::Geometry));
    }
  }
  // A lone fill becomes the reference for the next stroke. A dropped outline stroke, or a fill and
  // stroke drawn as outline only, keeps the earlier reference. Anything else clears it.
  if (how.fill && !how.stroke) last_fill_ = LastFill{std::move(path), gs_.fill_rgb};
  else if (!outline_only) last_fill_.reset();
}

// ---- colour -----------------------------------------------------------------

void BuildingProcessor::op_gray(bool stroke, double gray) {
  // Sets both the space and the converted RGB, so a later op_sc with components reads the correct
  // space.
  const ColorSpace cs = parse_color_space(pdf_name("DeviceGray"), {});
  const double v[1] = {gray};
  (stroke ? gs_.stroke_cs : gs_.fill_cs) = cs;
  (stroke ? gs_.stroke_rgb : gs_.fill_rgb) = to_rgb(cs, v, 1);
}

void BuildingProcessor::op_rgb(bool stroke, double r, double g, double b) {
  const ColorSpace cs = parse_color_space(pdf_name("DeviceRGB"), {});
  const double v[3] = {r, g, b};
  (stroke ? gs_.stroke_cs : gs_.fill_cs) = cs;
  (stroke ? gs_.stroke_rgb : gs_.fill_rgb) = to_rgb(cs, v, 3);
}

void BuildingProcessor::op_cmyk(bool stroke, double c, double m, double y, double k) {
  const ColorSpace cs = parse_color_space(pdf_name("DeviceCMYK"), {});
  const double v[4] = {c, m, y, k};
  (stroke ? gs_.stroke_cs : gs_.fill_cs) = cs;
  (stroke ? gs_.stroke_rgb : gs_.fill_rgb) = to_rgb(cs, v, 4);
}

void BuildingProcessor::op_cs(bool stroke, std::string_view name) {
  // Resolves the name through the current resources.
  ColorSpace cs = parse_color_space(pdf_name(name), frame_.resources);
  // The initial colour of the space: black, or a pattern's mid grey.
  std::uint32_t initial = 0;
  // In a Pattern space the paint falls back to mid grey. CMYK starts at 0, black, without
  // conversion. A Tint space starts with its first component at 1. Every other space starts from
  // all-zero components.
  if (cs.kind == ColorSpace::Kind::Pattern) {
    initial = 0x808080;
  } else if (cs.kind != ColorSpace::Kind::CMYK) {
    double zero[4] = {0, 0, 0, 0};
    if (cs.kind == ColorSpace::Kind::Tint) zero[0] = 1;
    initial = to_rgb(cs, zero, 4);
  }
  (stroke ? gs_.stroke_cs : gs_.fill_cs) = cs;
  (stroke ? gs_.stroke_rgb : gs_.fill_rgb) = initial;
}

// A named pattern takes its colour from pattern_color. A Pattern space without a name stays mid
// grey.
void BuildingProcessor::op_sc(bool stroke, std::span<const double> components, std::string_view pattern) {
  const ColorSpace& cs = stroke ? gs_.stroke_cs : gs_.fill_cs;
  std::uint32_t rgb = 0x808080;
  if (!pattern.empty()) {
    rgb = pattern_color(pattern);
  } else if (cs.kind != ColorSpace::Kind::Pattern) {
    // The last `cs.n` numbers belong to the colour.
    const int n = static_cast<int>(components.size());
    // Takes the last cs.n numbers, but no more than were given. For example, with cs.n = 3 and
    // components {0.1, 0.2, 0.3, 0.4}, the colour is built from 0.2, 0.3 and 0.4.
    const int take = std::min(n, std::max(1, cs.n));
    rgb = to_rgb(cs, components.data() + (n - take), take);
  }
  (stroke ? gs_.stroke_rgb : gs_.fill_rgb) = rgb;
}

// A pattern paints as its first colour where one is known, else mid grey.
std::uint32_t BuildingProcessor::pattern_color(std::string_view name) {
  // Follows Pattern, then Shading, then Function (the first one when there is an array), then C0.
  // A pattern without a shading dictionary stays mid grey.
  auto pat = resource("/Pattern", name);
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
  // With no C0, the colour of all-zero components in the shading's space is used.
  if (!c0.isArray()) {
    double zero[4] = {0, 0, 0, 0};
    return to_rgb(cs, zero, 4);
  }
  double v[32];
  int n = 0;
  // Up to 32 numeric entries are kept; non-numbers are skipped.
  for (int i = 0; i < c0.getArrayNItems() && n < 32; ++i) {
    if (c0.getArrayItem(i).isNumber()) v[n++] = c0.getArrayItem(i).getNumericValue();
  }
  return to_rgb(cs, v, n);
}

void BuildingProcessor::op_sh(std::string_view /*name*/) {
  // A smooth shading has no entity of its own in a drawing.
  note_skipped(report(), Skipped::Shading);
}

// Looks up the current frame's resources, so a form or glyph procedure resolves names through its
// own dictionary. A missing category or name yields a null handle.
QPDFObjectHandle BuildingProcessor::resource(const char* category, std::string_view name) const {
  QPDFObjectHandle resources = frame_.resources;
  auto table = resources.isDictionary() ? resources.getKey(category) : QPDFObjectHandle();
  if (!table.isDictionary()) return {};
  return table.getKey("/" + std::string(name));
}

// ---- marked content ---------------------------------------------------------

std::string BuildingProcessor::oc_layer() const {
  // The innermost named section wins. Unnamed sections pushed by BMC, non-OC BDC or forms without
  // OC are passed over. For example, {"Walls", "", ""} gives "Walls".
  for (auto it = marked_.rbegin(); it != marked_.rend(); ++it) {
    if (!it->empty()) return *it;
  }
  return {};
}

// Every section pushes an entry, named or not, so each EMC pops its own.
void BuildingProcessor::op_BMC(std::string_view /*tag*/) { marked_.emplace_back(); }

void BuildingProcessor::op_BDC(std::string_view tag, QPDFObjectHandle properties) {
  marked_.push_back(tag == "OC" ? oc_name(properties, 0) : std::string());
}

void BuildingProcessor::op_EMC() {
  // Cannot pop below base_marked_, the sections open when the current form or glyph procedure
  // began.
  if (marked_.size() > base_marked_) marked_.pop_back();
}

// A name is looked up under /Properties, and an inline dictionary is used as is. A membership
// dictionary follows its first group, or its sole group, at most 4 levels deep. The result is the
// group's /Name as UTF-8, or empty.
std::string BuildingProcessor::oc_name(QPDFObjectHandle ref, int depth) {
  if (depth > 4) return {};
  QPDFObjectHandle dict = ref;
  if (ref.isName()) dict = resource("/Properties", name_of(ref));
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

// ---- text -------------------------------------------------------------------

void BuildingProcessor::op_BT() { frame_.tm = frame_.tlm = Matrix{}; }

// An empty name clears the font, and show() then reports the text as skipped.
void BuildingProcessor::op_Tf(std::string_view font, double size) {
  gs_.font_size = size;
  gs_.font = font.empty() ? nullptr : load_font(resource("/Font", font));
}

void BuildingProcessor::op_TD(double tx, double ty) {
  // TD also sets the leading to -ty, so a later T* repeats the same line step.
  gs_.tl = -ty;
  next_line(tx, ty);
}

void BuildingProcessor::op_Tm(const Matrix& m) { frame_.tm = frame_.tlm = m; }

void BuildingProcessor::next_line(double tx, double ty) {
  // The offset is applied in text space before the line matrix. For example, with tlm scaled by 2,
  // Td 10 0 moves 20 units.
  frame_.tlm = Matrix{1, 0, 0, 1, tx, ty}.then(frame_.tlm);
  frame_.tm = frame_.tlm;
}

// Indirect fonts are loaded once per object and cached. Direct font dictionaries are loaded each
// time they are set. Each load is charged to the interpreter's work budget.
std::shared_ptr<Font> BuildingProcessor::load_font(QPDFObjectHandle dict) {
  if (!dict.isDictionary()) return nullptr;
  if (dict.isIndirect()) {
    const auto key = dict.getObjGen();
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
    auto loaded = Font::load(dict);
    fonts_[key] = loaded;
    interpreter_->charge(1000);  // loading a font is work too
    return loaded;
  }
  interpreter_->charge(1000);
  return Font::load(dict);
}

void BuildingProcessor::op_Tj(const std::string& bytes) { show(bytes); }

void BuildingProcessor::op_TJ(const std::vector<TextItem>& items) {
  for (const TextItem& item : items) {
    if (item.is_text) {
      show(item.bytes);
    } else {
      // Numbers in TJ are thousandths of an em, subtracted along the line. For example, adjust
      // -250 at size 12 and scaling 1 gives tx 3, moving the next glyph right by 3.
      const double tx = -item.adjust / 1000.0 * gs_.font_size * gs_.th;
      frame_.tm = Matrix{1, 0, 0, 1, tx, 0}.then(frame_.tm);
    }
  }
}

void BuildingProcessor::show(const std::string& bytes) {
  if (!gs_.font) {
    note_skipped(report(), Skipped::Font);
    return;
  }
  const Font& font = *gs_.font;
  // Each decoded glyph is charged as one interpreter step, counted against its work limit.
  const std::vector<Glyph> glyphs = font.decode(bytes);
  // Render modes 3 and 7 draw nothing but still advance the text matrix below.
  const bool visible = gs_.tr != 3 && gs_.tr != 7;
  const FontStyle style{font.family, font.font_file, font.bold, font.italic, font.stand_in};
  for (const Glyph& g : glyphs) {
    interpreter_->step();
    // The glyph's rendering matrix is size and horizontal scaling, then rise, then the text
    // matrix, then the CTM.
    const Matrix size_m{gs_.font_size * gs_.th, 0, 0, gs_.font_size, 0, gs_.rise};
    const Matrix trm = size_m.then(frame_.tm).then(gs_.ctm);
    double width = g.width;
    if (font.type3) {
      // Glyph-space widths go through the font matrix.
      width = g.width * font.font_matrix[0];
      if (visible) type3_glyph(font, g.code, trm);
    } else if (visible) {
      PlacedGlyph pg;
      pg.text = g.text;
      pg.origin = trm.apply(Vec2{0, 0});
      const Vec2 x = trm.apply_linear(Vec2{1, 0});
      pg.x_axis = x;
      pg.y_axis = trm.apply_linear(Vec2{0, 1});
      const double xlen = std::hypot(x.x, x.y);
      // Word spacing applies only to a single-byte code 32.
      const double tx_units = (width * gs_.font_size + gs_.tc + (g.bytes == 1 && g.code == 32 ? gs_.tw : 0)) * gs_.th;
      // The advance in drawing units along the baseline.
      const double per_unit = gs_.font_size * gs_.th != 0 ? xlen / (gs_.font_size * gs_.th) : 0;
      pg.advance = tx_units * per_unit;
      pg.font_key = font.base_name;
      pg.cap_height = font.cap_height;
      // Stroke-only modes 1 and 5 take the stroke colour.
      pg.rgb = (gs_.tr == 1 || gs_.tr == 5) ? gs_.stroke_rgb : gs_.fill_rgb;
      pg.oc_layer = oc_layer();
      // A text is kept whole when its first glyph's origin is inside the
      // clip, and left out when it is outside (the Builder decides where a
      // text starts).
      pg.outside_clip = !gs_.clip->contains(pg.origin);
      if (builder_.entity_count() >= kMaxEntities) throw WorkLimitReached{};
      builder_.glyph(pg, style);
    }
    // The same advance in text space moves the text matrix, whether or not the glyph was drawn.
    const double tx = (width * gs_.font_size + gs_.tc + (g.bytes == 1 && g.code == 32 ? gs_.tw : 0)) * gs_.th;
    frame_.tm = Matrix{1, 0, 0, 1, tx, 0}.then(frame_.tm);
  }
}

// Runs the glyph's procedure with the CTM set to the font matrix times the rendering matrix. Paths
// it paints are tagged as Text through kind() while type3_depth_ is positive.
void BuildingProcessor::type3_glyph(const Font& font, std::uint32_t code, const Matrix& trm) {
  QPDFObjectHandle procs = font.char_procs, font_resources = font.resources;
  if (!procs.isDictionary()) return;
  // Glyph procedures count toward the same nesting limit as forms.
  if (frame_.depth + 1 > interpreter_->limits().max_depth) {
    note_skipped(report(), Skipped::Form);
    return;
  }
  auto name = font.glyph_names.find(code);
  if (name == font.glyph_names.end()) return;
  auto proc = procs.getKey("/" + name->second);
  if (!proc.isStream()) return;
  const Matrix fm{font.font_matrix[0], font.font_matrix[1], font.font_matrix[2],
                  font.font_matrix[3], font.font_matrix[4], font.font_matrix[5]};
  GState saved = gs_;
  gs_.ctm = fm.then(trm);
  ++type3_depth_;
  const std::size_t saved_base = base_stack_, saved_marked = base_marked_;
  // Raising the floors stops the procedure's Q and EMC from reaching the caller's entries.
  // finish() restores them and the whole graphics state on every exit.
  base_stack_ = stack_.size();
  base_marked_ = marked_.size();
  auto finish = [&] {
    base_stack_ = saved_base;
    base_marked_ = saved_marked;
    --type3_depth_;
    gs_ = saved;
  };
  try {
    run_nested(proc, font_resources.isDictionary() ? font_resources : frame_.resources);
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

// ---- XObjects ---------------------------------------------------------------

void BuildingProcessor::op_Do(std::string_view name) {
  auto xobj = resource("/XObject", name);
  // Names that do not resolve to a stream are reported as skipped.
  if (!xobj.isStream()) {
    note_skipped(report(), Skipped::XObject);
    return;
  }
  auto dict = xobj.getDict();
  const std::string subtype = name_of(dict.getKey("/Subtype"));
  if (subtype == "Image") {
    // An image may name its own optional-content group.
    const bool has_oc = dict.hasKey("/OC");
    // The image's own group is pushed around placement so oc_layer() sees it.
    if (has_oc) marked_.push_back(oc_name(dict.getKey("/OC"), 0));
    place_image(xobj, frame_.resources);
    if (has_oc) marked_.pop_back();
    return;
  }
  if (subtype == "Form") form(xobj);
  else note_skipped(report(), Skipped::XObject);
}

void BuildingProcessor::form(QPDFObjectHandle xobj) {
  // Every use counts, however deep: a tree of forms expands to more uses
  // than any page holds.
  if (++form_uses_ > DecodeLimits::form_uses) throw WorkLimitReached{Skipped::FormUses};
  auto dict = xobj.getDict();
  const auto key = xobj.getObjGen();
  // A form already running, reached directly or through others, and one past the depth limit are
  // both skipped.
  if (frame_.depth + 1 > interpreter_->limits().max_depth || active_forms_.count(key) != 0) {
    note_skipped(report(), Skipped::Form);
    return;
  }
  GState saved = gs_;
  auto m = dict.getKey("/Matrix");
  // The form's matrix is applied only when all six entries are numbers.
  if (m.isArray() && m.getArrayNItems() == 6) {
    double v[6];
    bool ok = true;
    for (int i = 0; i < 6; ++i) {
      auto item = m.getArrayItem(i);
      if (!item.isNumber()) ok = false;
      else v[i] = item.getNumericValue();
    }
    if (ok) gs_.ctm = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]}.then(gs_.ctm);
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
      // The form's box clips what it draws.
      SubPath box;
      box.start = user(v[0], v[1]);
      box.segments = {Segment{false, {}, {}, user(v[2], v[1])}, Segment{false, {}, {}, user(v[2], v[3])},
                      Segment{false, {}, {}, user(v[0], v[3])}};
      box.closed = true;
      // The BBox is taken in form space, after /Matrix, and cuts the clip to that rectangle's
      // outline.
      gs_.clip = gs_.clip->narrowed({box}, false);
    }
  }
  std::string oc;
  if (dict.hasKey("/OC")) oc = oc_name(dict.getKey("/OC"), 0);
  // An entry is pushed even without OC, so the form's content nests its sections above the form's
  // layer.
  marked_.push_back(oc);
  const std::size_t marked_size = marked_.size();
  auto resources = dict.getKey("/Resources");
  active_forms_.insert(key);
  const std::size_t saved_base = base_stack_, saved_marked = base_marked_;
  base_stack_ = stack_.size();
  // The floor is set after the push, so an EMC inside the form cannot remove the form's own layer.
  base_marked_ = marked_.size();
  auto finish = [&] {
    active_forms_.erase(key);
    base_stack_ = saved_base;
    base_marked_ = saved_marked;
    while (marked_.size() >= marked_size && !marked_.empty()) marked_.pop_back();
    gs_ = saved;
  };
  try {
    run_nested(xobj, resources.isDictionary() ? resources : frame_.resources);
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void BuildingProcessor::place_image(QPDFObjectHandle stream, QPDFObjectHandle resources, bool cache) {
  Box b;
  // The image fills the unit square of its space. Its transformed corners give the box tested
  // against the clip.
  b.add(user(0, 0));
  b.add(user(1, 0));
  b.add(user(1, 1));
  b.add(user(0, 1));
  if (!b.intersects(gs_.clip->box())) return;
  // An image is decoded once, however often the page uses it; a stencil
  // mask once in each colour it is painted in.
  auto image_mask = stream.getDict().getKey("/ImageMask");
  const bool stencil = image_mask.isBool() && image_mask.getBoolValue();
  // Ordinary images are keyed by object alone. Stencil masks also key on fill colour, since
  // decoding paints them in it.
  const auto key = std::make_pair(stream.getObjGen(), stencil ? gs_.fill_rgb : 0u);
  DecodedUse use;
  // Faults are cached as well, so an unreadable image is not decoded again for each use.
  if (auto it = cache ? decoded_images_.find(key) : decoded_images_.end(); it != decoded_images_.end()) {
    use = it->second;
  } else if (images_ >= DecodeLimits::page_images) {
    use.fault = ImageFault::PageFull;
  } else {
    use.image = decode_image(stream, resources, gs_.fill_rgb, &use.fault);
    if (use.image) ++images_;
    if (cache) decoded_images_.emplace(key, use);
  }
  switch (use.fault) {
    case ImageFault::None: builder_.image(use.image, gs_.ctm, oc_layer()); return;
    case ImageFault::Unreadable: note_skipped(report(), Skipped::Image); return;
    case ImageFault::TooLarge: note_skipped(report(), Skipped::ImageLarge); return;
    case ImageFault::PageFull: note_skipped(report(), Skipped::ImageLimit); return;
  }
}

// Rebuilds the inline image's dictionary with full key, filter and colour-space names, then places
// it like an XObject without caching.
void BuildingProcessor::inline_image(std::span<const QPDFObjectHandle> entries, const std::string& data) {
  static const std::map<std::string, std::string> kAbbrev = {
      {"/W", "/Width"},        {"/H", "/Height"},       {"/BPC", "/BitsPerComponent"}, {"/CS", "/ColorSpace"},
      {"/F", "/Filter"},       {"/DP", "/DecodeParms"}, {"/IM", "/ImageMask"},         {"/D", "/Decode"},
      {"/I", "/Interpolate"}};
  static const std::map<std::string, std::string> kFilters = {
      {"/AHx", "/ASCIIHexDecode"}, {"/A85", "/ASCII85Decode"},  {"/LZW", "/LZWDecode"}, {"/Fl", "/FlateDecode"},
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
  // Entries come as key/value pairs. An unpaired last entry and non-name keys are skipped.
  for (std::size_t i = 0; i + 1 < entries.size(); i += 2) {
    auto k = entries[i];
    if (!k.isName()) continue;
    std::string key = k.getName();
    if (auto it = kAbbrev.find(key); it != kAbbrev.end()) key = it->second;
    auto value = entries[i + 1];
    if (key == "/Filter") value = expand_filter(value);
    // Only the G, RGB and CMYK abbreviations are expanded. Other names are left for resolution
    // through the resources.
    if (key == "/ColorSpace" && value.isName()) {
      const std::string n = value.getName();
      if (n == "/G") value = QPDFObjectHandle::newName("/DeviceGray");
      else if (n == "/RGB") value = QPDFObjectHandle::newName("/DeviceRGB");
      else if (n == "/CMYK") value = QPDFObjectHandle::newName("/DeviceCMYK");
    }
    dict.replaceKey(key, value);
  }
  // Inline data as qpdf hands it over ends with the white space before EI.
  auto stream = QPDFObjectHandle::newStream(&pdf_, data);
  for (const auto& key : dict.getKeys()) stream.getDict().replaceKey(key, dict.getKey(key));
  // No caching here, so each inline image is decoded on its own.
  place_image(stream, frame_.resources, false);
}

}  // namespace velloran::engine::pdfin
