/*
 * Turns a Drawing into ASCII DXF text. write_dxf builds a DocumentWriter whose run first plans
 * every table entry, block and image, giving each a hex handle from one counter. It then writes
 * HEADER, CLASSES, TABLES, BLOCKS, ENTITIES and OBJECTS into an AsciiWriter in that order. Because
 * plan assigns handles up front, records written early can name handles of records written late.
 * Entities draw their handles from the same counter while they are written. At the end, the final
 * counter value is patched over a placeholder to become $HANDSEED.
 */
#include "engine/dxfout/writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>
#include <string_view>
#include <type_traits>

#include "engine/dxfout/ascii_writer.h"
#include "engine/geom/geom.h"

namespace velloran::engine::dxfout {

namespace {

// Display names of the two layout blocks. plan always puts them first in block_names_, and later
// lookups expect their table_key forms to be "*MODEL_SPACE" and "*PAPER_SPACE".
constexpr std::string_view kModelSpace = "*Model_Space";
constexpr std::string_view kPaperSpace = "*Paper_Space";

// True for model space and for any block whose key starts with "*PAPER_SPACE", so numbered paper
// layouts match too. blocks() uses this to keep layout contents out of the BLOCKS section, since
// entities() writes them.
bool is_layout_block(std::string_view name) {
  const std::string key = table_key(name);
  return key == "*MODEL_SPACE" || key.rfind("*PAPER_SPACE", 0) == 0;
}

// Everything one write needs: the output, the handle counter and the handles
// that other records point to.
class DocumentWriter {
 public:
  // Keeps a reference, so the drawing must outlive the writer; write_dxf uses the writer within
  // one expression.
  explicit DocumentWriter(const Drawing& drawing) : d_(drawing) {}

  // The section order matters. plan fills the handle maps and the image and wipeout lists that
  // classes, tables and objects read. entities must run before objects, because writing an IMAGE
  // stores the handle that its reactor object later names.
  std::string run() {
    plan();
    header();
    classes();
    tables();
    blocks();
    entities();
    objects();
    out_.tag(0, "EOF");
    std::string text = out_.take();
    // The handle seed is only known at the end; it was written as a fixed
    // width placeholder.
    const std::string seed = hex(next_handle_);
    // The header comes before any drawing text, so the first match is the $HANDSEED value and not
    // a string taken from the drawing.
    const auto at = text.find(kSeedPlaceholder);
    if (at != std::string::npos) text.replace(at, kSeedPlaceholder.size(), pad_seed(seed));
    return text;
  }

 private:
  // Seventeen characters, one more than the widest 64-bit hex value, so pad_seed can always fill
  // it exactly.
  static constexpr std::string_view kSeedPlaceholder = "VELLORAN_HANDSEED";

  // Gives upper-case hex with no leading zeros, e.g. 0x2A becomes "2A". The 20-byte buffer holds
  // any 64-bit value, which needs at most 16 digits.
  static std::string hex(std::uint64_t h) {
    char buf[20];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, h, 16);
    std::string s(buf, end);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }
  // The placeholder and the seed must have the same length so nothing else
  // moves; a seed is at most 16 hex digits, so pad with leading zeros.
  static std::string pad_seed(const std::string& seed) {
    // For example, seed "1F3" becomes fourteen zeros followed by "1F3", seventeen characters in
    // all.
    std::string s = seed;
    while (s.size() < kSeedPlaceholder.size()) s.insert(s.begin(), '0');
    return s;
  }

  // Returns the current counter and then advances it, so the first handle issued is "20". Each
  // call, whether from plan or while writing entities, gives a new value.
  std::string new_handle() { return hex(next_handle_++); }

  // Chooses the names and handles of every table entry and block up front, so
  // that records written early may point to records written late.
  void plan() {
    // Layers: "0" first, then the drawing's, then any layer an entity names
    // that the table lacks (a reader may give such drawings).
    add_layer_name("0");
    // Table order is first-seen order. add_unique drops any name whose table_key is already
    // present, so a drawing layer with the same key as "0" is not added a second time.
    for (const auto& [key, layer] : d_.layers) add_layer_name(layer.name);
    // Linetypes: the three that must exist, then the drawing's.
    for (std::string_view n : {"ByBlock", "ByLayer", "Continuous"}) add_linetype_name(std::string(n));
    for (const auto& [key, lt] : d_.linetypes) add_linetype_name(lt.name);
    // Standard is added unconditionally because the DIMSTYLE record looks up its handle under the
    // key "STANDARD".
    add_style_name("Standard");
    for (const auto& [key, st] : d_.text_styles) add_style_name(st.name);

    // Blocks: the two layout blocks always, then every other block.
    block_names_.push_back(std::string(kModelSpace));
    block_names_.push_back(std::string(kPaperSpace));
    // Skips the two layout blocks already added and any further paper layouts. Entities held in
    // such further layouts are written nowhere. An INSERT naming one of them is dropped, because
    // it has no entry in block_handles_.
    for (const auto& [key, block] : d_.blocks) {
      if (key == "*MODEL_SPACE" || key == "*PAPER_SPACE") continue;
      if (table_key(block.name).rfind("*PAPER_SPACE", 0) == 0) continue;  // extra layouts are not written
      block_names_.push_back(block.name);
    }
    // Each block takes three consecutive handles: record, BLOCK and ENDBLK. With the start value
    // 0x20, model space gets 20, 21, 22 and paper space gets 23, 24, 25.
    for (const auto& name : block_names_) {
      BlockHandles h;
      h.record = new_handle();
      h.begin = new_handle();
      h.end = new_handle();
      block_handles_[table_key(name)] = h;
    }
    // Entities referenced in layer and linetype tables must exist there.
    for (const auto& name : block_names_) {
      // Scans only the blocks that will be written, adding layers, linetypes missing from the
      // drawing, and text styles named by entities. An empty layer counts as "0", matching what
      // common writes.
      if (const Block* b = d_.block(name)) {
        for (const Entity& e : b->entities) {
          add_layer_name(e.props.layer.empty() ? "0" : e.props.layer);
          const std::string lt = table_key(e.props.linetype);
          // ByLayer and ByBlock are skipped, and linetypes already in the drawing's table were
          // added by the loop above. Only names missing from the drawing's table are appended
          // here.
          if (!lt.empty() && lt != "BYLAYER" && lt != "BYBLOCK" && d_.linetype(e.props.linetype) == nullptr) {
            add_linetype_name(e.props.linetype);
          }
          if (const auto* t = std::get_if<TextEnt>(&e.geometry)) add_style_name(t->style);
          if (const auto* m = std::get_if<MTextEnt>(&e.geometry)) add_style_name(m->style);
          // Images get their definition and reactor handles here, before the table handles. Each
          // image is recorded by address so the IMAGE writer can find its entry again during the
          // same write.
          if (const auto* img = std::get_if<ImageEnt>(&e.geometry)) {
            ImageHandles ih;
            ih.def = new_handle();
            ih.reactor = new_handle();
            images_.push_back({&e, img, ih});
          }
          // Any wipeout enables the WIPEOUT classes and the ACAD_WIPEOUT_VARS object.
          if (std::holds_alternative<WipeoutEnt>(e.geometry)) wipeouts_ = true;
        }
      }
    }
    // Table handles are issued only after all names are known. Every name in the layer, linetype
    // and style maps holds an empty handle from add_unique and receives a real one in the loops
    // below.
    for (std::string_view t : {"VPORT", "LTYPE", "LAYER", "STYLE", "VIEW", "UCS", "APPID", "DIMSTYLE", "BLOCK_RECORD"}) {
      table_handles_[std::string(t)] = new_handle();
    }
    for (auto& [name, handle] : layer_handles_) handle = new_handle();
    for (auto& [name, handle] : linetype_handles_) handle = new_handle();
    for (auto& [name, handle] : style_handles_) handle = new_handle();
    // These are the single records and objects. wipeout_vars_ stays empty when there are no
    // wipeouts, and in that case nothing reads it.
    vport_handle_ = new_handle();
    appid_handle_ = new_handle();
    dimstyle_handle_ = new_handle();
    root_dict_ = new_handle();
    group_dict_ = new_handle();
    layout_dict_ = new_handle();
    plotstyle_dict_ = new_handle();
    normal_plotstyle_ = new_handle();
    image_dict_ = new_handle();
    if (wipeouts_) wipeout_vars_ = new_handle();
    model_layout_ = new_handle();
    paper_layout_ = new_handle();
  }

  void add_layer_name(const std::string& name) { add_unique(layer_order_, layer_handles_, name); }
  void add_linetype_name(const std::string& name) { add_unique(linetype_order_, linetype_handles_, name); }
  // An empty style name is not a table entry; the text writers substitute Standard for it.
  void add_style_name(const std::string& name) {
    if (name.empty()) return;
    add_unique(style_order_, style_handles_, name);
  }
  // Uses table_key as the identity and keeps the first spelling in order, so duplicates collapse
  // to one entry and one handle.
  static void add_unique(std::vector<std::string>& order, std::map<std::string, std::string>& handles,
                         const std::string& name) {
    const std::string key = table_key(name);
    if (handles.count(key)) return;
    handles[key] = "";
    order.push_back(name);
  }

  // Throws std::out_of_range for a name that plan never added. Every name in layer_order_ was
  // added, so tables() always finds one.
  const std::string& layer_handle(const std::string& name) { return layer_handles_.at(table_key(name)); }

  // HEADER: the variables a reader needs to place and scale the drawing.
  void header() {
    // Fixed values set the defaults for new objects: current layer "0", linetype ByLayer, colour
    // 256 and the Standard text style. Limits, scales, point display and units come from the
    // drawing's header.
    out_.section("HEADER");
    out_.var("$ACADVER").tag(1, "AC1027");
    out_.var("$ACADMAINTVER").tag(70, 105);
    out_.var("$DWGCODEPAGE").tag(3, "ANSI_1252");
    out_.var("$INSBASE").point(10, {0, 0, 0});
    // The same extents also feed VPORT and each LAYOUT; every call recomputes them.
    const auto [lo, hi] = extents();
    out_.var("$EXTMIN").point(10, lo);
    out_.var("$EXTMAX").point(10, hi);
    out_.var("$LIMMIN").point2(10, {d_.header.limmin.x, d_.header.limmin.y});
    out_.var("$LIMMAX").point2(10, {d_.header.limmax.x, d_.header.limmax.y});
    out_.var("$LTSCALE").tag(40, d_.header.ltscale);
    out_.var("$TEXTSIZE").tag(40, d_.header.textsize);
    out_.var("$TEXTSTYLE").tag(7, "Standard");
    out_.var("$CLAYER").tag(8, "0");
    out_.var("$CELTYPE").tag(6, "ByLayer");
    out_.var("$CECOLOR").tag(62, 256);
    out_.var("$LUNITS").tag(70, 2);
    out_.var("$LUPREC").tag(70, 4);
    out_.var("$AUNITS").tag(70, 0);
    out_.var("$PDMODE").tag(70, d_.header.pdmode);
    out_.var("$PDSIZE").tag(40, d_.header.pdsize);
    out_.var("$TILEMODE").tag(70, 1);
    out_.var("$LWDISPLAY").tag(290, d_.header.lwdisplay ? 1 : 0);
    out_.var("$INSUNITS").tag(70, d_.header.insunits);
    out_.var("$MEASUREMENT").tag(70, d_.header.measurement);
    out_.var("$PSLTSCALE").tag(70, d_.header.psltscale ? 1 : 0);
    // Written as the placeholder; run replaces it once the last handle is known.
    out_.var("$HANDSEED").tag(5, kSeedPlaceholder);
    out_.end_section();
  }

  // The extents of model space as stored, or of the points that can be found
  // cheaply; a reader uses them for its first view only.
  std::pair<Vec3, Vec3> extents() const {
    // Stored extents are used only when both are present and min x does not exceed max x;
    // otherwise they are recomputed from model space.
    if (d_.header.extmin && d_.header.extmax && d_.header.extmin->x <= d_.header.extmax->x) {
      return {*d_.header.extmin, *d_.header.extmax};
    }
    // The box starts inverted so the first point sets both corners. The result's z is always 0.
    Vec3 lo{1e300, 1e300, 0}, hi{-1e300, -1e300, 0};
    auto add = [&](double x, double y) {
      // Non-finite coordinates are skipped, so one bad value cannot stretch the box to infinity.
      if (!std::isfinite(x) || !std::isfinite(y)) return;
      lo.x = std::min(lo.x, x), lo.y = std::min(lo.y, y);
      hi.x = std::max(hi.x, x), hi.y = std::max(hi.y, y);
    };
    if (const Block* ms = d_.model_space()) {
      for (const Entity& e : ms->entities) {
        std::visit(
            [&](const auto& g) {
              using T = std::decay_t<decltype(g)>;
              if constexpr (std::is_same_v<T, LineEnt>) {
                add(g.start.x, g.start.y), add(g.end.x, g.end.y);
              } else if constexpr (std::is_same_v<T, CircleEnt> || std::is_same_v<T, ArcEnt>) {
                // Circles and arcs both add their full bounding square, e.g. centre (5,5) with
                // radius 2 gives (3,3) to (7,7). Arcs are not trimmed to their sweep.
                add(g.center.x - g.radius, g.center.y - g.radius), add(g.center.x + g.radius, g.center.y + g.radius);
              } else if constexpr (std::is_same_v<T, LwPolylineEnt>) {
                for (const auto& v : g.vertices) add(v.point.x, v.point.y);
              } else if constexpr (std::is_same_v<T, SplineEnt>) {
                // Splines add their control points rather than points on the curve. Kinds not
                // listed here, such as ellipses, inserts and MTEXT, add nothing.
                for (const auto& p : g.control_points) add(p.x, p.y);
              } else if constexpr (std::is_same_v<T, TextEnt>) {
                add(g.insert.x, g.insert.y);
              } else if constexpr (std::is_same_v<T, PointEnt>) {
                add(g.position.x, g.position.y);
              } else if constexpr (std::is_same_v<T, HatchEnt>) {
                for (const auto& p : g.paths)
                  for (const auto& v : p.vertices) add(v.point.x, v.point.y);
              }
            },
            e.geometry);
      }
    }
    // When no usable point was found, both corners are the origin.
    if (lo.x > hi.x) return {Vec3{0, 0, 0}, Vec3{0, 0, 0}};
    return {lo, hi};
  }

  // is_entity sets group 281 and chooses 1152 or 0 for group 90. Every caller here passes 0.
  void class_entry(std::string_view record, std::string_view cpp, int is_entity) {
    out_.tag(0, "CLASS").tag(1, record).tag(2, cpp).tag(3, "ObjectDBX Classes");
    out_.tag(90, is_entity ? 1152 : 0).tag(91, 0).tag(280, 0).tag(281, is_entity);
  }

  void classes() {
    out_.section("CLASSES");
    class_entry("ACDBDICTIONARYWDFLT", "AcDbDictionaryWithDefault", 0);
    class_entry("ACDBPLACEHOLDER", "AcDbPlaceHolder", 0);
    class_entry("LAYOUT", "AcDbLayout", 0);
    // Image and wipeout classes are declared only when plan found such entities, matching the
    // objects written later.
    if (!images_.empty()) {
      out_.tag(0, "CLASS").tag(1, "IMAGEDEF").tag(2, "AcDbRasterImageDef").tag(3, "ISM");
      out_.tag(90, 0).tag(91, 0).tag(280, 0).tag(281, 0);
      out_.tag(0, "CLASS").tag(1, "IMAGEDEF_REACTOR").tag(2, "AcDbRasterImageDefReactor").tag(3, "ISM");
      out_.tag(90, 1).tag(91, 0).tag(280, 0).tag(281, 0);
      out_.tag(0, "CLASS").tag(1, "IMAGE").tag(2, "AcDbRasterImage").tag(3, "ISM");
      out_.tag(90, 2175).tag(91, 0).tag(280, 0).tag(281, 1);
    }
    if (wipeouts_) {
      out_.tag(0, "CLASS").tag(1, "WIPEOUTVARIABLES").tag(2, "AcDbWipeoutVariables").tag(3, "WipeOut");
      out_.tag(90, 0).tag(91, 0).tag(280, 0).tag(281, 0);
      out_.tag(0, "CLASS").tag(1, "WIPEOUT").tag(2, "AcDbWipeout").tag(3, "WipeOut");
      out_.tag(90, 127).tag(91, 0).tag(280, 0).tag(281, 1);
    }
    out_.end_section();
  }

  // count goes to group 70 as the number of records. Every table names "0" as its owner.
  void table_head(std::string_view name, std::size_t count) {
    out_.tag(0, "TABLE").tag(2, name).tag(5, table_handles_.at(std::string(name))).tag(330, "0");
    out_.tag(100, "AcDbSymbolTable").tag(70, static_cast<int>(count));
  }
  // Each record points back to its table's handle through group 330.
  void record_head(std::string_view type, const std::string& handle, std::string_view table, std::string_view subclass) {
    out_.tag(0, type).tag(5, handle).tag(330, table_handles_.at(std::string(table)));
    out_.tag(100, "AcDbSymbolTableRecord").tag(100, subclass);
  }

  void tables() {
    out_.section("TABLES");
    // VPORT: one active viewport looking at the extents.
    table_head("VPORT", 1);
    record_head("VPORT", vport_handle_, "VPORT", "AcDbViewportTableRecord");
    const auto [lo, hi] = extents();
    // Adds a 10% margin with a floor of 1 per side. For example, extents (0,0)-(100,50) give
    // height 55, width 110, aspect 2 and centre (50,25).
    const double height = std::max(hi.y - lo.y, 1.0) * 1.1;
    const double width = std::max(hi.x - lo.x, 1.0) * 1.1;
    out_.tag(2, "*Active").tag(70, 0);
    out_.point2(10, {0, 0}).point2(11, {1, 1});
    out_.point2(12, {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2});
    out_.point2(13, {0, 0}).point2(14, {10, 10}).point2(15, {10, 10});
    out_.point(16, {0, 0, 1}).point(17, {0, 0, 0});
    out_.tag(40, height).tag(41, std::max(width / height, 0.01)).tag(42, 50.0).tag(43, 0.0).tag(44, 0.0);
    out_.tag(50, 0.0).tag(51, 0.0).tag(71, 0).tag(72, 1000).tag(73, 1).tag(74, 3).tag(75, 0).tag(76, 0).tag(77, 0).tag(78, 0);
    out_.tag(281, 0).tag(65, 1).tag(146, 0.0);
    out_.tag(0, "ENDTAB");

    table_head("LTYPE", linetype_order_.size());
    for (const auto& name : linetype_order_) {
      record_head("LTYPE", linetype_handles_.at(table_key(name)), "LTYPE", "AcDbLinetypeTableRecord");
      out_.tag(2, name).tag(70, 0);
      const Linetype* lt = d_.linetype(name);
      // A linetype missing from the drawing gets "Solid line" as its description if it is
      // Continuous, and an empty description otherwise.
      out_.tag(3, lt ? lt->description : (table_key(name) == "CONTINUOUS" ? "Solid line" : ""));
      out_.tag(72, 65);
      const std::vector<double> none;
      const auto& elements = lt ? lt->elements : none;
      // Group 40 is the total pattern length, summed from absolute element lengths, e.g. {0.5,
      // -0.25} gives 0.75. A linetype missing from the drawing has zero elements.
      double total = 0;
      for (double e : elements) total += std::fabs(e);
      out_.tag(73, static_cast<int>(elements.size())).tag(40, total);
      for (double e : elements) out_.tag(49, e).tag(74, 0);
    }
    out_.tag(0, "ENDTAB");

    table_head("LAYER", layer_order_.size());
    for (const auto& name : layer_order_) {
      record_head("LAYER", layer_handle(name), "LAYER", "AcDbLayerTableRecord");
      const Layer* layer = d_.layer(name);
      // These defaults apply to a layer named only by entities: colour 7, Continuous, default
      // lineweight, plotted.
      int flags = 0;
      int aci = 7;
      std::string linetype = "Continuous";
      int lineweight = kLineweightDefault;
      bool plot = true;
      std::optional<std::uint32_t> rgb;
      if (layer) {
        if (layer->frozen) flags |= 1;
        // The index is made positive, forced to 7 outside 1..255, and negated when the layer is
        // off. For example, an off layer of colour 3 writes -3, and colour 300 writes 7.
        aci = std::abs(layer->color.aci);
        if (aci < 1 || aci > 255) aci = 7;
        if (layer->off) aci = -aci;
        rgb = layer->color.rgb;
        // Uses the drawing's spelling of the linetype name; a linetype the drawing lacks falls
        // back to Continuous.
        if (const Linetype* lt = d_.linetype(layer->linetype)) linetype = lt->name;
        lineweight = layer->lineweight;
        plot = layer->plot;
      }
      out_.tag(2, name).tag(70, flags).tag(62, aci);
      // Only the low 24 bits of the true colour are written.
      if (rgb) out_.tag(420, static_cast<int>(*rgb & 0xFFFFFF));
      out_.tag(6, linetype);
      if (!plot) out_.tag(290, 0);
      // Every layer names the Normal placeholder in OBJECTS as its plot style.
      out_.tag(370, lineweight).tag(390, normal_plotstyle_);
    }
    out_.tag(0, "ENDTAB");

    table_head("STYLE", style_order_.size());
    for (const auto& name : style_order_) {
      record_head("STYLE", style_handles_.at(table_key(name)), "STYLE", "AcDbTextStyleTableRecord");
      const TextStyle* st = d_.text_style(name);
      // Styles missing from the drawing, including Standard and names taken from text entities,
      // get height 0, width 1, oblique 0 and font "txt".
      out_.tag(2, name).tag(70, 0).tag(40, st ? st->fixed_height : 0.0).tag(41, st ? st->width_factor : 1.0);
      out_.tag(50, st ? st->oblique_deg : 0.0).tag(71, 0).tag(42, 2.5);
      std::string font = st && !st->font_file.empty() ? st->font_file : "txt";
      out_.tag(3, font).tag(4, st ? st->big_font_file : "");
      if (st && !st->family.empty()) {
        // The true-type family and its flags travel in the style's XDATA.
        int flags = (st->italic ? 0x1000000 : 0) | (st->bold ? 0x2000000 : 0);
        // Italic sets 0x1000000 and bold sets 0x2000000, so both give 0x3000000. The data is
        // tagged with ACAD, the one name the APPID table declares.
        out_.tag(1001, "ACAD").tag(1000, st->family).tag(1071, flags);
      }
    }
    out_.tag(0, "ENDTAB");

    // VIEW and UCS are written as empty tables.
    table_head("VIEW", 0);
    out_.tag(0, "ENDTAB");
    table_head("UCS", 0);
    out_.tag(0, "ENDTAB");

    table_head("APPID", 1);
    record_head("APPID", appid_handle_, "APPID", "AcDbRegAppTableRecord");
    out_.tag(2, "ACAD").tag(70, 0);
    out_.tag(0, "ENDTAB");

    // DIMSTYLE carries an extra subclass, a count and a link to its record, and the record uses
    // group 105 for its handle. That is why table_head and record_head are not used here.
    out_.tag(0, "TABLE").tag(2, "DIMSTYLE").tag(5, table_handles_.at("DIMSTYLE")).tag(330, "0");
    out_.tag(100, "AcDbSymbolTable").tag(70, 1).tag(100, "AcDbDimStyleTable").tag(71, 1).tag(340, dimstyle_handle_);
    out_.tag(0, "DIMSTYLE").tag(105, dimstyle_handle_).tag(330, table_handles_.at("DIMSTYLE"));
    out_.tag(100, "AcDbSymbolTableRecord").tag(100, "AcDbDimStyleTableRecord");
    // Links to the Standard text style, which plan always adds.
    out_.tag(2, "Standard").tag(70, 0).tag(340, style_handles_.at("STANDARD"));
    out_.tag(0, "ENDTAB");

    table_head("BLOCK_RECORD", block_names_.size());
    for (const auto& name : block_names_) {
      const auto& h = block_handles_.at(table_key(name));
      record_head("BLOCK_RECORD", h.record, "BLOCK_RECORD", "AcDbBlockTableRecord");
      out_.tag(2, name);
      const std::string key = table_key(name);
      // Only the two layout block records name a LAYOUT object; every other record points to "0".
      out_.tag(340, key == "*MODEL_SPACE" ? model_layout_ : key == "*PAPER_SPACE" ? paper_layout_ : "0");
      out_.tag(70, 0).tag(280, 1).tag(281, 0);
    }
    out_.tag(0, "ENDTAB");
    out_.end_section();
  }

  void blocks() {
    out_.section("BLOCKS");
    for (const auto& name : block_names_) {
      const std::string key = table_key(name);
      const auto& h = block_handles_.at(key);
      const Block* block = d_.block(name);
      const bool paper = key == "*PAPER_SPACE";
      // Every block, layout blocks included, gets a BLOCK/ENDBLK pair, so each record's begin and
      // end handles appear.
      out_.tag(0, "BLOCK").tag(5, h.begin).tag(330, h.record).tag(100, "AcDbEntity");
      if (paper) out_.tag(67, 1);
      out_.tag(8, "0").tag(100, "AcDbBlockBegin").tag(2, name);
      // Clears the bit of value 4 from the stored flags. A block missing from the drawing writes 0
      // for its flags and the origin for its base point.
      out_.tag(70, block ? (block->flags & ~4) : 0);
      out_.point(10, block ? block->base_point : Vec3{}).tag(3, name).tag(1, "");
      // Layout blocks stay empty here because entities() writes their contents.
      if (block && !is_layout_block(name)) {
        for (const Entity& e : block->entities) entity(e, h.record, false);
      }
      out_.tag(0, "ENDBLK").tag(5, h.end).tag(330, h.record).tag(100, "AcDbEntity");
      if (paper) out_.tag(67, 1);
      out_.tag(8, "0").tag(100, "AcDbBlockEnd");
    }
    out_.end_section();
  }

  void entities() {
    out_.section("ENTITIES");
    // Model space entities come first, then those of the first paper layout with group 67 set.
    // Each set is owned by its block's record.
    const auto& ms = block_handles_.at("*MODEL_SPACE");
    if (const Block* b = d_.model_space()) {
      for (const Entity& e : b->entities) entity(e, ms.record, false);
    }
    const auto& ps = block_handles_.at("*PAPER_SPACE");
    if (const Block* b = d_.block(kPaperSpace)) {
      for (const Entity& e : b->entities) entity(e, ps.record, true);
    }
    out_.end_section();
  }

  void common(std::string_view type, const std::string& handle, const EntityProps& p, const std::string& owner,
              bool paper) {
    out_.tag(0, type).tag(5, handle).tag(330, owner).tag(100, "AcDbEntity");
    if (paper) out_.tag(67, 1);
    // An empty layer becomes "0", the same substitution plan used when collecting layer names.
    out_.tag(8, p.layer.empty() ? "0" : p.layer);
    const std::string lt = table_key(p.linetype);
    // Nothing is written for an empty or ByLayer linetype. A linetype in the drawing uses the
    // table's spelling; any other uses its own, which plan has already added to LTYPE.
    if (!lt.empty() && lt != "BYLAYER") {
      if (lt == "BYBLOCK") {
        out_.tag(6, "ByBlock");
      } else if (const Linetype* l = d_.linetype(p.linetype)) {
        out_.tag(6, l->name);
      } else {
        out_.tag(6, p.linetype);
      }
    }
    // Group 62 is written only for indices 0 to 256 other than kByLayer, so negative and larger
    // values are dropped.
    if (p.color.aci != Color::kByLayer && p.color.aci >= 0 && p.color.aci <= 256) out_.tag(62, p.color.aci);
    if (p.color.rgb) out_.tag(420, static_cast<int>(*p.color.rgb & 0xFFFFFF));
    // Lineweight is omitted when it is by layer. Linetype scale is omitted when it is 1 or not a
    // positive finite value.
    if (p.lineweight != kLineweightByLayer) out_.tag(370, p.lineweight);
    if (p.linetype_scale != 1.0 && std::isfinite(p.linetype_scale) && p.linetype_scale > 0)
      out_.tag(48, p.linetype_scale);
    if (p.invisible) out_.tag(60, 1);
  }

  // The default normal (0,0,1) is left out; any other normal is written in full.
  void extrusion(const Vec3& n) {
    if (n.x != 0 || n.y != 0 || n.z != 1) out_.point(210, n);
  }

  void entity(const Entity& e, const std::string& owner, bool paper) {
    // Handles of the source drawing are not kept: they may collide with the
    // ones given to the tables here.
    const std::string h = new_handle();
    // Dispatches to the write overload for the geometry's exact type. std::visit requires an
    // overload for every alternative.
    std::visit([&](const auto& g) { write(e, g, h, owner, paper); }, e.geometry);
  }

  void write(const Entity& e, const LineEnt& g, const std::string& h, const std::string& owner, bool paper) {
    common("LINE", h, e.props, owner, paper);
    out_.tag(100, "AcDbLine").point(10, g.start).point(11, g.end);
    extrusion(e.props.extrusion);
  }
  void write(const Entity& e, const PointEnt& g, const std::string& h, const std::string& owner, bool paper) {
    common("POINT", h, e.props, owner, paper);
    out_.tag(100, "AcDbPoint").point(10, g.position);
    extrusion(e.props.extrusion);
  }
  void write(const Entity& e, const CircleEnt& g, const std::string& h, const std::string& owner, bool paper) {
    common("CIRCLE", h, e.props, owner, paper);
    out_.tag(100, "AcDbCircle").point(10, g.center).tag(40, g.radius);
    extrusion(e.props.extrusion);
  }
  void write(const Entity& e, const ArcEnt& g, const std::string& h, const std::string& owner, bool paper) {
    common("ARC", h, e.props, owner, paper);
    out_.tag(100, "AcDbCircle").point(10, g.center).tag(40, g.radius);
    extrusion(e.props.extrusion);
    out_.tag(100, "AcDbArc").tag(50, g.start_deg).tag(51, g.end_deg);
  }
  void write(const Entity& e, const EllipseEnt& g, const std::string& h, const std::string& owner, bool paper) {
    common("ELLIPSE", h, e.props, owner, paper);
    out_.tag(100, "AcDbEllipse").point(10, g.center).point(11, g.major_axis);
    // Ellipses always write their normal, even the default one.
    out_.point(210, e.props.extrusion);
    out_.tag(40, g.ratio).tag(41, g.start_param).tag(42, g.end_param);
  }
  // Shared by LWPOLYLINE and 2D POLYLINE. A 2D polyline is passed a constant width of 0 but keeps
  // its per-vertex widths and bulges.
  void lwpolyline(const Entity& e, const std::vector<PolyVertex>& vertices, bool closed, double constant_width,
                  double elevation, const std::string& h, const std::string& owner, bool paper) {
    common("LWPOLYLINE", h, e.props, owner, paper);
    out_.tag(100, "AcDbPolyline").tag(90, static_cast<int>(vertices.size())).tag(70, closed ? 1 : 0);
    if (constant_width != 0) out_.tag(43, constant_width);
    if (elevation != 0) out_.tag(38, elevation);
    // Once any vertex has a width, groups 40 and 41 are written for every vertex; otherwise for
    // none.
    const bool widths = std::any_of(vertices.begin(), vertices.end(),
                                    [](const PolyVertex& v) { return v.start_width != 0 || v.end_width != 0; });
    for (const auto& v : vertices) {
      out_.point2(10, v.point);
      if (widths) out_.tag(40, v.start_width).tag(41, v.end_width);
      if (v.bulge != 0) out_.tag(42, v.bulge);
    }
    extrusion(e.props.extrusion);
  }
  void write(const Entity& e, const LwPolylineEnt& g, const std::string& h, const std::string& owner, bool paper) {
    lwpolyline(e, g.vertices, g.closed, g.constant_width, g.elevation, h, owner, paper);
  }
  void write(const Entity& e, const PolylineEnt& g, const std::string& h, const std::string& owner, bool paper) {
    if (g.kind == PolylineEnt::Kind::Polyline2D) {
      lwpolyline(e, g.vertices, g.closed, 0, g.elevation, h, owner, paper);
      return;
    }
    // 3D polylines and meshes are written as their wires: a 3D POLYLINE per
    // polyline; meshes as lines between their vertices.
    if (g.kind == PolylineEnt::Kind::Polyline3D) {
      common("POLYLINE", h, e.props, owner, paper);
      // Group 66 announces the vertices that follow. Flag 8 is always set, plus 1 when closed, and
      // each vertex carries flag 32.
      out_.tag(100, "AcDb3dPolyline").tag(66, 1).point(10, {0, 0, 0}).tag(70, 8 | (g.closed ? 1 : 0));
      for (const auto& p : g.points) {
        // VERTEX and SEQEND are owned by the polyline's handle h and take fresh handles issued
        // after it.
        common("VERTEX", new_handle(), e.props, h, paper);
        out_.tag(100, "AcDbVertex").tag(100, "AcDb3dPolylineVertex").point(10, p).tag(70, 32);
      }
      common("SEQEND", new_handle(), e.props, h, paper);
      return;
    }
    // Holds index pairs sorted low-high, so an edge shared by two faces or grid cells is written
    // only once.
    std::set<std::pair<int, int>> edges;
    auto add_edge = [&](int a, int b) {
      if (a < 0 || b < 0 || a >= static_cast<int>(g.points.size()) || b >= static_cast<int>(g.points.size())) return;
      if (a == b || !edges.insert({std::min(a, b), std::max(a, b)}).second) return;
      Entity line{e.props, LineEnt{g.points[a], g.points[b]}};
      // Each wire is a separate LINE with the mesh's properties and the mesh's owner.
      common("LINE", new_handle(), line.props, owner, paper);
      out_.tag(100, "AcDbLine").point(10, g.points[a]).point(11, g.points[b]);
    };
    if (g.kind == PolylineEnt::Kind::PolyfaceMesh) {
      for (const auto& face : g.faces) {
        for (std::size_t i = 0; i < face.size(); ++i) {
          const int a = face[i], b = face[(i + 1) % face.size()];
          // Face indices are one-based. An edge starts only from a positive index, and its end
          // index is taken by absolute value. For example, face {1, -2, 3} gives edges 0-1 and
          // 2-0, while the edge starting at -2 is skipped.
          if (a > 0 && b != 0) add_edge(a - 1, std::abs(b) - 1);
        }
      }
    } else {
      const int m = g.mesh_m, n = g.mesh_n;
      // Vertex (i, j) of an m by n grid is at i*n+j, and the grid must fit within the points. For
      // m=2, n=3, open both ways, rows give 4 edges and columns 3, seven lines in all. closed_n
      // and closed add the wrap-around edges.
      if (m > 0 && n > 0 && static_cast<std::size_t>(m) * n <= g.points.size()) {
        for (int i = 0; i < m; ++i) {
          for (int j = 0; j < n; ++j) {
            if (j + 1 < n || g.closed_n) add_edge(i * n + j, i * n + (j + 1) % n);
            if (i + 1 < m || g.closed) add_edge(i * n + j, ((i + 1) % m) * n + j);
          }
        }
      }
    }
  }
  void write(const Entity& e, const SplineEnt& g, const std::string& h, const std::string& owner, bool paper) {
    common("SPLINE", h, e.props, owner, paper);
    out_.tag(100, "AcDbSpline");
    out_.point(210, e.props.extrusion);
    // Weights alone make the spline rational. Flag 8 is always set, plus 1 when closed, 2 when
    // periodic and 4 when rational.
    const bool rational = g.rational || !g.weights.empty();
    int flags = 8;
    if (g.closed) flags |= 1;
    if (g.periodic) flags |= 2;
    if (rational) flags |= 4;
    out_.tag(70, flags).tag(71, g.degree).tag(72, static_cast<int>(g.knots.size()));
    out_.tag(73, static_cast<int>(g.control_points.size())).tag(74, static_cast<int>(g.fit_points.size()));
    // Knot and control tolerances are fixed at 1e-10; the fit tolerance is written only when there
    // are fit points.
    out_.tag(42, 1e-10).tag(43, 1e-10);
    if (!g.fit_points.empty()) out_.tag(44, 1e-10);
    if (g.start_tangent) out_.point(12, *g.start_tangent);
    if (g.end_tangent) out_.point(13, *g.end_tangent);
    for (double k : g.knots) out_.tag(40, k);
    // Weights are written only when there is exactly one per control point.
    if (rational && g.weights.size() == g.control_points.size())
      for (double w : g.weights) out_.tag(41, w);
    for (const auto& p : g.control_points) out_.point(10, p);
    for (const auto& p : g.fit_points) out_.point(11, p);
  }
  // Shared by TEXT, ATTDEF and ATTRIB; each caller appends its own subclass and vertical alignment
  // afterwards.
  void text_body(const TextEnt& t, const EntityProps& p) {
    out_.tag(100, "AcDbText").point(10, t.insert).tag(40, t.height).tag(1, t.text);
    if (t.rotation_deg != 0) out_.tag(50, t.rotation_deg);
    if (t.width_factor != 1) out_.tag(41, t.width_factor);
    if (t.oblique_deg != 0) out_.tag(51, t.oblique_deg);
    out_.tag(7, t.style.empty() ? "Standard" : t.style);
    // Mirroring goes to group 71 as 2 for x and 4 for y, so both give 6.
    const int gen = (t.mirror_x ? 2 : 0) | (t.mirror_y ? 4 : 0);
    if (gen) out_.tag(71, gen);
    if (t.halign) out_.tag(72, t.halign);
    // Once either alignment is set, an alignment point is written; the insert point stands in when
    // none is stored.
    if (t.halign || t.valign) out_.point(11, t.align_point.value_or(t.insert));
    extrusion(p.extrusion);
  }
  void write(const Entity& e, const TextEnt& g, const std::string& h, const std::string& owner, bool paper) {
    common("TEXT", h, e.props, owner, paper);
    text_body(g, e.props);
    out_.tag(100, "AcDbText");
    if (g.valign) out_.tag(73, g.valign);
  }
  void write(const Entity& e, const AttribEnt& g, const std::string& h, const std::string& owner, bool paper) {
    // Attributes outside an INSERT can only be definitions.
    common(g.is_definition ? "ATTDEF" : "TEXT", h, e.props, owner, paper);
    text_body(g.text, e.props);
    if (g.is_definition) {
      // The attribute's tag is written both as the prompt (3) and as the tag (2).
      out_.tag(100, "AcDbAttributeDefinition").tag(280, 0).tag(3, g.tag).tag(2, g.tag).tag(70, g.invisible ? 1 : 0);
      if (g.text.valign) out_.tag(74, g.text.valign);
    } else {
      out_.tag(100, "AcDbText");
      if (g.text.valign) out_.tag(73, g.text.valign);
    }
  }
  void write(const Entity& e, const MTextEnt& g, const std::string& h, const std::string& owner, bool paper) {
    common("MTEXT", h, e.props, owner, paper);
    out_.tag(100, "AcDbMText").point(10, g.insert).tag(40, g.char_height).tag(41, g.rect_width);
    out_.tag(71, g.attachment).tag(72, g.drawing_direction);
    // Long contents go in 250-byte pieces, cut on character boundaries.
    std::string_view rest = g.contents;
    // Given a 300-byte UTF-8 string whose byte 250 is the second byte of a two-byte character, cut
    // moves back to 249. The first piece is then 249 bytes, and the character starts the next
    // piece. Pieces go under group 3, and the remainder of up to 250 bytes goes under group 1.
    while (rest.size() > 250) {
      std::size_t cut = 250;
      while (cut > 0 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) --cut;
      // If all 250 bytes are continuation bytes, the cut falls back to 250.
      if (cut == 0) cut = 250;
      out_.tag(3, rest.substr(0, cut));
      rest.remove_prefix(cut);
    }
    out_.tag(1, rest);
    out_.tag(7, g.style.empty() ? "Standard" : g.style);
    extrusion(e.props.extrusion);
    // An explicit x direction takes the place of the rotation; only one of the two is written.
    if (g.has_x_direction) {
      out_.point(11, g.x_direction);
    } else if (g.rotation_deg != 0) {
      out_.tag(50, g.rotation_deg);
    }
    out_.tag(73, g.line_spacing_style).tag(44, g.line_spacing_factor);
  }
  void write(const Entity& e, const InsertEnt& g, const std::string& h, const std::string& owner, bool paper) {
    // The INSERT is dropped when its block is unknown to the drawing or was not planned, such as
    // an extra paper layout.
    if (!d_.block(g.block) || !block_handles_.count(table_key(g.block))) return;
    common("INSERT", h, e.props, owner, paper);
    out_.tag(100, "AcDbBlockReference");
    if (!g.attribs.empty()) out_.tag(66, 1);
    // Uses the block's stored spelling of the name, not the spelling the INSERT gave.
    out_.tag(2, d_.block(g.block)->name).point(10, g.insert);
    // Scale, rotation, array counts and spacing are each written only when they differ from their
    // defaults.
    if (g.scale.x != 1) out_.tag(41, g.scale.x);
    if (g.scale.y != 1) out_.tag(42, g.scale.y);
    if (g.scale.z != 1) out_.tag(43, g.scale.z);
    if (g.rotation_deg != 0) out_.tag(50, g.rotation_deg);
    if (g.columns > 1) out_.tag(70, g.columns);
    if (g.rows > 1) out_.tag(71, g.rows);
    if (g.column_spacing != 0) out_.tag(44, g.column_spacing);
    if (g.row_spacing != 0) out_.tag(45, g.row_spacing);
    extrusion(e.props.extrusion);
    if (g.attribs.empty()) return;
    // Attributes follow as ATTRIB entities owned by the insert and are closed by a SEQEND, as
    // announced by group 66 above.
    for (const auto& a : g.attribs) {
      common("ATTRIB", new_handle(), e.props, h, paper);
      text_body(a.text, e.props);
      out_.tag(100, "AcDbAttribute").tag(280, 0).tag(2, a.tag).tag(70, a.invisible ? 1 : 0);
      if (a.text.valign) out_.tag(74, a.text.valign);
    }
    common("SEQEND", new_handle(), e.props, h, paper);
  }
  void write(const Entity& e, const HatchEnt& g, const std::string& h, const std::string& owner, bool paper) {
    if (g.paths.empty()) return;
    common("HATCH", h, e.props, owner, paper);
    out_.tag(100, "AcDbHatch").point(10, {0, 0, g.elevation}).point(210, e.props.extrusion);
    // A hatch with no pattern lines is written as SOLID whatever its pattern name, and gradients
    // are written as plain solid fills.
    const bool solid = g.solid || g.gradient || g.pattern_lines.empty();
    out_.tag(2, solid ? "SOLID" : (g.pattern_name.empty() ? "USER" : g.pattern_name));
    out_.tag(70, solid ? 1 : 0).tag(71, 0).tag(91, static_cast<int>(g.paths.size()));
    for (const auto& path : g.paths) {
      // Paths marked as polylines, or having no edges, are written as polyline boundaries with
      // flag bit 2 set; other paths clear that bit and write their edges. Bulges go on every
      // vertex once any vertex has one.
      if (path.is_polyline || path.edges.empty()) {
        const bool bulges =
            std::any_of(path.vertices.begin(), path.vertices.end(), [](const PolyVertex& v) { return v.bulge != 0; });
        out_.tag(92, (path.flags & ~2) | 2).tag(72, bulges ? 1 : 0).tag(73, path.closed ? 1 : 0);
        out_.tag(93, static_cast<int>(path.vertices.size()));
        for (const auto& v : path.vertices) {
          out_.point2(10, v.point);
          if (bulges) out_.tag(42, v.bulge);
        }
      } else {
        out_.tag(92, path.flags & ~2).tag(93, static_cast<int>(path.edges.size()));
        for (const auto& edge : path.edges) hatch_edge(edge);
      }
      // Each path is followed by a source boundary object count of 0.
      out_.tag(97, 0);
    }
    out_.tag(75, g.style).tag(76, solid ? 1 : 0);
    if (!solid) {
      // Pattern angle 0 and scale 1 are fixed; each line's own angle, base, offset and dashes are
      // written as stored.
      out_.tag(52, 0.0).tag(41, 1.0).tag(77, 0).tag(78, static_cast<int>(g.pattern_lines.size()));
      for (const auto& line : g.pattern_lines) {
        out_.tag(53, line.angle_deg).tag(43, line.base.x).tag(44, line.base.y);
        out_.tag(45, line.offset.x).tag(46, line.offset.y).tag(79, static_cast<int>(line.dashes.size()));
        for (double dash : line.dashes) out_.tag(49, dash);
      }
    }
    out_.tag(98, 0);
  }
  // Each edge starts with its type code, 1 to 4. Arcs and ellipses also write their direction flag
  // in group 73.
  void hatch_edge(const HatchEdge& edge) {
    switch (edge.type) {
      case HatchEdge::Type::Line:
        out_.tag(72, 1).point2(10, edge.start).point2(11, edge.end);
        break;
      case HatchEdge::Type::Arc:
        out_.tag(72, 2).point2(10, edge.center).tag(40, edge.radius);
        out_.tag(50, edge.start_angle).tag(51, edge.end_angle).tag(73, edge.ccw ? 1 : 0);
        break;
      case HatchEdge::Type::Ellipse:
        out_.tag(72, 3).point2(10, edge.center).point2(11, edge.major_axis).tag(40, edge.ratio);
        out_.tag(50, edge.start_angle).tag(51, edge.end_angle).tag(73, edge.ccw ? 1 : 0);
        break;
      case HatchEdge::Type::Spline: {
        const auto& s = edge.spline;
        // The edge is rational only when weights match control points one for one; the weights are
        // then interleaved with the points.
        const bool rational = !s.weights.empty() && s.weights.size() == s.control_points.size();
        out_.tag(72, 4).tag(94, s.degree).tag(73, rational ? 1 : 0).tag(74, s.periodic ? 1 : 0);
        out_.tag(95, static_cast<int>(s.knots.size())).tag(96, static_cast<int>(s.control_points.size()));
        for (double k : s.knots) out_.tag(40, k);
        for (std::size_t i = 0; i < s.control_points.size(); ++i) {
          out_.point2(10, {s.control_points[i].x, s.control_points[i].y});
          if (rational) out_.tag(42, s.weights[i]);
        }
        out_.tag(97, 0);
        break;
      }
    }
  }
  void write(const Entity& e, const SolidEnt& g, const std::string& h, const std::string& owner, bool paper) {
    // All three kinds write four corners as groups 10 to 13. Only 3DFACE writes edge visibility
    // flags, and only the other two write a normal.
    const bool face = g.kind == SolidEnt::Kind::Face3D;
    common(face ? "3DFACE" : g.kind == SolidEnt::Kind::Trace ? "TRACE" : "SOLID", h, e.props, owner, paper);
    out_.tag(100, face ? "AcDbFace" : "AcDbTrace");
    for (int i = 0; i < 4; ++i) out_.point(10 + i, g.corners[i]);
    if (face) {
      if (g.invisible_edges) out_.tag(70, g.invisible_edges);
    } else {
      extrusion(e.props.extrusion);
    }
  }
  void write(const Entity& e, const ImageEnt& g, const std::string& h, const std::string& owner, bool paper) {
    // Found by address in the list plan built from the same blocks that are written.
    const auto it = std::find_if(images_.begin(), images_.end(), [&](const ImageRef& r) { return r.image == &g; });
    if (it == images_.end()) return;
    // The handle is stored here for the IMAGEDEF_REACTOR that objects() writes later.
    it->entity_handle = h;
    common("IMAGE", h, e.props, owner, paper);
    out_.tag(100, "AcDbRasterImage").tag(90, 0).point(10, g.insert).point(11, g.u_vector).point(12, g.v_vector);
    out_.point2(13, g.size_pixels).tag(340, it->handles.def).tag(70, 3).tag(280, 0);
    out_.tag(281, 50).tag(282, 50).tag(283, 0).tag(360, it->handles.reactor).tag(71, 1).tag(91, 2);
    // The clip boundary is the whole image in pixel coordinates, e.g. a 640 by 480 image runs from
    // (-0.5,-0.5) to (639.5,479.5).
    out_.point2(14, {-0.5, -0.5}).point2(14, {g.size_pixels.x - 0.5, g.size_pixels.y - 0.5});
  }
  void write(const Entity& e, const XLineEnt& g, const std::string& h, const std::string& owner, bool paper) {
    common(g.ray ? "RAY" : "XLINE", h, e.props, owner, paper);
    out_.tag(100, g.ray ? "AcDbRay" : "AcDbXline").point(10, g.base).point(11, g.direction);
  }
  // Kinds the writer leaves out: their geometry lives in blocks or objects
  // that this writer does not produce.
  void write(const Entity&, const BlockRefEnt&, const std::string&, const std::string&, bool) {}
  void write(const Entity&, const LeaderEnt&, const std::string&, const std::string&, bool) {}
  void write(const Entity&, const MLeaderEnt&, const std::string&, const std::string&, bool) {}
  void write(const Entity&, const MLineEnt&, const std::string&, const std::string&, bool) {}
  void write(const Entity& e, const WipeoutEnt& g, const std::string& h, const std::string& owner, bool paper) {
    // A one-pixel image over the boundary's box; the boundary in that
    // pixel's coordinates (centre at the origin, y down).
    geom::Box box;
    for (const Vec2& p : g.boundary) box.add(p);
    const double w = box.max_x - box.min_x, ht = box.max_y - box.min_y;
    // Nothing is written for fewer than three points or a box with no width or height. The negated
    // tests also reject NaN sizes.
    if (g.boundary.size() < 3 || !(w > 0) || !(ht > 0)) return;
    common("WIPEOUT", h, e.props, owner, paper);
    // The image spans the box through u vector (w,0) and v vector (0,ht), and its definition
    // handle is "0".
    out_.tag(100, "AcDbWipeout").tag(90, 0).point(10, {box.min_x, box.min_y, 0});
    out_.point(11, {w, 0, 0}).point(12, {0, ht, 0}).point2(13, {1, 1}).tag(340, "0").tag(70, 7).tag(280, 1);
    out_.tag(281, 50).tag(282, 50).tag(283, 0).tag(360, "0").tag(71, 2);
    out_.tag(91, static_cast<int>(g.boundary.size() + 1));
    // The boundary is closed by repeating the first point, hence size+1 points. For example, box
    // (0,0)-(4,2) maps point (1,2) to (-0.25,-0.5).
    for (std::size_t i = 0; i <= g.boundary.size(); ++i) {
      const Vec2& p = g.boundary[i % g.boundary.size()];
      out_.point2(14, {(p.x - box.min_x) / w - 0.5, 0.5 - (p.y - box.min_y) / ht});
    }
  }
  // Viewports produce no output.
  void write(const Entity&, const ViewportEnt&, const std::string&, const std::string&, bool) {}

  // Entries are written as name (3) and handle (350) pairs in the given order. hard_owner adds
  // group 281 set to 1.
  void dictionary(const std::string& handle, const std::string& owner,
                  const std::vector<std::pair<std::string, std::string>>& entries, bool hard_owner = true) {
    out_.tag(0, "DICTIONARY").tag(5, handle).tag(330, owner).tag(100, "AcDbDictionary");
    if (hard_owner) out_.tag(281, 1);
    for (const auto& [name, target] : entries) out_.tag(3, name).tag(350, target);
  }

  // Plot settings are fixed to an A4 sheet with no device; only the name, tab order, extents and
  // block record vary. The Model layout also gets flag 1024.
  void layout(const std::string& handle, std::string_view name, int tab_order, const std::string& block_record) {
    out_.tag(0, "LAYOUT").tag(5, handle);
    out_.tag(102, "{ACAD_REACTORS").tag(330, layout_dict_).tag(102, "}");
    out_.tag(330, layout_dict_).tag(100, "AcDbPlotSettings").tag(1, "").tag(2, "none_device");
    out_.tag(4, "ISO_A4_(210.00_x_297.00_MM)").tag(6, "");
    out_.tag(40, 7.5).tag(41, 20.0).tag(42, 7.5).tag(43, 20.0).tag(44, 210.0).tag(45, 297.0);
    out_.tag(46, 0.0).tag(47, 0.0).tag(48, 0.0).tag(49, 0.0).tag(140, 0.0).tag(141, 0.0);
    out_.tag(142, 1.0).tag(143, 1.0).tag(70, name == "Model" ? 1024 : 0).tag(72, 1).tag(73, 0).tag(74, 5);
    out_.tag(7, "").tag(75, 16).tag(76, 0).tag(77, 2).tag(78, 300).tag(147, 1.0).tag(148, 0.0).tag(149, 0.0);
    out_.tag(100, "AcDbLayout").tag(1, name).tag(70, 1).tag(71, tab_order);
    out_.point2(10, {0, 0}).point2(11, {420, 297}).point(12, {0, 0, 0});
    const auto [lo, hi] = extents();
    out_.point(14, lo).point(15, hi).tag(146, 0.0);
    out_.point(13, {0, 0, 0}).point(16, {1, 0, 0}).point(17, {0, 1, 0}).tag(76, 1);
    out_.tag(330, block_record);
  }

  void objects() {
    out_.section("OBJECTS");
    // Image and wipeout entries are added only when plan found such entities, matching the CLASSES
    // section.
    std::vector<std::pair<std::string, std::string>> root = {{"ACAD_GROUP", group_dict_},
                                                             {"ACAD_LAYOUT", layout_dict_},
                                                             {"ACAD_PLOTSTYLENAME", plotstyle_dict_}};
    if (!images_.empty()) root.emplace_back("ACAD_IMAGE_DICT", image_dict_);
    if (wipeouts_) root.emplace_back("ACAD_WIPEOUT_VARS", wipeout_vars_);
    // The root dictionary is owned by "0" and written without the hard-owner flag.
    dictionary(root_dict_, "0", root, false);
    dictionary(group_dict_, root_dict_, {});
    dictionary(layout_dict_, root_dict_, {{"Layout1", paper_layout_}, {"Model", model_layout_}});
    // Defaults to the Normal placeholder, the same handle each layer's group 390 names.
    out_.tag(0, "ACDBDICTIONARYWDFLT").tag(5, plotstyle_dict_).tag(330, root_dict_).tag(100, "AcDbDictionary");
    out_.tag(281, 1).tag(3, "Normal").tag(350, normal_plotstyle_);
    out_.tag(100, "AcDbDictionaryWithDefault").tag(340, normal_plotstyle_);
    out_.tag(0, "ACDBPLACEHOLDER").tag(5, normal_plotstyle_).tag(330, plotstyle_dict_);
    if (wipeouts_) {
      // Frames hidden: a wipeout stands for a white fill, which has none.
      out_.tag(0, "WIPEOUTVARIABLES").tag(5, wipeout_vars_);
      out_.tag(102, "{ACAD_REACTORS").tag(330, root_dict_).tag(102, "}");
      out_.tag(330, root_dict_).tag(100, "AcDbWipeoutVariables").tag(70, 0);
    }
    // Each LAYOUT points to its block record, and that record names the layout in its group 340.
    layout(model_layout_, "Model", 0, block_handles_.at("*MODEL_SPACE").record);
    layout(paper_layout_, "Layout1", 1, block_handles_.at("*PAPER_SPACE").record);
    if (!images_.empty()) {
      std::vector<std::pair<std::string, std::string>> entries;
      std::set<std::string> names;
      for (std::size_t i = 0; i < images_.size(); ++i) {
        // Dictionary keys must be unique; the file's stem, numbered on clash.
        std::string stem = images_[i].image->file_path;
        const auto slash = stem.find_last_of("/\\");
        if (slash != std::string::npos) stem = stem.substr(slash + 1);
        const auto dot = stem.rfind('.');
        if (dot != std::string::npos && dot > 0) stem.resize(dot);
        if (stem.empty()) stem = "image";
        std::string key = stem;
        // Keys are compared in table_key form. Numbering starts at 2 and counts up until the key
        // is new.
        for (int n = 2; !names.insert(table_key(key)).second; ++n) key = stem + "_" + std::to_string(n);
        entries.emplace_back(key, images_[i].handles.def);
      }
      dictionary(image_dict_, root_dict_, entries);
      for (const auto& ref : images_) {
        const ImageEnt& g = *ref.image;
        out_.tag(0, "IMAGEDEF").tag(5, ref.handles.def);
        // Each definition lists the image dictionary and its reactor as reactors. The reactor
        // names the IMAGE handle stored by write, or "0" if none was stored.
        out_.tag(102, "{ACAD_REACTORS").tag(330, image_dict_).tag(330, ref.handles.reactor).tag(102, "}");
        out_.tag(330, image_dict_).tag(100, "AcDbRasterImageDef").tag(90, 0).tag(1, g.file_path);
        out_.point2(10, g.size_pixels).point2(11, {1, 1}).tag(280, 1).tag(281, 0);
        out_.tag(0, "IMAGEDEF_REACTOR").tag(5, ref.handles.reactor).tag(330, ref.entity_handle);
        out_.tag(100, "AcDbRasterImageDefReactor").tag(90, 2).tag(330, ref.entity_handle);
      }
    }
    out_.end_section();
  }

  // A block's record, BLOCK and ENDBLK handles, issued in that order.
  struct BlockHandles {
    std::string record, begin, end;
  };
  struct ImageHandles {
    std::string def, reactor;
  };
  // Links one planned image to its entity, its handles and, once written, its IMAGE handle.
  struct ImageRef {
    const Entity* entity;
    const ImageEnt* image;
    ImageHandles handles;
    std::string entity_handle = "0";
  };

  const Drawing& d_;
  AsciiWriter out_;
  // Handles start at hex 20; lower values are never issued.
  std::uint64_t next_handle_ = 0x20;
  // First-seen spellings, which set the order of records in each table.
  std::vector<std::string> layer_order_, linetype_order_, style_order_, block_names_;
  // The layer, linetype and style maps are keyed by table_key; table_handles_ is keyed by table
  // name.
  std::map<std::string, std::string> layer_handles_, linetype_handles_, style_handles_, table_handles_;
  std::map<std::string, BlockHandles> block_handles_;
  std::vector<ImageRef> images_;
  bool wipeouts_ = false;
  std::string wipeout_vars_;
  std::string vport_handle_, appid_handle_, dimstyle_handle_;
  std::string root_dict_, group_dict_, layout_dict_, plotstyle_dict_, normal_plotstyle_, image_dict_;
  std::string model_layout_, paper_layout_;
};

}  // namespace

// Each call uses a fresh writer, so handles restart at 20 for every file.
std::string write_dxf(const Drawing& drawing) { return DocumentWriter(drawing).run(); }

}  // namespace velloran::engine::dxfout
