#include "engine/dxf/reader.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <span>
#include <optional>
#include <unordered_map>

#include "engine/budget.h"
#include "engine/dxf/text_decoder.h"
#include "engine/dxf/tokens.h"
#include "engine/errors.h"
#include "engine/geom/geom.h"
#include "engine/io/files.h"
#include "engine/messages.h"
#include "engine/model/entity_kinds.h"
#include "engine/model/proxy_graphics.h"

namespace velloran::engine::dxf {
namespace {

using geom::kRadToDeg;
using Tags = std::span<const Token>;

// Sets one coordinate of `v` when `code` is base, base+10 or base+20.
bool coord(Vec3& v, int base, const Token& t) {
  if (t.code == base) {
    v.x = t.dbl();
  } else if (t.code == base + 10) {
    v.y = t.dbl();
  } else if (t.code == base + 20) {
    v.z = t.dbl();
  } else {
    return false;
  }
  return true;
}
bool coord2(Vec2& v, int base, const Token& t) {
  if (t.code == base) {
    v.x = t.dbl();
  } else if (t.code == base + 10) {
    v.y = t.dbl();
  } else {
    return false;
  }
  return true;
}

// A 32-bit "raw colour" of multileaders: the top byte says by layer, by
// block, RGB or an ACI index.
Color raw_color(std::int64_t raw) {
  Color c;
  const auto v = static_cast<std::uint32_t>(raw);
  switch (v >> 24) {
    case 0xC0: c.aci = Color::kByLayer; break;
    case 0xC1: c.aci = Color::kByBlock; break;
    case 0xC2: c.aci = 7; c.rgb = v & 0xFFFFFF; break;
    case 0xC3: c.aci = static_cast<int>(v & 0xFF); break;
    default: break;
  }
  return c;
}

bool usable(const Vec3& v) { return std::fabs(v.x) < 1e19 && std::fabs(v.y) < 1e19 && std::fabs(v.z) < 1e19; }

struct Pending {
  Block* block;
  std::size_t index;
  std::string handle;
};

enum class Seq { None, Polyline, Insert };

// One entity record on its way into the model: what every kind has, and
// what its kind's function fills in.
struct EntityRead {
  std::string_view type;
  Tags tags;  // all the record's tags
  Tags all;   // the entity's own tags, up to its extended data
  Entity e;
  std::string owner;
  bool paper = false;
  Block* fixed_block = nullptr;  // the block being read, or null in ENTITIES
  // The entity opens a sequence of VERTEX or ATTRIB records.
  bool seq_after = false;
  Seq seq_kind = Seq::None;
};

class Reader;

// The entity table: a record's name, the model's kind it becomes, and the
// function that reads it. Continuation records add to the open POLYLINE or
// INSERT instead of making an entity of their own.
struct EntityRow {
  std::string_view name;
  std::string_view kind;
  void (Reader::*read)(EntityRead&);
  bool continuation = false;
};

class Reader {
 public:
  Reader(std::string_view bytes, Report* report) : tok_(bytes), report_(report) {}
  Drawing run();
  static std::vector<ReaderKind> kinds();

 private:
  // Token stream.
  bool advance();
  [[noreturn]] void truncated() const { tok_.fail(tok_.end_place(), msg::DXF_TRUNCATED); }
  void read_object();
  // Reads the section's records up to its ENDSEC, calling `visit` with each
  // record read into type_ and tags_.
  template <class Visit>
  void for_each_record(Visit&& visit) {
    while (!cur_.is(0, "ENDSEC")) {
      if (cur_.code != 0) {
        if (!advance()) truncated();
        continue;
      }
      read_object();
      visit();
    }
  }
  std::string str(const Token& t) { return dec_.decode(t.text); }

  // Sections.
  void skip_section();
  void read_header();
  void header_var(std::string_view name, Tags tags);
  void read_tables();
  void table_entry(std::string_view type, Tags tags);
  void read_blocks();
  void read_entities_section();
  void read_objects();
  void finish();

  // Entities.
  void entity(std::string_view type, Tags tags, Block* fixed_block);
  static const EntityRow kEntityTable[];
  static const EntityRow* find_row(std::string_view type);
  void left_out(std::string_view type);
  bool proxy(EntityRead& in, std::size_t own_from);
  const ProxyTables& proxy_tables();
  // One function per kind, as the entity table names them.
  void read_seqend(EntityRead& in);
  void read_vertex(EntityRead& in);
  void read_attrib(EntityRead& in);
  void read_line(EntityRead& in);
  void read_point(EntityRead& in);
  void read_circle(EntityRead& in);
  void read_ellipse(EntityRead& in);
  void read_lwpolyline(EntityRead& in);
  void read_polyline(EntityRead& in);
  void read_spline(EntityRead& in);
  void read_text(EntityRead& in);
  void read_attdef(EntityRead& in);
  void read_mtext(EntityRead& in);
  void read_insert(EntityRead& in);
  void read_dimension(EntityRead& in);
  void read_leader(EntityRead& in);
  void read_multileader(EntityRead& in);
  void read_hatch(EntityRead& in);
  void read_solid(EntityRead& in);
  void read_image(EntityRead& in);
  void read_xline(EntityRead& in);
  void read_mesh(EntityRead& in);
  void read_mline(EntityRead& in);
  void read_viewport(EntityRead& in);
  std::size_t common(EntityProps& p, Tags tags, std::string& owner, bool& paper);
  Block* block_for(std::string_view owner, bool paper);
  Block& block_named(const std::string& name);
  void close_seq() { seq_ = Seq::None; }

  Tokenizer tok_;
  Token cur_;
  bool end_ = false;
  std::string_view type_;
  std::vector<Token> tags_;
  std::uint64_t tags_read_ = 0;  // for the budget's cancellation point
  TextDecoder dec_;
  Report* report_;
  Drawing d_;
  bool utf8_by_version_ = false;

  std::unordered_map<std::string, std::string> record_names_;   // block record handle -> name
  std::unordered_map<std::string, std::string> layout_records_; // layout handle -> block record name
  std::unordered_map<std::string, std::string> layer_names_;    // layer handle -> name
  std::unordered_map<std::string, std::string> style_names_;    // style handle -> name
  std::unordered_map<std::string, std::string> image_paths_;    // IMAGEDEF handle -> path
  // The layer and linetype tables in their stored order: proxy graphics
  // refer to them by index.
  std::vector<std::string> layer_order_, linetype_order_;
  std::optional<ProxyTables> proxy_tables_;
  std::vector<Pending> pending_images_, pending_clips_;
  // SORTENTSTABLE: the block record's handle and its sort handles, applied
  // once every entity is read.
  std::vector<std::pair<std::string, std::vector<SortHandle>>> sort_tables_;
  bool wipeout_frame_ = false;
  bool wipeout_frame_seen_ = false;

  std::string last_owner_;
  bool last_paper_ = false;
  Block* last_block_ = nullptr;

  Seq seq_ = Seq::None;
  Entity* seq_entity_ = nullptr;  // the open POLYLINE or INSERT (chunk elements stay put)

  // A block's list keeps its entities in place as it grows, so the open
  // sequence's entity may be held by address.
  static ChunkedList<Entity>& staged(Block* b) { return b->entities; }
};

// The most frequent kinds first: a record's name is looked up in order.
const EntityRow Reader::kEntityTable[] = {
    {"LINE", "LINE", &Reader::read_line},
    {"LWPOLYLINE", "LWPOLYLINE", &Reader::read_lwpolyline},
    {"VERTEX", "POLYLINE", &Reader::read_vertex, true},
    {"ARC", "ARC", &Reader::read_circle},
    {"CIRCLE", "CIRCLE", &Reader::read_circle},
    {"TEXT", "TEXT", &Reader::read_text},
    {"INSERT", "INSERT", &Reader::read_insert},
    {"ATTRIB", "ATTRIB", &Reader::read_attrib, true},
    {"SEQEND", "POLYLINE", &Reader::read_seqend, true},
    {"POLYLINE", "POLYLINE", &Reader::read_polyline},
    {"MTEXT", "MTEXT", &Reader::read_mtext},
    {"HATCH", "HATCH", &Reader::read_hatch},
    {"SOLID", "SOLID", &Reader::read_solid},
    {"POINT", "POINT", &Reader::read_point},
    {"SPLINE", "SPLINE", &Reader::read_spline},
    {"ELLIPSE", "ELLIPSE", &Reader::read_ellipse},
    {"DIMENSION", "DIMENSION", &Reader::read_dimension},
    {"ATTDEF", "ATTDEF", &Reader::read_attdef},
    {"3DFACE", "3DFACE", &Reader::read_solid},
    {"TRACE", "TRACE", &Reader::read_solid},
    {"LEADER", "LEADER", &Reader::read_leader},
    {"MULTILEADER", "MULTILEADER", &Reader::read_multileader},
    {"MLEADER", "MULTILEADER", &Reader::read_multileader},
    {"ACAD_TABLE", "ACAD_TABLE", &Reader::read_dimension},
    {"ARC_DIMENSION", "DIMENSION", &Reader::read_dimension},
    {"LARGE_RADIAL_DIMENSION", "DIMENSION", &Reader::read_dimension},
    {"IMAGE", "IMAGE", &Reader::read_image},
    {"WIPEOUT", "WIPEOUT", &Reader::read_image},
    {"MESH", "MESH", &Reader::read_mesh},
    {"MLINE", "MLINE", &Reader::read_mline},
    {"XLINE", "XLINE", &Reader::read_xline},
    {"RAY", "RAY", &Reader::read_xline},
    {"VIEWPORT", "VIEWPORT", &Reader::read_viewport},
};

const EntityRow* Reader::find_row(std::string_view type) {
  for (const EntityRow& row : kEntityTable) {
    if (row.name == type) return &row;
  }
  return nullptr;
}

std::vector<ReaderKind> Reader::kinds() {
  std::vector<ReaderKind> out;
  for (const EntityRow& row : kEntityTable) out.push_back(ReaderKind{row.name, row.kind});
  return out;
}

// An entity of a kind the model does not hold: counted by its name.
void Reader::left_out(std::string_view type) {
  if (!report_) return;
  report_->add(ReportSection::not_drawn, std::string(kReportEntityPrefix) + std::string(type), type);
}

bool Reader::advance() {
  do {
    if (!tok_.next(cur_)) {
      end_ = true;
      return false;
    }
  } while (cur_.code == 999);
  return true;
}

// Collects the tags after the current (0, type) tag up to the next 0 tag.
void Reader::read_object() {
  type_ = cur_.text;
  tags_.clear();
  for (;;) {
    if (++tags_read_ % 65536 == 0) budget::check();
    if (!advance()) truncated();
    if (cur_.code == 0) return;
    tags_.push_back(cur_);
  }
}

Drawing Reader::run() {
  try {
    if (!advance()) throw ConversionError(ErrorCode::not_a_drawing, "");
  } catch (const ConversionError&) {
    tok_.fail(tok_.binary() ? 0 : 1, msg::DXF_NOT_A_DRAWING, ErrorCode::not_a_drawing);
  }
  if (cur_.code != 0) tok_.fail(cur_.where, msg::DXF_NOT_A_DRAWING, ErrorCode::not_a_drawing);
  bool any_section = false;
  while (!end_) {
    if (cur_.is(0, "EOF")) break;
    if (!cur_.is(0, "SECTION")) {
      if (any_section) tok_.fail(cur_.where, msg::DXF_BAD_STRUCTURE);
      tok_.fail(cur_.where, msg::DXF_NOT_A_DRAWING, ErrorCode::not_a_drawing);
    }
    any_section = true;
    if (!advance()) truncated();
    if (cur_.code != 2) tok_.fail(cur_.where, msg::DXF_BAD_STRUCTURE);
    const std::string_view name = cur_.text;
    if (!advance()) truncated();
    if (name == "HEADER") {
      read_header();
    } else if (name == "TABLES") {
      read_tables();
    } else if (name == "BLOCKS") {
      read_blocks();
    } else if (name == "ENTITIES") {
      read_entities_section();
    } else if (name == "OBJECTS") {
      read_objects();
    } else {
      skip_section();
    }
    // The current tag is (0, ENDSEC).
    advance();
  }
  finish();
  return std::move(d_);
}

void Reader::skip_section() {
  while (!cur_.is(0, "ENDSEC")) {
    if (!advance()) truncated();
  }
}

// ---------------------------------------------------------------- HEADER

void Reader::read_header() {
  for (;;) {
    if (cur_.is(0, "ENDSEC")) return;
    if (cur_.code != 9) {
      if (!advance()) truncated();
      continue;
    }
    const std::string_view name = cur_.text;
    tags_.clear();
    for (;;) {
      if (!advance()) truncated();
      if (cur_.code == 9 || cur_.code == 0) break;
      tags_.push_back(cur_);
    }
    header_var(name, tags_);
  }
}

void Reader::header_var(std::string_view name, Tags tags) {
  Header& h = d_.header;
  if (tags.empty()) return;
  const Token& t = tags.front();
  auto point = [&]() {
    Vec3 v;
    for (const Token& x : tags) coord(v, 10, x);
    return v;
  };
  if (name == "$ACADVER") {
    h.acadver = std::string(t.text);
    if (h.acadver >= "AC1021") {
      dec_.use_utf8();
      utf8_by_version_ = true;
    } else {
      dec_.use_codepage(h.codepage.empty() ? std::string_view("ANSI_1252") : std::string_view(h.codepage));
    }
  } else if (name == "$DWGCODEPAGE") {
    h.codepage = std::string(t.text);
    if (!utf8_by_version_) dec_.use_codepage(h.codepage);
  } else if (name == "$LTSCALE") {
    h.ltscale = t.dbl();
  } else if (name == "$PSLTSCALE") {
    h.psltscale = t.i64() != 0;
  } else if (name == "$CELTSCALE") {
    h.celtscale = t.dbl();
  } else if (name == "$LWDEFAULT") {
    h.lwdefault = t.i32();
  } else if (name == "$LWDISPLAY") {
    h.lwdisplay = t.i64() != 0;
  } else if (name == "$INSUNITS") {
    h.insunits = t.i32();
  } else if (name == "$MEASUREMENT") {
    h.measurement = t.i32();
  } else if (name == "$TILEMODE") {
    h.tilemode = t.i64() != 0;
  } else if (name == "$EXTMIN" || name == "$EXTMAX" || name == "$PEXTMIN" || name == "$PEXTMAX") {
    Vec3 v = point();
    if (!usable(v)) return;
    if (name == "$EXTMIN") h.extmin = v;
    if (name == "$EXTMAX") h.extmax = v;
    if (name == "$PEXTMIN") h.pextmin = v;
    if (name == "$PEXTMAX") h.pextmax = v;
  } else if (name == "$LIMMIN" || name == "$LIMMAX") {
    Vec3 v = point();
    (name == "$LIMMIN" ? h.limmin : h.limmax) = Vec2{v.x, v.y};
  } else if (name == "$TEXTSTYLE") {
    h.textstyle = str(t);
  } else if (name == "$TEXTSIZE") {
    h.textsize = t.dbl();
  } else if (name == "$PDSIZE") {
    h.pdsize = t.dbl();
  } else if (name == "$PDMODE") {
    h.pdmode = t.i32();
  }
}

// ---------------------------------------------------------------- TABLES

// Entries are known by their own type (0 LAYER, 0 STYLE, ...), so the
// TABLE and ENDTAB records themselves carry nothing the model needs.
void Reader::read_tables() {
  for_each_record([&] {
    if (type_ != "TABLE" && type_ != "ENDTAB") table_entry(type_, tags_);
  });
}

void Reader::table_entry(std::string_view type, Tags tags) {
  std::string handle;
  std::string name;
  for (const Token& t : tags) {
    if (t.code == 1001) break;
    if ((t.code == 5 || t.code == 105) && handle.empty()) handle = table_key(t.text);
    if (t.code == 2 && name.empty()) name = str(t);
  }
  if (type == "LAYER") {
    if (name.empty()) return;
    Layer l;
    l.name = name;
    for (const Token& t : tags) {
      switch (t.code) {
        case 62: l.color.aci = t.i32(); break;
        case 420: l.color.rgb = static_cast<std::uint32_t>(t.i64()) & 0xFFFFFF; break;
        case 6: l.linetype = str(t); break;
        case 70: l.frozen = (t.i64() & 1) != 0; break;
        case 290: l.plot = t.i64() != 0; break;
        case 370: l.lineweight = t.i32(); break;
        default: break;
      }
      if (t.code == 1001) break;
    }
    l.off = l.color.aci < 0;
    if (!handle.empty()) layer_names_[handle] = l.name;
    layer_order_.push_back(l.name);
    d_.layers[table_key(l.name)] = std::move(l);
  } else if (type == "VIEW" || type == "VPORT") {
    // Named views, and the active viewport's window: plan views are kept
    // (their centre is relative to the target); others do not map onto
    // the plan.
    if (name.empty()) return;
    const bool view = type == "VIEW";
    if (!view && table_key(name) != "*ACTIVE") return;
    Vec2 center;
    Vec3 target, direction{0, 0, 1};
    double height = 0, width = 0;
    int flags = 0;
    for (const Token& t : tags) {
      if (t.code == 1001) break;
      coord2(center, view ? 10 : 12, t);
      coord(target, view ? 12 : 17, t);
      coord(direction, view ? 11 : 16, t);
      if (t.code == 40) height = t.dbl();
      if (t.code == 41) width = t.dbl();
      if (t.code == 70) flags = t.i32();
    }
    const bool plan = std::abs(direction.x) < 1e-9 && std::abs(direction.y) < 1e-9 && direction.z > 0;
    if (!plan || !(height > 0)) return;
    const Vec2 at{target.x + center.x, target.y + center.y};
    if (view) {
      d_.views.push_back(View{.name = name, .center = at, .width = width, .height = height,
                              .paper_space = (flags & 1) != 0});
    } else if (!d_.display_center) {
      // A drawing may hold several *ACTIVE entries (tiled viewports): the first is the current one.
      d_.display_center = at;
      d_.display_height = height;
      d_.display_aspect = width;  // group 41 of VPORT is the aspect ratio
    }
  } else if (type == "LTYPE") {
    if (name.empty()) return;
    Linetype lt;
    lt.name = name;
    for (const Token& t : tags) {
      if (t.code == 1001) break;
      if (t.code == 3) lt.description = str(t);
      if (t.code == 40) lt.total_length = t.dbl();
      if (t.code == 49) lt.elements.push_back(t.dbl());
    }
    linetype_order_.push_back(lt.name);
    d_.linetypes[table_key(lt.name)] = std::move(lt);
  } else if (type == "STYLE") {
    if (name.empty()) return;
    TextStyle s;
    s.name = name;
    bool acad = false;
    for (const Token& t : tags) {
      if (t.code == 1001) {
        acad = t.text == "ACAD";
        continue;
      }
      if (t.code >= 1000) {
        if (!acad) continue;
        if (t.code == 1000 && s.family.empty()) s.family = str(t);
        if (t.code == 1071) {
          const auto f = static_cast<std::uint32_t>(t.i64());
          s.italic = (f & 0x1000000) != 0;
          s.bold = (f & 0x2000000) != 0;
        }
        continue;
      }
      switch (t.code) {
        case 70: s.vertical = (t.i64() & 4) != 0; break;
        case 40: s.fixed_height = t.dbl(); break;
        case 41: s.width_factor = t.dbl(); break;
        case 50: s.oblique_deg = t.dbl(); break;
        case 3: s.font_file = str(t); break;
        case 4: s.big_font_file = str(t); break;
        default: break;
      }
    }
    if (!handle.empty()) style_names_[handle] = s.name;
    d_.text_styles[table_key(s.name)] = std::move(s);
  } else if (type == "DIMSTYLE") {
    if (name.empty()) return;
    DimStyle ds;
    ds.name = name;
    for (const Token& t : tags) {
      if (t.code == 1001) break;
      if (t.code == 41) ds.arrow_size = t.dbl();
      if (t.code == 40) ds.scale = t.dbl();
    }
    d_.dim_styles[table_key(ds.name)] = std::move(ds);
  } else if (type == "BLOCK_RECORD") {
    if (name.empty()) return;
    if (!handle.empty()) record_names_[handle] = name;
    for (const Token& t : tags) {
      if (t.code == 1001) break;
      if (t.code == 340) layout_records_[table_key(t.text)] = name;
    }
  }
}

// ---------------------------------------------------------------- BLOCKS

Block& Reader::block_named(const std::string& name) {
  auto [it, inserted] = d_.blocks.try_emplace(table_key(name));
  if (inserted) it->second.name = name;
  return it->second;
}

void Reader::read_blocks() {
  Block* current = nullptr;
  for_each_record([&] {
    if (type_ == "BLOCK") {
      close_seq();
      std::string name;
      Vec3 base;
      int flags = 0;
      for (const Token& t : tags_) {
        if (t.code == 1001) break;
        if (t.code == 2 && name.empty()) name = str(t);
        if (t.code == 70) flags = t.i32();
        coord(base, 10, t);
      }
      if (name.empty()) name = "*Unnamed";
      current = &block_named(name);
      current->base_point = base;
      current->flags = flags;
    } else if (type_ == "ENDBLK") {
      close_seq();
      current = nullptr;
    } else if (current) {
      entity(type_, tags_, current);
    }
  });
  close_seq();
}

void Reader::read_entities_section() {
  for_each_record([&] { entity(type_, tags_, nullptr); });
  close_seq();
}

// ---------------------------------------------------------------- OBJECTS

void Reader::read_objects() {
  while (!cur_.is(0, "ENDSEC")) {
    if (cur_.code != 0) {
      if (!advance()) truncated();
      continue;
    }
    read_object();
    if (type_ == "LAYOUT") {
      Layout l;
      std::string handle;
      std::string record_handle;
      int region = 0;  // 0 before the subclasses, 1 plot settings, 2 layout
      for (const Token& t : tags_) {
        if (t.code == 1001) break;
        if (t.code == 100) {
          region = t.text == "AcDbLayout" ? 2 : 1;
          continue;
        }
        if (t.code == 5 && handle.empty()) handle = table_key(t.text);
        if (region == 1) {
          if (t.code == 46) l.plot_origin_mm.x = t.dbl();
          if (t.code == 47) l.plot_origin_mm.y = t.dbl();
          if (t.code == 48) l.window_min.x = t.dbl();
          if (t.code == 49) l.window_min.y = t.dbl();
          if (t.code == 140) l.window_max.x = t.dbl();
          if (t.code == 141) l.window_max.y = t.dbl();
          switch (t.code) {
            case 2: l.plotter = str(t); break;
            case 4: l.paper_name = str(t); break;
            case 6: l.view_name = str(t); break;
            case 7: l.style_sheet = str(t); break;
            case 70: l.plot_flags = t.i32(); break;
            case 72: l.paper_units = t.i32(); break;
            case 74: l.plot_type = static_cast<PlotType>(std::clamp(t.i32(), 0, 5)); break;
            case 75: l.standard_scale_type = t.i32(); break;
            case 142: l.scale_paper = t.dbl(); break;
            case 143: l.scale_drawing = t.dbl(); break;
            case 147: l.standard_scale = t.dbl(); break;
            case 40: l.margin_left = t.dbl(); break;
            case 41: l.margin_bottom = t.dbl(); break;
            case 42: l.margin_right = t.dbl(); break;
            case 43: l.margin_top = t.dbl(); break;
            case 44: l.paper_size_mm.x = t.dbl(); break;
            case 45: l.paper_size_mm.y = t.dbl(); break;
            case 73: l.plot_rotation = static_cast<int>(t.i64() & 3); break;
            default: break;
          }
        } else if (region == 2) {
          if (t.code == 1) l.name = str(t);
          if (t.code == 71) l.tab_order = t.i32();
          if ((t.code == 330 || t.code == 340) && record_handle.empty()) record_handle = table_key(t.text);
          coord2(l.limits_min, 10, t);
          coord2(l.limits_max, 11, t);
          coord(l.extents_min, 14, t);
          coord(l.extents_max, 15, t);
        }
      }
      if (auto it = record_names_.find(record_handle); it != record_names_.end()) {
        l.block_record = it->second;
      } else if (auto jt = layout_records_.find(handle); jt != layout_records_.end()) {
        l.block_record = jt->second;
      }
      d_.layouts.push_back(std::move(l));
    } else if (type_ == "IMAGEDEF") {
      std::string handle;
      std::string path;
      for (const Token& t : tags_) {
        if (t.code == 1001) break;
        if (t.code == 5 && handle.empty()) handle = table_key(t.text);
        if (t.code == 1) path = str(t);
      }
      if (!handle.empty()) image_paths_[handle] = std::move(path);
    } else if (type_ == "SORTENTSTABLE") {
      // After the subclass marker: the block record (330), then pairs of
      // entity (331) and the handle it is drawn by (5).
      std::string record;
      std::vector<SortHandle> table;
      std::optional<std::uint64_t> entity;
      bool in_table = false;
      for (const Token& t : tags_) {
        if (t.code == 1001) break;
        if (t.code == 100) {
          in_table = t.text == "AcDbSortentsTable";
          continue;
        }
        if (!in_table) continue;
        if (t.code == 330 && record.empty()) record = table_key(t.text);
        if (t.code == 331) entity = handle_value(t.text);
        if (t.code == 5 && entity) {
          if (const auto sort = handle_value(t.text)) table.push_back({*entity, *sort});
          entity.reset();
        }
      }
      if (!record.empty() && !table.empty()) sort_tables_.emplace_back(std::move(record), std::move(table));
    } else if (type_ == "MLINESTYLE") {
      // Elements come as offset (49), colour (62, 420) and linetype (6).
      MLineStyle st;
      bool own = false;
      for (const Token& t : tags_) {
        if (t.code == 1001) break;
        if (t.code == 100) {
          own = t.text == "AcDbMlineStyle";
          continue;
        }
        if (!own) continue;
        switch (t.code) {
          case 2: st.name = str(t); break;
          case 70: st.flags = t.i32(); break;
          case 51: st.start_angle_deg = t.dbl(); break;
          case 52: st.end_angle_deg = t.dbl(); break;
          case 49: st.elements.push_back(MLineStyle::Element{t.dbl(), {}, "BYLAYER"}); break;
          case 62:
            if (st.elements.empty()) st.fill_color.aci = t.i32();
            else st.elements.back().color.aci = t.i32();
            break;
          case 420:
            if (st.elements.empty()) st.fill_color.rgb = static_cast<std::uint32_t>(t.i64()) & 0xFFFFFF;
            else st.elements.back().color.rgb = static_cast<std::uint32_t>(t.i64()) & 0xFFFFFF;
            break;
          case 6:
            if (!st.elements.empty()) st.elements.back().linetype = str(t);
            break;
          default: break;
        }
      }
      if (!st.name.empty()) d_.mline_styles[table_key(st.name)] = std::move(st);
    } else if (type_ == "WIPEOUTVARIABLES") {
      for (const Token& t : tags_) {
        if (t.code == 1001) break;
        if (t.code == 70) {
          wipeout_frame_ = t.i64() != 0;
          wipeout_frame_seen_ = true;
        }
      }
    }
  }
}

// ---------------------------------------------------------------- finish

void Reader::finish() {
  block_named("*Model_Space");
  for (Pending& p : pending_images_) {
    auto it = image_paths_.find(p.handle);
    if (it == image_paths_.end() || p.index >= p.block->entities.size()) continue;
    if (auto* img = std::get_if<ImageEnt>(&p.block->entities[p.index].geometry)) img->file_path = it->second;
  }
  if (!pending_clips_.empty()) {
    std::unordered_map<std::string, const Entity*> by_handle;
    for (const auto& [key, b] : d_.blocks) {
      for (const Entity& e : b.entities) {
        if (!e.props.handle.empty()) by_handle.emplace(table_key(e.props.handle), &e);
      }
    }
    for (Pending& p : pending_clips_) {
      auto it = by_handle.find(p.handle);
      if (it == by_handle.end() || p.index >= p.block->entities.size()) continue;
      auto* vp = std::get_if<ViewportEnt>(&p.block->entities[p.index].geometry);
      if (!vp) continue;
      const Geometry& g = it->second->geometry;
      if (const auto* lw = std::get_if<LwPolylineEnt>(&g)) {
        for (const PolyVertex& v : lw->vertices) vp->clip_boundary.push_back(v.point);
      } else if (const auto* pl = std::get_if<PolylineEnt>(&g)) {
        for (const PolyVertex& v : pl->vertices) vp->clip_boundary.push_back(v.point);
        for (const Vec3& v : pl->points) vp->clip_boundary.push_back(Vec2{v.x, v.y});
      }
    }
  }
  if (wipeout_frame_seen_) {
    for (auto& [key, b] : d_.blocks) {
      for (Entity& e : b.entities) {
        if (auto* w = std::get_if<WipeoutEnt>(&e.geometry)) w->frame = wipeout_frame_;
      }
    }
  }
  // Draw order last: the fixes above find entities by their place.
  for (const auto& [record, table] : sort_tables_) {
    auto it = record_names_.find(record);
    if (it == record_names_.end()) continue;
    if (auto b = d_.blocks.find(table_key(it->second)); b != d_.blocks.end()) apply_draw_order(b->second, table);
  }
  d_.active_layout_block = d_.header.tilemode ? "*MODEL_SPACE" : "*PAPER_SPACE";
  // The active layout's key always names a block, even an empty one.
  if (!d_.header.tilemode) block_named("*Paper_Space");
}

// ---------------------------------------------------------------- entities

// Fills the properties every entity has; returns the index of the first
// tag of the entity's own data.
std::size_t Reader::common(EntityProps& p, Tags tags, std::string& owner, bool& paper) {
  bool in_group = false;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const Token& t = tags[i];
    if (in_group) {
      if (t.code == 102) in_group = false;
      continue;
    }
    switch (t.code) {
      case 102:
        in_group = !t.text.empty() && t.text.front() == '{';
        break;
      case 100:
        if (t.text != "AcDbEntity") return i;
        break;
      case 1001:
        // Extended data before any subclass marker (R12): every tag before
        // it is the entity's own as well.
        return tags.size();
      case 5:
        if (p.handle.empty()) p.handle = std::string(t.text);
        break;
      case 330:
        if (owner.empty()) owner = table_key(t.text);
        break;
      case 67: paper = t.i64() == 1; break;
      case 8: p.layer = str(t); break;
      case 6: p.linetype = str(t); break;
      case 62: p.color.aci = t.i32(); break;
      case 420: p.color.rgb = static_cast<std::uint32_t>(t.i64()) & 0xFFFFFF; break;
      case 370: p.lineweight = t.i32(); break;
      case 48: p.linetype_scale = t.dbl(); break;
      case 60: p.invisible = t.i64() != 0; break;
      case 440: {
        const auto v = static_cast<std::uint32_t>(t.i64());
        p.transparency = (v & 0x02000000) ? 255 - static_cast<int>(v & 0xFF) : 0;
        break;
      }
      default:
        break;
    }
  }
  return tags.size();
}

// The ENTITIES section holds model space and the active layout's paper
// space only. The owner names the block record; a record with another name
// (seen in files from some converters) falls back to the paper-space flag.
Block* Reader::block_for(std::string_view owner, bool paper) {
  if (!owner.empty()) {
    if (owner == last_owner_ && paper == last_paper_ && last_block_) return last_block_;
    auto it = record_names_.find(std::string(owner));
    if (it != record_names_.end()) {
      const std::string key = table_key(it->second);
      if (key.rfind("*MODEL_SPACE", 0) == 0 || key.rfind("*PAPER_SPACE", 0) == 0) {
        last_owner_ = std::string(owner);
        last_paper_ = paper;
        last_block_ = &block_named(it->second);
        return last_block_;
      }
    }
  }
  return &block_named(paper ? "*Paper_Space" : "*Model_Space");
}

namespace {

// The entity's own tags, up to its extended data.
Tags own_tags(Tags tags, std::size_t from) {
  std::size_t end = from;
  while (end < tags.size() && tags[end].code != 1001) ++end;
  return tags.subspan(from, end - from);
}

void extrusion(EntityProps& p, const Token& t) { coord(p.extrusion, 210, t); }

// The single-line text fields shared by TEXT, ATTRIB and ATTDEF; the
// vertical alignment is group 73 in TEXT and 74 in attributes.
void parse_text_fields(TextEnt& x, const Token& t, bool attrib) {
  switch (t.code) {
    case 40: x.height = t.dbl(); break;
    case 50: x.rotation_deg = t.dbl(); break;
    case 41: x.width_factor = t.dbl(); break;
    case 51: x.oblique_deg = t.dbl(); break;
    case 71: {
      const auto f = t.i64();
      x.mirror_x = (f & 2) != 0;
      x.mirror_y = (f & 4) != 0;
      break;
    }
    case 72: x.halign = t.i32(); break;
    case 73:
      if (!attrib) x.valign = t.i32();
      break;
    case 74:
      if (attrib) x.valign = t.i32();
      break;
    default:
      if (!coord(x.insert, 10, t) && (t.code == 11 || t.code == 21 || t.code == 31)) {
        if (!x.align_point) x.align_point = Vec3{};
        coord(*x.align_point, 11, t);
      }
      break;
  }
}

// Where the HATCH reader is: codes 10, 20, 40, 72, 73, 97 mean different
// things in the boundary paths, their edges and the pattern.
struct HatchState {
  HatchPath* path = nullptr;
  HatchEdge* edge = nullptr;
  HatchPatternLine* line = nullptr;
  bool in_paths = false;
  bool after_paths = false;
  bool spline_fit_count_seen = false;
  int gradient_colors = 0;
  int true_colors = 0;
};

}  // namespace

namespace {

// The proxy graphics among `tags`: the binary chunks (group 310) after the
// first size tag (92, or 160 from R2010) that chunks follow, up to that
// size. Nothing when there is no such group; a stream past the decoder's
// bound, or chunks that are not hexadecimal, come back empty.
std::optional<std::string> proxy_graphics_bytes(Tags tags) {
  for (std::size_t i = 0; i + 1 < tags.size(); ++i) {
    if ((tags[i].code != 92 && tags[i].code != 160) || tags[i + 1].code != 310) continue;
    const std::int64_t size = tags[i].i64();
    std::string bytes;
    if (size <= 0 || static_cast<std::uint64_t>(size) > kProxyMaxBytes) return bytes;
    for (std::size_t k = i + 1; k < tags.size() && tags[k].code == 310; ++k) {
      if (bytes.size() >= static_cast<std::size_t>(size)) break;
      if (tags[k].from_binary) {
        bytes.append(tags[k].text);
      } else if (!append_hex_chunk(bytes, tags[k].text)) {
        return std::string();
      }
    }
    return bytes;
  }
  return std::nullopt;
}

}  // namespace

const ProxyTables& Reader::proxy_tables() {
  if (!proxy_tables_) {
    ProxyTables t;
    t.layers = layer_order_;
    t.linetypes = linetype_order_;
    t.style_for_font = [this](std::string_view font) -> std::string {
      for (const auto& [key, style] : d_.text_styles) {
        if (geom::iequals(style.font_file, font)) return style.name;
      }
      return {};
    };
    t.decode_text = [this](std::string_view raw) { return dec_.decode(raw); };
    t.r2000_or_later = d_.header.acadver.empty() || d_.header.acadver >= "AC1015";
    proxy_tables_ = std::move(t);
  }
  return *proxy_tables_;
}

// A proxy entity, or a custom entity of a class this reader does not know
// that carries proxy graphics: its graphics become entities of the block it
// lies in, drawn with its layer, colour, linetype and lineweight. False for
// a custom entity without graphics, or whose graphics draw nothing (a
// light's): it is reported by its name.
bool Reader::proxy(EntityRead& in, std::size_t own_from) {
  const bool proxy_entity = in.type == "ACAD_PROXY_ENTITY";
  // A custom entity's graphics sit with its common properties; a proxy
  // entity keeps them in its own subclass.
  const Tags where = proxy_entity ? own_tags(in.tags, 0) : in.tags.first(std::min(own_from, in.tags.size()));
  const std::optional<std::string> bytes = proxy_graphics_bytes(where);
  if (!bytes && !proxy_entity) return false;
  ProxyGraphicsResult r;
  if (bytes && !bytes->empty()) {
    r = decode_proxy_graphics(*bytes, in.e.props, proxy_tables());
  } else if (bytes) {
    r.status = ProxyGraphicsStatus::bad;
  }
  // A custom entity whose graphics draw nothing is counted by its name.
  if (!proxy_entity && r.status == ProxyGraphicsStatus::empty) return false;
  switch (r.status) {
    case ProxyGraphicsStatus::drawn: {
      Block* b = in.fixed_block ? in.fixed_block : block_for(in.owner, in.paper);
      for (Entity& e : r.entities) {
        e.props.handle = in.e.props.handle;
        staged(b).push_back(std::move(e));
      }
      break;
    }
    case ProxyGraphicsStatus::empty:
      if (report_) report_->add(ReportSection::not_drawn, kReportProxy, msg::REPORT_PROXY);
      break;
    case ProxyGraphicsStatus::bad:
      if (report_) report_->add(ReportSection::not_drawn, kReportProxyBad, msg::REPORT_PROXY_BAD);
      break;
  }
  return true;
}

void Reader::entity(std::string_view type, Tags tags, Block* fixed_block) {
  EntityRead in{type, tags, {}, {}, {}, false, fixed_block};
  const std::size_t own_from = common(in.e.props, tags, in.owner, in.paper);
  const Tags own = own_tags(tags, own_from < tags.size() ? own_from : tags.size());
  // R12 files have no subclass markers: every tag is the entity's own.
  in.all = own_from >= tags.size() ? own_tags(tags, 0) : own;

  const EntityRow* row = find_row(type);
  if (row && row->continuation) {
    (this->*row->read)(in);
    return;
  }
  close_seq();
  if (!row) {
    if (!proxy(in, own_from)) left_out(type);
    return;
  }
  (this->*row->read)(in);
  Block* b = fixed_block ? fixed_block : block_for(in.owner, in.paper);
  Entity& added = staged(b).push_back(std::move(in.e));
  if (in.seq_after) {
    seq_ = in.seq_kind;
    seq_entity_ = &added;
  }
}

// Records that continue the open POLYLINE or INSERT; stray ones are dropped.
void Reader::read_seqend(EntityRead&) { close_seq(); }

void Reader::read_vertex(EntityRead& in) {
  if (seq_ != Seq::Polyline) return;
  const Tags all = in.all;
  auto& pl = std::get<PolylineEnt>(seq_entity_->geometry);
  Vec3 pos;
  PolyVertex v;
  v.start_width = pl.default_start_width;
  v.end_width = pl.default_end_width;
  std::int64_t flags = 0;
  int face[4] = {0, 0, 0, 0};
  for (const Token& t : all) {
    if (coord(pos, 10, t)) continue;
    switch (t.code) {
      case 40: v.start_width = t.dbl(); break;
      case 41: v.end_width = t.dbl(); break;
      case 42: v.bulge = t.dbl(); break;
      case 70: flags = t.i64(); break;
      case 71: case 72: case 73: case 74: face[t.code - 71] = t.i32(); break;
      default: break;
    }
  }
  v.point = Vec2{pos.x, pos.y};
  switch (pl.kind) {
    case PolylineEnt::Kind::Polyline2D:
      if (!(flags & 16)) pl.vertices.push_back(v);
      break;
    case PolylineEnt::Kind::Polyline3D:
      if (!(flags & 16)) pl.points.push_back(pos);
      break;
    case PolylineEnt::Kind::PolygonMesh:
      pl.points.push_back(pos);
      break;
    case PolylineEnt::Kind::PolyfaceMesh:
      if ((flags & 128) && !(flags & 64)) {
        std::vector<int> f;
        for (int k : face) {
          if (k != 0) f.push_back(k);
        }
        if (!f.empty()) pl.faces.push_back(std::move(f));
      } else {
        pl.points.push_back(pos);
      }
      break;
  }
}

void Reader::read_attrib(EntityRead& in) {
  if (seq_ != Seq::Insert) return;
  const Tags all = in.all;
  EntityProps& p = in.e.props;
  AttribEnt a;
  std::string embedded;
  bool in_embedded = false;
  for (const Token& t : all) {
    if (t.code == 101) {
      in_embedded = true;
      continue;
    }
    if (in_embedded) {
      if (t.code == 3 || t.code == 1) embedded += str(t);
      continue;
    }
    switch (t.code) {
      case 1: a.text.text = str(t); break;
      case 2: a.tag = str(t); break;
      case 7: a.text.style = str(t); break;
      case 70: a.invisible = (t.i64() & 1) != 0; break;
      default: parse_text_fields(a.text, t, true); break;
    }
    extrusion(p, t);
  }
  if (a.text.text.empty() && !embedded.empty()) a.text.text = std::move(embedded);
  auto& ins = std::get<InsertEnt>(seq_entity_->geometry);
  ins.attribs.push_back(std::move(a));
  ins.attrib_props.push_back(std::move(p));
}

void Reader::read_line(EntityRead& in) {
  Entity& e = in.e;
  EntityProps& p = in.e.props;
  const Tags all = in.all;
  LineEnt x;
  for (const Token& t : all) {
    coord(x.start, 10, t) || coord(x.end, 11, t) || (extrusion(p, t), false);
  }
  e.geometry = x;
}

void Reader::read_point(EntityRead& in) {
  Entity& e = in.e;
  EntityProps& p = in.e.props;
  const Tags all = in.all;
  PointEnt x;
  for (const Token& t : all) {
    coord(x.position, 10, t) || (extrusion(p, t), false);
  }
  e.geometry = x;
}

void Reader::read_circle(EntityRead& in) {
  Entity& e = in.e;
  EntityProps& p = in.e.props;
  const Tags all = in.all;
  const std::string_view type = in.type;
  Vec3 c;
  double r = 0, a0 = 0, a1 = 360;
  for (const Token& t : all) {
    if (coord(c, 10, t)) continue;
    if (t.code == 40) r = t.dbl();
    if (t.code == 50) a0 = t.dbl();
    if (t.code == 51) a1 = t.dbl();
    extrusion(p, t);
  }
  if (type == "CIRCLE") {
    e.geometry = CircleEnt{c, r};
  } else {
    e.geometry = ArcEnt{c, r, a0, a1};
  }
}

void Reader::read_ellipse(EntityRead& in) {
  Entity& e = in.e;
  EntityProps& p = in.e.props;
  const Tags all = in.all;
  EllipseEnt x;
  for (const Token& t : all) {
    if (coord(x.center, 10, t) || coord(x.major_axis, 11, t)) continue;
    if (t.code == 40) x.ratio = t.dbl();
    if (t.code == 41) x.start_param = t.dbl();
    if (t.code == 42) x.end_param = t.dbl();
    extrusion(p, t);
  }
  e.geometry = x;
}

void Reader::read_lwpolyline(EntityRead& in) {
  Entity& e = in.e;
  EntityProps& p = in.e.props;
  const Tags all = in.all;
  LwPolylineEnt x;
  for (const Token& t : all) {
    switch (t.code) {
      case 10: x.vertices.push_back(PolyVertex{Vec2{t.dbl(), 0}}); break;
      case 20: if (!x.vertices.empty()) x.vertices.back().point.y = t.dbl(); break;
      case 40: if (!x.vertices.empty()) x.vertices.back().start_width = t.dbl(); break;
      case 41: if (!x.vertices.empty()) x.vertices.back().end_width = t.dbl(); break;
      case 42: if (!x.vertices.empty()) x.vertices.back().bulge = t.dbl(); break;
      case 70:
        x.closed = (t.i64() & 1) != 0;
        x.linetype_generation = (t.i64() & 128) != 0;
        break;
      case 43: x.constant_width = t.dbl(); break;
      case 38: x.elevation = t.dbl(); break;
      default: extrusion(p, t); break;
    }
  }
  e.geometry = std::move(x);
}

void Reader::read_polyline(EntityRead& in) {
  Entity& e = in.e;
  EntityProps& p = in.e.props;
  const Tags all = in.all;
  bool& seq_after = in.seq_after;
  Seq& seq_kind = in.seq_kind;
  PolylineEnt x;
  std::int64_t flags = 0;
  Vec3 elev;
  for (const Token& t : all) {
    if (coord(elev, 10, t)) continue;
    switch (t.code) {
      case 70: flags = t.i64(); break;
      case 40: x.default_start_width = t.dbl(); break;
      case 41: x.default_end_width = t.dbl(); break;
      case 71: x.mesh_m = t.i32(); break;
      case 72: x.mesh_n = t.i32(); break;
      default: extrusion(p, t); break;
    }
  }
  x.elevation = elev.z;
  if (flags & 64) {
    x.kind = PolylineEnt::Kind::PolyfaceMesh;
    x.mesh_m = x.mesh_n = 0;
  } else if (flags & 16) {
    x.kind = PolylineEnt::Kind::PolygonMesh;
    x.closed_n = (flags & 32) != 0;
  } else if (flags & 8) {
    x.kind = PolylineEnt::Kind::Polyline3D;
    x.mesh_m = x.mesh_n = 0;
  } else {
    x.mesh_m = x.mesh_n = 0;
  }
  x.closed = (flags & 1) != 0;
  x.linetype_generation = (flags & 128) != 0;
  e.geometry = std::move(x);
  seq_after = true;
  seq_kind = Seq::Polyline;
}

void Reader::read_spline(EntityRead& in) {
  Entity& e = in.e;
  EntityProps& p = in.e.props;
  const Tags all = in.all;
  SplineEnt x;
  Vec3* last = nullptr;
  Vec3 st, et;
  bool has_st = false, has_et = false;
  for (const Token& t : all) {
    switch (t.code) {
      case 70: {
        const auto f = t.i64();
        x.closed = (f & 1) != 0;
        x.periodic = (f & 2) != 0;
        x.rational = (f & 4) != 0;
        break;
      }
      case 71: x.degree = t.i32(); break;
      case 40: x.knots.push_back(t.dbl()); break;
      case 41: x.weights.push_back(t.dbl()); break;
      case 10: x.control_points.push_back(Vec3{t.dbl(), 0, 0}); last = &x.control_points.back(); break;
      case 11: x.fit_points.push_back(Vec3{t.dbl(), 0, 0}); last = &x.fit_points.back(); break;
      case 20: case 21: if (last) last->y = t.dbl(); break;
      case 30: case 31: if (last) last->z = t.dbl(); break;
      case 12: case 22: case 32: has_st = true; coord(st, 12, t); break;
      case 13: case 23: case 33: has_et = true; coord(et, 13, t); break;
      default: extrusion(p, t); break;
    }
    // y and z follow their point's x; any other tag ends the point.
    if (t.code != 10 && t.code != 11 && t.code != 20 && t.code != 21 && t.code != 30 && t.code != 31) last = nullptr;
  }
  if (has_st) x.start_tangent = st;
  if (has_et) x.end_tangent = et;
  e.geometry = std::move(x);
}

void Reader::read_text(EntityRead& in) {
  Entity& e = in.e;
  EntityProps& p = in.e.props;
  const Tags all = in.all;
  TextEnt x;
  for (const Token& t : all) {
    if (t.code == 1) {
      x.text = str(t);
    } else if (t.code == 7) {
      x.style = str(t);
    } else {
      parse_text_fields(x, t, false);
      extrusion(p, t);
    }
  }
  e.geometry = std::move(x);
}

void Reader::read_attdef(EntityRead& in) {
  Entity& e = in.e;
  EntityProps& p = in.e.props;
  const Tags all = in.all;
  AttribEnt a;
  a.is_definition = true;
  for (const Token& t : all) {
    if (t.code == 101) break;
    switch (t.code) {
      case 1: a.text.text = str(t); break;
      case 2: a.tag = str(t); break;
      case 7: a.text.style = str(t); break;
      case 70: a.invisible = (t.i64() & 1) != 0; break;
      default: parse_text_fields(a.text, t, true); break;
    }
    extrusion(p, t);
  }
  e.geometry = std::move(a);
}

void Reader::read_mtext(EntityRead& in) {
  Entity& e = in.e;
  EntityProps& p = in.e.props;
  const Tags all = in.all;
  MTextEnt x;
  std::string chunks;
  std::string last;
  for (const Token& t : all) {
    if (t.code == 101) break;  // embedded column data
    if (coord(x.insert, 10, t)) continue;
    if (coord(x.x_direction, 11, t)) {
      x.has_x_direction = true;
      continue;
    }
    switch (t.code) {
      case 3: chunks.append(t.text); break;
      case 1: last.assign(t.text); break;
      case 40: x.char_height = t.dbl(); break;
      case 41: x.rect_width = t.dbl(); break;
      case 71: x.attachment = t.i32(); break;
      case 72: x.drawing_direction = t.i32(); break;
      case 7: x.style = str(t); break;
      // Degrees, as AutoCAD writes it (the reference says radians).
      case 50: x.rotation_deg = t.dbl(); break;
      case 44: x.line_spacing_factor = t.dbl(); break;
      case 73: x.line_spacing_style = t.i32(); break;
      case 90: x.bg_flags = t.i32(); break;
      case 63: x.bg_color.aci = t.i32(); break;
      case 421: x.bg_color.rgb = static_cast<std::uint32_t>(t.i64()) & 0xFFFFFF; break;
      case 45: x.bg_scale = t.dbl(); break;
      default: extrusion(p, t); break;
    }
  }
  // Chunks are split at arbitrary bytes: decode the joined raw text once.
  chunks += last;
  x.contents = dec_.decode(chunks);
  e.geometry = std::move(x);
}

void Reader::read_insert(EntityRead& in) {
  Entity& e = in.e;
  EntityProps& p = in.e.props;
  const Tags all = in.all;
  bool& seq_after = in.seq_after;
  Seq& seq_kind = in.seq_kind;
  InsertEnt x;
  bool attribs_follow = false;
  for (const Token& t : all) {
    if (coord(x.insert, 10, t)) continue;
    switch (t.code) {
      case 66: attribs_follow = t.i64() != 0; break;
      case 2: x.block = str(t); break;
      case 41: x.scale.x = t.dbl(); break;
      case 42: x.scale.y = t.dbl(); break;
      case 43: x.scale.z = t.dbl(); break;
      case 50: x.rotation_deg = t.dbl(); break;
      case 70: x.columns = std::max(1, t.i32()); break;
      case 71: x.rows = std::max(1, t.i32()); break;
      case 44: x.column_spacing = t.dbl(); break;
      case 45: x.row_spacing = t.dbl(); break;
      default: extrusion(p, t); break;
    }
  }
  e.geometry = std::move(x);
  if (attribs_follow) {
    seq_after = true;
    seq_kind = Seq::Insert;
  }
}

void Reader::read_dimension(EntityRead& in) {
  Entity& e = in.e;
  EntityProps& p = in.e.props;
  const Tags all = in.all;
  const std::string_view type = in.type;
  BlockRefEnt x;
  x.kind = type == "ACAD_TABLE" ? "ACAD_TABLE" : "DIMENSION";
  const bool table = type == "ACAD_TABLE";
  for (const Token& t : all) {
    if (table && t.code == 100 && t.text != "AcDbBlockReference") break;
    if (t.code == 2 && x.block.empty()) x.block = str(t);
    if (!table) {
      extrusion(p, t);
      continue;
    }
    if (coord(x.insert, 10, t)) continue;
    if (t.code == 41) x.scale.x = t.dbl();
    if (t.code == 42) x.scale.y = t.dbl();
    if (t.code == 43) x.scale.z = t.dbl();
    if (t.code == 50) x.rotation_deg = t.dbl();
    extrusion(p, t);
  }
  e.geometry = std::move(x);
}

void Reader::read_leader(EntityRead& in) {
  Entity& e = in.e;
  EntityProps& p = in.e.props;
  const Tags all = in.all;
  const Tags tags = in.tags;
  LeaderEnt x;
  for (const Token& t : all) {
    switch (t.code) {
      case 10: x.vertices.push_back(Vec3{t.dbl(), 0, 0}); break;
      case 20: if (!x.vertices.empty()) x.vertices.back().y = t.dbl(); break;
      case 30: if (!x.vertices.empty()) x.vertices.back().z = t.dbl(); break;
      case 3: x.dim_style = str(t); break;
      case 71: x.arrowhead = t.i64() != 0; break;
      case 72: x.spline_path = t.i64() == 1; break;
      default: extrusion(p, t); break;
    }
  }
  // A dimension style override in the extended data may set the arrow size
  // (DIMASZ, 41).
  bool dstyle = false;
  const auto xdata_from = static_cast<std::size_t>(all.data() - tags.data()) + all.size();
  for (std::size_t i = xdata_from; i < tags.size(); ++i) {
    const Token& t = tags[i];
    if (t.code == 1000) dstyle = dstyle || t.text == "DSTYLE";
    if (dstyle && t.code == 1070 && t.i64() == 41 && i + 1 < tags.size() && tags[i + 1].code == 1040) {
      x.arrow_size = tags[i + 1].dbl();
    }
  }
  e.geometry = std::move(x);
}

void Reader::read_multileader(EntityRead& in) {
  Entity& e = in.e;
  const Tags all = in.all;
  MLeaderEnt x;
  int level = 0;  // 0 entity, 1 context, 2 leader, 3 leader line
  std::vector<Vec3> line;
  Vec3 conn, dir;
  double dogleg = 0;
  bool has_conn = false;
  std::size_t leader_first_line = 0;
  int leader_type = 1;
  bool has_dogleg = true;
  for (const Token& t : all) {
    if (level == 0) {
      if (t.is(300, "CONTEXT_DATA{")) level = 1;
      else if (t.code == 170) leader_type = t.i32();
      else if (t.code == 291) has_dogleg = t.i64() != 0;
      continue;
    }
    if (level == 1) {
      if (t.code == 301) { level = 0; continue; }
      if (t.is(302, "LEADER{")) {
        level = 2;
        has_conn = false;
        dogleg = 0;
        dir = Vec3{};
        leader_first_line = x.leader_lines.size();
        continue;
      }
      if (coord(x.text_position, 12, t)) continue;
      switch (t.code) {
        case 41: x.text_height = t.dbl(); break;
        case 140: x.arrow_size = t.dbl(); break;
        case 304: x.text = str(t); break;
        case 42: x.text_rotation_deg = t.dbl() * kRadToDeg; break;
        case 43: x.text_width = t.dbl(); break;
        case 171: x.text_attachment = t.i32(); break;
        case 90: x.text_color = raw_color(t.i64()); break;
        case 340: {
          auto it = style_names_.find(table_key(t.text));
          if (it != style_names_.end()) x.text_style = it->second;
          break;
        }
        default: break;
      }
      continue;
    }
    if (level == 2) {
      if (t.code == 303) {
        for (std::size_t k = leader_first_line; k < x.leader_lines.size(); ++k) {
          auto& l = x.leader_lines[k];
          if (has_conn) l.push_back(conn);
          if (has_conn && has_dogleg && dogleg != 0) {
            l.push_back(Vec3{conn.x + dir.x * dogleg, conn.y + dir.y * dogleg, conn.z + dir.z * dogleg});
          }
        }
        level = 1;
        continue;
      }
      if (t.is(304, "LEADER_LINE{")) {
        level = 3;
        line.clear();
        continue;
      }
      if (coord(conn, 10, t)) { has_conn = true; continue; }
      if (coord(dir, 11, t)) continue;
      if (t.code == 40) dogleg = t.dbl();
      continue;
    }
    // level 3
    if (t.code == 305) {
      x.leader_lines.push_back(line);
      level = 2;
      continue;
    }
    if (t.code == 10) line.push_back(Vec3{t.dbl(), 0, 0});
    else if (t.code == 20 && !line.empty()) line.back().y = t.dbl();
    else if (t.code == 30 && !line.empty()) line.back().z = t.dbl();
  }
  if (leader_type == 0) x.leader_lines.clear();
  x.has_arrowheads = leader_type != 0;
  e.geometry = std::move(x);
}

void Reader::read_hatch(EntityRead& in) {
  Entity& e = in.e;
  EntityProps& p = in.e.props;
  const Tags all = in.all;
  HatchEnt x;
  HatchState s;
  const bool spline_fit = d_.header.acadver >= "AC1024";
  Vec3 elev;
  for (const Token& t : all) {
    const int c = t.code;
    if (!s.in_paths && !s.after_paths) {
      if (c == 91) { s.in_paths = true; continue; }
      if (c == 75) {
        s.after_paths = true;
        x.style = t.i32();
        continue;
      }
      if (coord(elev, 10, t)) continue;
      if (c == 2) x.pattern_name = str(t);
      else if (c == 70) x.solid = (t.i64() & 1) != 0;
      else extrusion(p, t);
      continue;
    }
    if (s.in_paths) {
      if (c == 75) {
        s.in_paths = false;
        s.after_paths = true;
        x.style = t.i32();
        continue;
      }
      if (c == 92) {
        x.paths.emplace_back();
        s.path = &x.paths.back();
        s.path->flags = t.i32();
        s.path->is_polyline = (s.path->flags & 2) != 0;
        s.edge = nullptr;
        continue;
      }
      if (!s.path) continue;
      HatchPath& path = *s.path;
      if (path.is_polyline) {
        switch (c) {
          case 73: path.closed = t.i64() != 0; break;
          case 10: path.vertices.push_back(PolyVertex{Vec2{t.dbl(), 0}}); break;
          case 20: if (!path.vertices.empty()) path.vertices.back().point.y = t.dbl(); break;
          case 42: if (!path.vertices.empty()) path.vertices.back().bulge = t.dbl(); break;
          default: break;
        }
        continue;
      }
      if (c == 72) {
        path.edges.emplace_back();
        s.edge = &path.edges.back();
        s.spline_fit_count_seen = false;
        const auto k = t.i64();
        s.edge->type = k == 2 ? HatchEdge::Type::Arc
                       : k == 3 ? HatchEdge::Type::Ellipse
                       : k == 4 ? HatchEdge::Type::Spline
                                : HatchEdge::Type::Line;
        continue;
      }
      if (!s.edge) continue;
      HatchEdge& ed = *s.edge;
      switch (ed.type) {
        case HatchEdge::Type::Line:
          coord2(ed.start, 10, t) || coord2(ed.end, 11, t);
          break;
        case HatchEdge::Type::Arc:
        case HatchEdge::Type::Ellipse:
          if (coord2(ed.center, 10, t) || coord2(ed.major_axis, 11, t)) break;
          if (c == 40) (ed.type == HatchEdge::Type::Arc ? ed.radius : ed.ratio) = t.dbl();
          if (c == 50) ed.start_angle = t.dbl();
          if (c == 51) ed.end_angle = t.dbl();
          if (c == 73) ed.ccw = t.i64() != 0;
          break;
        case HatchEdge::Type::Spline: {
          SplineEnt& sp = ed.spline;
          switch (c) {
            case 94: sp.degree = t.i32(); break;
            case 73: sp.rational = t.i64() != 0; break;
            case 74: sp.periodic = t.i64() != 0; break;
            case 40: sp.knots.push_back(t.dbl()); break;
            case 42: sp.weights.push_back(t.dbl()); break;
            case 10: sp.control_points.push_back(Vec3{t.dbl(), 0, 0}); break;
            case 20: if (!sp.control_points.empty()) sp.control_points.back().y = t.dbl(); break;
            case 11: sp.fit_points.push_back(Vec3{t.dbl(), 0, 0}); break;
            case 21: if (!sp.fit_points.empty()) sp.fit_points.back().y = t.dbl(); break;
            case 12: case 22: {
              if (!sp.start_tangent) sp.start_tangent = Vec3{};
              coord(*sp.start_tangent, 12, t);
              break;
            }
            case 13: case 23: {
              if (!sp.end_tangent) sp.end_tangent = Vec3{};
              coord(*sp.end_tangent, 13, t);
              break;
            }
            case 97:
              // From R2010 the first 97 of a spline edge counts its fit
              // points; a later one starts the source objects.
              if (spline_fit && !s.spline_fit_count_seen) s.spline_fit_count_seen = true;
              else s.edge = nullptr;
              break;
            default: break;
          }
          break;
        }
      }
      if (c == 97 && ed.type != HatchEdge::Type::Spline) s.edge = nullptr;
      continue;
    }
    // After the boundary paths: style, pattern lines, gradient.
    switch (c) {
      case 75: x.style = t.i32(); break;
      case 53:
        x.pattern_lines.emplace_back();
        s.line = &x.pattern_lines.back();
        s.line->angle_deg = t.dbl();
        break;
      case 43: if (s.line) s.line->base.x = t.dbl(); break;
      case 44: if (s.line) s.line->base.y = t.dbl(); break;
      case 45: if (s.line) s.line->offset.x = t.dbl(); break;
      case 46: if (s.line) s.line->offset.y = t.dbl(); break;
      case 49: if (s.line) s.line->dashes.push_back(t.dbl()); break;
      case 450: x.gradient = t.i64() != 0; break;
      case 463: ++s.gradient_colors; break;
      case 63:
      case 421: {
        int slot = s.gradient_colors > 0 ? s.gradient_colors : (c == 421 ? ++s.true_colors : 1);
        Color& col = slot <= 1 ? x.gradient_color1 : x.gradient_color2;
        if (c == 63) col.aci = t.i32();
        else col.rgb = static_cast<std::uint32_t>(t.i64()) & 0xFFFFFF;
        break;
      }
      default: extrusion(p, t); break;
    }
  }
  x.elevation = elev.z;
  e.geometry = std::move(x);
}

void Reader::read_solid(EntityRead& in) {
  Entity& e = in.e;
  EntityProps& p = in.e.props;
  const Tags all = in.all;
  const std::string_view type = in.type;
  SolidEnt x;
  x.kind = type == "SOLID" ? SolidEnt::Kind::Solid : type == "TRACE" ? SolidEnt::Kind::Trace : SolidEnt::Kind::Face3D;
  bool has4 = false;
  for (const Token& t : all) {
    if (coord(x.corners[0], 10, t) || coord(x.corners[1], 11, t) || coord(x.corners[2], 12, t)) continue;
    if (coord(x.corners[3], 13, t)) {
      has4 = true;
      continue;
    }
    if (t.code == 70) x.invisible_edges = t.i32();
    extrusion(p, t);
  }
  if (!has4) x.corners[3] = x.corners[2];
  e.geometry = x;
}

void Reader::read_image(EntityRead& in) {
  Entity& e = in.e;
  EntityProps& p = in.e.props;
  const Tags all = in.all;
  const std::string_view type = in.type;
  const std::string& owner = in.owner;
  const bool paper = in.paper;
  Block* const fixed_block = in.fixed_block;
  Vec3 ins, u, v, size;
  std::vector<Vec2> pts;
  std::string def;
  int clip_type = 1;
  bool clipping = false;
  for (const Token& t : all) {
    if (coord(ins, 10, t) || coord(u, 11, t) || coord(v, 12, t) || coord(size, 13, t)) continue;
    switch (t.code) {
      case 14: pts.push_back(Vec2{t.dbl(), 0}); break;
      case 24: if (!pts.empty()) pts.back().y = t.dbl(); break;
      case 340: def = table_key(t.text); break;
      case 71: clip_type = t.i32(); break;
      case 280: clipping = t.i64() != 0; break;
      default: extrusion(p, t); break;
    }
  }
  // A rectangle is stored as two opposite corners.
  if (clip_type == 1 && pts.size() == 2) {
    const Vec2 a = pts[0], b = pts[1];
    pts = {a, Vec2{b.x, a.y}, b, Vec2{a.x, b.y}};
  }
  if (type == "IMAGE") {
    ImageEnt x;
    x.insert = ins;
    x.u_vector = u;
    x.v_vector = v;
    x.size_pixels = Vec2{size.x, size.y};
    if (clipping && pts.size() >= 3) x.clip = std::move(pts);
    e.geometry = std::move(x);
    if (!def.empty()) {
      Block* b = fixed_block ? fixed_block : block_for(owner, paper);
      pending_images_.push_back(Pending{b, staged(b).size(), def});
    }
  } else {
    WipeoutEnt x;
    if (pts.size() < 3) {
      const double h = size.y;
      pts = {Vec2{-0.5, h - 0.5}, Vec2{size.x - 0.5, h - 0.5}, Vec2{size.x - 0.5, -0.5}, Vec2{-0.5, -0.5}};
    }
    // Boundary vertices are pixel coordinates with the origin at the
    // centre of the upper-left pixel and y pointing down.
    const double h = size.y;
    for (const Vec2& q : pts) {
      const double a = q.x + 0.5, b = h - q.y - 0.5;
      x.boundary.push_back(Vec2{ins.x + u.x * a + v.x * b, ins.y + u.y * a + v.y * b});
    }
    e.geometry = std::move(x);
  }
}

void Reader::read_xline(EntityRead& in) {
  Entity& e = in.e;
  const Tags all = in.all;
  const std::string_view type = in.type;
  XLineEnt x;
  x.ray = type == "RAY";
  for (const Token& t : all) {
    coord(x.base, 10, t) || coord(x.direction, 11, t);
  }
  e.geometry = x;
}

// MESH (AcDbSubDMesh): its level-0 vertices (92, then 10/20/30 each) and
// faces (93, then 90s: a face's vertex count and its 0-based indices),
// plotted as the edges of its faces. Edges (94) and creases (95) only
// shape the smoothed surface.
void Reader::read_mesh(EntityRead& in) {
  PolylineEnt m;
  m.kind = PolylineEnt::Kind::PolyfaceMesh;
  m.subdivision_mesh = true;
  enum class List { none, vertices, faces, other } list = List::none;
  bool own = false;
  std::int64_t face_items = 0, face_left = 0;
  std::vector<int> face;
  bool face_ok = true;
  for (const Token& t : in.all) {
    if (t.code == 100) {
      own = t.text == "AcDbSubDMesh";
      continue;
    }
    if (!own) continue;
    switch (t.code) {
      case 92: list = List::vertices; break;
      case 93:
        list = List::faces;
        face_items = t.i64();
        break;
      case 94:
      case 95: list = List::other; break;
      case 10:
        if (list == List::vertices) m.points.push_back(Vec3{t.dbl(), 0, 0});
        break;
      case 20:
        if (list == List::vertices && !m.points.empty()) m.points.back().y = t.dbl();
        break;
      case 30:
        if (list == List::vertices && !m.points.empty()) m.points.back().z = t.dbl();
        break;
      case 90: {
        if (list != List::faces || face_items <= 0) break;
        --face_items;
        const std::int64_t v = t.i64();
        if (face_left == 0) {
          face.clear();
          face_ok = v >= 2;
          face_left = std::max<std::int64_t>(v, 0);
          break;
        }
        // 1-based in the model, as a polyface's faces are.
        if (v < 0 || v >= static_cast<std::int64_t>(m.points.size())) face_ok = false;
        else face.push_back(static_cast<int>(v) + 1);
        if (--face_left == 0 && face_ok) m.faces.push_back(face);
        break;
      }
      default: break;
    }
  }
  in.e.geometry = std::move(m);
}

void Reader::read_mline(EntityRead& in) {
  MLineEnt m;
  bool own = false;
  std::int64_t params_left = 0;
  for (const Token& t : in.all) {
    if (t.code == 100) {
      own = t.text == "AcDbMline";
      continue;
    }
    if (!own) continue;
    MLineEnt::Vertex* v = m.vertices.empty() ? nullptr : &m.vertices.back();
    switch (t.code) {
      case 2: m.style = str(t); break;
      case 40: m.scale = t.dbl(); break;
      case 70: m.justification = t.i32(); break;
      case 71: m.flags = t.i32(); break;
      case 11: m.vertices.push_back(MLineEnt::Vertex{{t.dbl(), 0, 0}, {}, {}, {}}); break;
      case 21: if (v) v->point.y = t.dbl(); break;
      case 31: if (v) v->point.z = t.dbl(); break;
      case 12: if (v) v->direction.x = t.dbl(); break;
      case 22: if (v) v->direction.y = t.dbl(); break;
      case 32: if (v) v->direction.z = t.dbl(); break;
      case 13: if (v) v->miter.x = t.dbl(); break;
      case 23: if (v) v->miter.y = t.dbl(); break;
      case 33: if (v) v->miter.z = t.dbl(); break;
      case 74:
        // An element's parameters: its offset along the miter, then breaks.
        if (v) v->elements.emplace_back();
        params_left = t.i64();
        break;
      case 41:
        if (v && !v->elements.empty() && params_left-- > 0) v->elements.back().push_back(t.dbl());
        break;
      // Area fill parameters (75, 42) are left: the fill spans the outer
      // elements.
      default: break;
    }
  }
  in.e.geometry = std::move(m);
}

void Reader::read_viewport(EntityRead& in) {
  Entity& e = in.e;
  const Tags all = in.all;
  const Tags tags = in.tags;
  const std::string& owner = in.owner;
  const bool paper = in.paper;
  Block* const fixed_block = in.fixed_block;
  ViewportEnt x;
  std::string clip;
  std::int64_t flags = 0;
  bool status_off = false;
  bool has_view = false;
  for (const Token& t : all) {
    if (coord(x.center, 10, t) || coord(x.view_direction, 16, t) || coord(x.view_target, 17, t)) continue;
    switch (t.code) {
      case 40: x.width = t.dbl(); break;
      case 41: x.height = t.dbl(); break;
      case 68: status_off = t.i64() == 0; break;
      case 69: x.id = t.i32(); break;
      case 12: x.view_center.x = t.dbl(); break;
      case 22: x.view_center.y = t.dbl(); break;
      case 45: x.view_height = t.dbl(); has_view = true; break;
      case 51: x.twist_deg = t.dbl(); break;
      case 90: flags = t.i64(); break;
      case 331:  // frozen layers as AutoCAD writes them
      case 341: {  // and as some other writers do; only layer handles count
        auto it = layer_names_.find(table_key(t.text));
        if (it != layer_names_.end() &&
            std::find(x.frozen_layers.begin(), x.frozen_layers.end(), it->second) == x.frozen_layers.end()) {
          x.frozen_layers.push_back(it->second);
        }
        break;
      }
      case 340: clip = table_key(t.text); break;
      default: break;
    }
  }
  if (!has_view) {
    // R12 keeps the view in the ACAD "MVIEW" extended data: the target and
    // direction points, then twist, view height and view centre among the
    // reals, and the frozen layers by name.
    const auto xdata_from = static_cast<std::size_t>(all.data() - tags.data()) + all.size();
    bool acad = false, mview = false;
    int points = 0, reals = 0;
    for (std::size_t i = xdata_from; i < tags.size(); ++i) {
      const Token& t = tags[i];
      if (t.code == 1001) {
        acad = t.text == "ACAD";
        continue;
      }
      if (!acad) continue;
      if (t.code == 1000) mview = mview || t.text == "MVIEW";
      if (!mview) continue;
      if (t.code == 1010) ++points;
      if (t.code >= 1010 && t.code <= 1030 && t.code % 10 == 0) {
        coord(points == 1 ? x.view_target : x.view_direction, 1010, t);
      } else if (t.code == 1040) {
        const double v = t.dbl();
        if (reals == 0) x.twist_deg = v;
        if (reals == 1) x.view_height = v;
        if (reals == 2) x.view_center.x = v;
        if (reals == 3) x.view_center.y = v;
        ++reals;
      } else if (t.code == 1003) {
        x.frozen_layers.push_back(str(t));
      }
    }
  }
  x.off = status_off || (flags & 0x20000) != 0;
  e.geometry = std::move(x);
  if ((flags & 0x10000) && !clip.empty()) {
    Block* b = fixed_block ? fixed_block : block_for(owner, paper);
    pending_clips_.push_back(Pending{b, staged(b).size(), clip});
  }
}


}  // namespace

Drawing read_dxf(std::string_view bytes, Report* report) {
  Reader r(bytes, report);
  return r.run();
}

std::vector<ReaderKind> entity_kinds_read() { return Reader::kinds(); }

Drawing read_dxf_file(const std::string& path, Report* report) {
  const auto fail = [&]() { return ConversionError(ErrorCode::cannot_open, std::string(msg::DXF_CANNOT_OPEN) + path); };
  std::string data;
  switch (io::read_file(io::path_of(path), data)) {
    case io::ReadStatus::Ok: break;
    case io::ReadStatus::OutOfMemory: throw std::bad_alloc();
    default: throw fail();
  }
  return read_dxf(data, report);
}

}  // namespace velloran::engine::dxf
