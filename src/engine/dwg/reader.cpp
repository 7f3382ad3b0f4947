/*
 * Turns a DWG file decoded by LibreDWG into the engine's Drawing model. read_dwg_file loads the
 * whole file, checks that it starts with "AC", decodes it from memory and numbers the viewports; a
 * Reader then reads the header, the tables, the blocks and the layouts, in that order. The order
 * matters: unicode_ must be set before any string is read, text styles and WIPEOUTVARIABLES must
 * be known before entities use them, and every block name is built before any entity refers to it.
 * Entities are dispatched through kEntityTable: rows with a function build one model Entity, rows
 * without one are parts that their owner reads, and other kinds go to proxy graphics or to the
 * not-drawn report.
 */
#include "engine/dwg/reader.h"

#include <dwg.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "engine/errors.h"
#include "engine/io/files.h"
#include "engine/messages.h"
#include "engine/model/entity_kinds.h"
#include "engine/model/proxy_graphics.h"
#include "engine/model/utf8.h"
#include "engine/report.h"

// LibreDWG's string conversions (src/bits.h, which is C only).
extern "C" {
// The strings returned by these functions are released with free below; bit_TV_to_utf8 may return
// its input pointer itself, which is why callers compare before freeing.
char* bit_convert_TU(const BITCODE_TU wstr);
char* bit_TV_to_utf8(const char* src, const BITCODE_RS codepage);
const char* dwg_codepage_dxfstr(int codepage);  // src/codepages.h
}
#include "engine/dwg/velloran_dwg_memory.h"


namespace velloran::engine::dwg {

namespace {

// Converts radians to degrees: 1.5707963 × kDeg = 90.
constexpr double kDeg = 180.0 / 3.14159265358979323846;

// Returns -1 for anything that is not a hex digit, which makes expand_unicode_escapes reject the
// escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Overloads for LibreDWG's points: a 3D point as it is, a 2D point raised to a given elevation, or
// the x and y alone.
Vec3 v3(const BITCODE_3BD& p) { return Vec3{p.x, p.y, p.z}; }
template <typename P>
Vec3 v3(const P& p, double z) {
  return Vec3{p.x, p.y, z};
}
template <typename P>
Vec2 v2(const P& p) {
  return Vec2{p.x, p.y};
}

// Guards extrusion normals: a NaN or infinite component leaves the model's default normal in
// place.
bool finite3(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Caps on counts taken from the file: a garbled count must not turn into a
// loop over billions of elements.
constexpr std::uint32_t kMaxItems = 10'000'000;

class Reader;

// The entity table: a DWG object type, the name DXF gives it, the model's
// kind it becomes and the function that reads it. Rows without a function
// are read by another kind's function (attributes by their INSERT, vertices
// by their POLYLINE) and are skipped where found alone.
struct EntityRow {
  // Compared with an object's fixedtype; the first row that matches is used.
  DWG_OBJECT_TYPE type;
  // The DXF name kinds() lists; several rows may share one (INSERT and MINSERT are both "INSERT").
  std::string_view name;
  std::string_view kind;
  // Null for parts that are read through their owner; entity() reports them as left out when found
  // alone.
  void (Reader::*read)(const Dwg_Object*, Entity&);
};

// Used once per decoded drawing: run() moves the result out of out_, so later calls find nothing
// left.
class Reader {
 public:
  explicit Reader(Dwg_Data* dwg) : dwg_(dwg) {}

  DwgReadResult run();
  static std::vector<ReaderKind> kinds();

 private:
  // Converts a string from the file to UTF-8 in the way its version stores text.
  std::string str(const char* s) const;
  std::string table_name(const char* table, BITCODE_H ref) const;
  std::string block_name(BITCODE_H ref) const;
  Color color(const Dwg_Color& c) const;
  // A linetype by its place in the linetype table (older multiline styles).
  std::string linetype_by_index(int index) const;
  // Fills the properties common to every entity: handle, layer, linetype, lineweight, color,
  // linetype scale and visibility.
  void props(const Dwg_Object* obj, EntityProps& p) const;
  // True when something was added to the block, whether read through the table or drawn from proxy
  // graphics.
  bool entity(const Dwg_Object* obj, Block& block);
  static const EntityRow kEntityTable[];
  static const EntityRow* find_row(int type);
  void left_out(const Dwg_Object* obj);
  bool proxy(const Dwg_Object* obj, Block& block);
  const ProxyTables& proxy_tables();
  std::vector<std::string> table_order(BITCODE_H control, DWG_OBJECT_TYPE type) const;
  static void extrude(EntityProps& p, const BITCODE_3BD& normal);
  // One function per kind, as the entity table names them.
  void read_line(const Dwg_Object* obj, Entity& e);
  void read_point(const Dwg_Object* obj, Entity& e);
  void read_mesh(const Dwg_Object* obj, Entity& e);
  void read_mline(const Dwg_Object* obj, Entity& e);
  void read_circle(const Dwg_Object* obj, Entity& e);
  void read_arc(const Dwg_Object* obj, Entity& e);
  void read_ellipse(const Dwg_Object* obj, Entity& e);
  void read_lwpolyline(const Dwg_Object* obj, Entity& e);
  void read_polyline_2d(const Dwg_Object* obj, Entity& e);
  void read_polyline_3d(const Dwg_Object* obj, Entity& e);
  void read_polyline_mesh(const Dwg_Object* obj, Entity& e);
  void read_polyline_pface(const Dwg_Object* obj, Entity& e);
  void read_spline(const Dwg_Object* obj, Entity& e);
  void read_text(const Dwg_Object* obj, Entity& e);
  void read_attdef(const Dwg_Object* obj, Entity& e);
  void read_mtext(const Dwg_Object* obj, Entity& e);
  void read_insert(const Dwg_Object* obj, Entity& e);
  void read_dimension(const Dwg_Object* obj, Entity& e);
  void read_leader(const Dwg_Object* obj, Entity& e);
  void read_hatch(const Dwg_Object* obj, Entity& e);
  void read_solid(const Dwg_Object* obj, Entity& e);
  void read_3dface(const Dwg_Object* obj, Entity& e);
  void read_image(const Dwg_Object* obj, Entity& e);
  void read_wipeout(const Dwg_Object* obj, Entity& e);
  void read_xline(const Dwg_Object* obj, Entity& e);
  void read_viewport(const Dwg_Object* obj, Entity& e);
  // Shared by TEXT, ATTDEF and ATTRIB, whose fields are alike but live in different structures.
  void text_common(const Dwg_Object* obj, TextEnt& t, double elevation, Vec2 ins,
                   Vec2 align, double height, double rotation, double width_factor,
                   double oblique, int generation, int halign, int valign, BITCODE_H style,
                   const char* value) const;
  void read_tables();
  void read_blocks();
  void read_layouts();
  void read_header();

  // Not owned; read_dwg_file frees it after run() returns.
  Dwg_Data* dwg_;
  DwgReadResult out_;
  // Each block header's name in the model. Anonymous blocks may share a
  // bare name ("*D", "*U") in the file; they get the handle as a suffix.
  std::unordered_map<const Dwg_Object*, std::string> block_names_;
  // Set by run() before any string is read; from R2007 on, strings in the file are UTF-16.
  bool unicode_ = false;
  // The drawing's WIPEOUTVARIABLES: whether wipeout frames show.
  bool wipeout_frame_ = false;
  // Built on the first proxy entity and then reused; by then read_tables has filled the text
  // styles that style_for_font looks through.
  std::optional<ProxyTables> proxy_tables_;
};

// INSERT and MINSERT share read_insert, TRACE shares read_solid and RAY shares read_xline; each
// function tells the cases apart by fixedtype.
const EntityRow Reader::kEntityTable[] = {
    {DWG_TYPE_LINE, "LINE", "LINE", &Reader::read_line},
    {DWG_TYPE_LWPOLYLINE, "LWPOLYLINE", "LWPOLYLINE", &Reader::read_lwpolyline},
    {DWG_TYPE_ARC, "ARC", "ARC", &Reader::read_arc},
    {DWG_TYPE_CIRCLE, "CIRCLE", "CIRCLE", &Reader::read_circle},
    {DWG_TYPE_TEXT, "TEXT", "TEXT", &Reader::read_text},
    {DWG_TYPE_INSERT, "INSERT", "INSERT", &Reader::read_insert},
    {DWG_TYPE_MINSERT, "INSERT", "INSERT", &Reader::read_insert},
    {DWG_TYPE_ATTRIB, "ATTRIB", "ATTRIB", nullptr},
    {DWG_TYPE_POLYLINE_2D, "POLYLINE", "POLYLINE", &Reader::read_polyline_2d},
    {DWG_TYPE_POLYLINE_3D, "POLYLINE", "POLYLINE", &Reader::read_polyline_3d},
    {DWG_TYPE_POLYLINE_MESH, "POLYLINE", "POLYLINE", &Reader::read_polyline_mesh},
    {DWG_TYPE_POLYLINE_PFACE, "POLYLINE", "POLYLINE", &Reader::read_polyline_pface},
    {DWG_TYPE_VERTEX_2D, "VERTEX", "POLYLINE", nullptr},
    {DWG_TYPE_VERTEX_3D, "VERTEX", "POLYLINE", nullptr},
    {DWG_TYPE_VERTEX_MESH, "VERTEX", "POLYLINE", nullptr},
    {DWG_TYPE_VERTEX_PFACE, "VERTEX", "POLYLINE", nullptr},
    {DWG_TYPE_VERTEX_PFACE_FACE, "VERTEX", "POLYLINE", nullptr},
    {DWG_TYPE_SEQEND, "SEQEND", "POLYLINE", nullptr},
    {DWG_TYPE_MTEXT, "MTEXT", "MTEXT", &Reader::read_mtext},
    {DWG_TYPE_HATCH, "HATCH", "HATCH", &Reader::read_hatch},
    {DWG_TYPE_SOLID, "SOLID", "SOLID", &Reader::read_solid},
    {DWG_TYPE_POINT, "POINT", "POINT", &Reader::read_point},
    {DWG_TYPE_SPLINE, "SPLINE", "SPLINE", &Reader::read_spline},
    {DWG_TYPE_ELLIPSE, "ELLIPSE", "ELLIPSE", &Reader::read_ellipse},
    {DWG_TYPE_DIMENSION_LINEAR, "DIMENSION", "DIMENSION", &Reader::read_dimension},
    {DWG_TYPE_DIMENSION_ALIGNED, "DIMENSION", "DIMENSION", &Reader::read_dimension},
    {DWG_TYPE_DIMENSION_ORDINATE, "DIMENSION", "DIMENSION", &Reader::read_dimension},
    {DWG_TYPE_DIMENSION_ANG3PT, "DIMENSION", "DIMENSION", &Reader::read_dimension},
    {DWG_TYPE_DIMENSION_ANG2LN, "DIMENSION", "DIMENSION", &Reader::read_dimension},
    {DWG_TYPE_DIMENSION_RADIUS, "DIMENSION", "DIMENSION", &Reader::read_dimension},
    {DWG_TYPE_DIMENSION_DIAMETER, "DIMENSION", "DIMENSION", &Reader::read_dimension},
    {DWG_TYPE_ARC_DIMENSION, "ARC_DIMENSION", "DIMENSION", &Reader::read_dimension},
    {DWG_TYPE_LARGE_RADIAL_DIMENSION, "LARGE_RADIAL_DIMENSION", "DIMENSION", &Reader::read_dimension},
    {DWG_TYPE_ATTDEF, "ATTDEF", "ATTDEF", &Reader::read_attdef},
    {DWG_TYPE__3DFACE, "3DFACE", "3DFACE", &Reader::read_3dface},
    {DWG_TYPE_TRACE, "TRACE", "TRACE", &Reader::read_solid},
    {DWG_TYPE_LEADER, "LEADER", "LEADER", &Reader::read_leader},
    {DWG_TYPE_IMAGE, "IMAGE", "IMAGE", &Reader::read_image},
    {DWG_TYPE_WIPEOUT, "WIPEOUT", "WIPEOUT", &Reader::read_wipeout},
    {DWG_TYPE_MESH, "MESH", "MESH", &Reader::read_mesh},
    {DWG_TYPE_MLINE, "MLINE", "MLINE", &Reader::read_mline},
    {DWG_TYPE_XLINE, "XLINE", "XLINE", &Reader::read_xline},
    {DWG_TYPE_RAY, "RAY", "RAY", &Reader::read_xline},
    {DWG_TYPE_VIEWPORT, "VIEWPORT", "VIEWPORT", &Reader::read_viewport},
};

// A linear scan; nullptr for every type the table does not list, including proxies and custom
// classes.
const EntityRow* Reader::find_row(int type) {
  for (const EntityRow& row : kEntityTable) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

// One entry per row, so names listed by several rows (POLYLINE, DIMENSION) appear more than once.
std::vector<ReaderKind> Reader::kinds() {
  std::vector<ReaderKind> out;
  for (const EntityRow& row : kEntityTable) out.push_back(ReaderKind{row.name, row.kind});
  return out;
}

// A zero or non-finite normal leaves the entity's default extrusion untouched.
void Reader::extrude(EntityProps& p, const BITCODE_3BD& normal) {
  const Vec3 ex = v3(normal);
  if (finite3(ex) && (ex.x != 0 || ex.y != 0 || ex.z != 0)) p.extrusion = ex;
}

// An entity the model does not hold, counted by its name; the parts of
// another entity found alone are dropped without a word.
void Reader::left_out(const Dwg_Object* obj) {
  // Types with a row but no function (ATTRIB, VERTEX, SEQEND) are parts of another entity and are
  // dropped without a report.
  if (find_row(obj->fixedtype)) return;
  // 3D solids, regions and bodies are also counted apart, besides being reported by name.
  if (obj->fixedtype == DWG_TYPE__3DSOLID || obj->fixedtype == DWG_TYPE_REGION || obj->fixedtype == DWG_TYPE_BODY) {
    ++out_.solids_3d;
  }
  // Falls back from the DXF name to the class name, and then to "#" and the type number, such as
  // "#498".
  std::string name = obj->dxfname && *obj->dxfname ? obj->dxfname : obj->name ? obj->name : "";
  if (name.empty()) name = "#" + std::to_string(static_cast<unsigned>(obj->fixedtype));
  out_.report.add(ReportSection::not_drawn, std::string(kReportEntityPrefix) + name, name);
}

std::string Reader::str(const char* s) const {
  if (!s) return {};
  std::string result;
  // Conversion failures differ: UTF-16 that cannot be converted becomes empty, while codepage text
  // that cannot be converted is kept as raw bytes.
  if (unicode_) {
    char* u8 = bit_convert_TU(reinterpret_cast<BITCODE_TU>(const_cast<char*>(s)));
    if (!u8) return {};
    result = u8;
    std::free(u8);
  } else {
    char* u8 = bit_TV_to_utf8(s, dwg_->header.codepage);
    if (!u8) return s;
    result = u8;
    // bit_TV_to_utf8 may hand back the input itself, which must not be freed.
    if (u8 != s) std::free(u8);
  }
  // Applied to both kinds of text, so \U+XXXX escapes stored in the file become real characters.
  return expand_unicode_escapes(result);
}

// Table records are found through their handle; pre-R13 files refer to them
// by index, which only the name lookup resolves.
std::string Reader::table_name(const char* table, BITCODE_H ref) const {
  if (!ref) return {};
  if (dwg_->header.version < R_13b1) {
    char* name = dwg_handle_name(dwg_, table, ref);
    if (!name) return {};
    std::string result = name;
    return result;
  }
  Dwg_Object* obj = dwg_ref_object_silent(dwg_, ref);
  // Anything but a table record (a missing object, an entity, some other object) yields an empty
  // name.
  if (!obj || obj->supertype != DWG_SUPERTYPE_OBJECT || !obj->tio.object || !dwg_obj_is_table(obj)) return {};
  // Every table record starts with the same fields, the name among them.
  const auto* rec = obj->tio.object->tio.LAYER;
  return rec ? str(rec->name) : std::string();
}

// Looks in the first LTYPE_CONTROL object only; an index past its entries yields an empty name,
// which callers replace with BYLAYER.
std::string Reader::linetype_by_index(int index) const {
  for (std::uint32_t i = 0; i < dwg_->num_objects; ++i) {
    const Dwg_Object* o = &dwg_->object[i];
    if (o->fixedtype != DWG_TYPE_LTYPE_CONTROL || !o->tio.object || !o->tio.object->tio.LTYPE_CONTROL) continue;
    const auto* c = o->tio.object->tio.LTYPE_CONTROL;
    if (!c->entries || index >= c->num_entries) return {};
    return table_name("LTYPE", c->entries[index]);
  }
  return {};
}

// From R13 on, the name comes from block_names_, so a reference to an anonymous block matches the
// handle-suffixed key read_blocks stored.
std::string Reader::block_name(BITCODE_H ref) const {
  if (!ref) return {};
  if (dwg_->header.version >= R_13b1) {
    Dwg_Object* obj = dwg_ref_object_silent(dwg_, ref);
    auto it = block_names_.find(obj);
    if (it != block_names_.end()) return it->second;
  }
  return table_name("BLOCK", ref);
}

// A method byte of 0xC0 gives ByLayer and 0xC1 ByBlock; with 0xC2, either as the method or as the
// top byte of rgb, the low 24 bits are a true color, so rgb 0xC2FF8000 gives 0xFF8000 while aci
// keeps the index.
Color Reader::color(const Dwg_Color& c) const {
  Color out;
  out.aci = c.index;
  if (c.method == 0xC0) out.aci = Color::kByLayer;
  if (c.method == 0xC1) out.aci = Color::kByBlock;
  if (c.method == 0xC2 || (c.rgb >> 24) == 0xC2) out.rgb = c.rgb & 0xFFFFFF;
  // An index outside -256..256 is not a color number at all and falls back to ByLayer.
  if (out.aci > 256 || out.aci < -256) out.aci = Color::kByLayer;
  return out;
}

void Reader::props(const Dwg_Object* obj, EntityProps& p) const {
  const Dwg_Object_Entity* ent = obj->tio.entity;
  char buf[32];
  // The handle in upper-case hex without leading zeros: handle 42 becomes "2A".
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(obj->handle.value));
  p.handle = buf;
  std::string layer = table_name("LAYER", ent->layer);
  // An unresolved layer puts the entity on layer "0".
  p.layer = layer.empty() ? "0" : layer;
  const auto version = dwg_->header.version;
  if (version >= R_2000) {
    // From R2000 on, two flag values stand for BYLAYER and BYBLOCK, one for CONTINUOUS, and any
    // other value means a linetype handle.
    switch (ent->ltype_flags) {
      case 0: p.linetype = "BYLAYER"; break;
      case 1: p.linetype = "BYBLOCK"; break;
      case 2: p.linetype = "CONTINUOUS"; break;
      default: p.linetype = table_name("LTYPE", ent->ltype); break;
    }
    // Converts the stored lineweight code to its DXF value.
    p.lineweight = dxf_cvt_lweight(ent->linewt);
  } else if (version >= R_13b1) {
    p.linetype = ent->isbylayerlt ? "BYLAYER" : table_name("LTYPE", ent->ltype);
  } else {
    p.linetype = ent->ltype ? table_name("LTYPE", ent->ltype) : "BYLAYER";
  }
  // An unresolved linetype falls back to BYLAYER.
  if (p.linetype.empty()) p.linetype = "BYLAYER";
  p.color = color(ent->color);
  // Pre-R13 files keep the color in color_r11; it is used only when the common index is 0.
  if (version < R_13b1 && ent->color.index == 0 && ent->color_r11 != 0) p.color.aci = ent->color_r11;
  // A zero, negative or non-finite scale becomes 1.
  p.linetype_scale = (std::isfinite(ent->ltype_scale) && ent->ltype_scale > 0) ? ent->ltype_scale : 1.0;
  p.invisible = (ent->invisible & 1) != 0;
}

void Reader::text_common(const Dwg_Object* obj, TextEnt& t, double elevation, Vec2 ins,
                         Vec2 align, double height, double rotation, double width_factor,
                         double oblique, int generation, int halign, int valign, BITCODE_H style,
                         const char* value) const {
  // Rotation and oblique are stored in radians and become degrees; a width factor of zero or less
  // becomes 1.
  t.text = str(value);
  t.insert = Vec3{ins.x, ins.y, elevation};
  t.halign = halign;
  t.valign = valign;
  // The alignment point is kept only when some alignment is set; left-baseline text positions by
  // its insertion point alone.
  if (halign != 0 || valign != 0) t.align_point = Vec3{align.x, align.y, elevation};
  t.height = height;
  t.rotation_deg = rotation * kDeg;
  t.width_factor = width_factor > 0 ? width_factor : 1.0;
  t.oblique_deg = oblique * kDeg;
  // Generation bit 2 mirrors in x and bit 4 in y.
  t.mirror_x = (generation & 2) != 0;
  t.mirror_y = (generation & 4) != 0;
  std::string s = table_name("STYLE", style);
  if (!s.empty()) t.style = s;
  (void)obj;
}

template <typename F>
void for_each_sub(const Dwg_Object* owner, F&& f) {
  std::uint32_t guard = 0;
  for (Dwg_Object* sub = get_first_owned_subentity(owner); sub && guard < kMaxItems;
       sub = get_next_owned_subentity(owner, sub), ++guard) {
    if (sub->supertype != DWG_SUPERTYPE_ENTITY || !sub->tio.entity) continue;
    if (sub->fixedtype == DWG_TYPE_SEQEND) break;
    f(sub);
  }
}

// A table's record names in the table's order: the control object's list,
// or the order of the records in the file when the list cannot be read.
std::vector<std::string> Reader::table_order(BITCODE_H control, DWG_OBJECT_TYPE type) const {
  std::vector<std::string> names;
  Dwg_Object* ctl = control ? dwg_ref_object_silent(dwg_, control) : nullptr;
  if (ctl && ctl->supertype == DWG_SUPERTYPE_OBJECT && ctl->tio.object && ctl->tio.object->tio.LAYER_CONTROL) {
    const auto* c = ctl->tio.object->tio.LAYER_CONTROL;
    // The control's entries give the table's order; entries that do not resolve to a record of the
    // requested type are skipped.
    for (BITCODE_BS i = 0; c->entries && i < c->num_entries; ++i) {
      Dwg_Object* rec = c->entries[i] ? dwg_ref_object_silent(dwg_, c->entries[i]) : nullptr;
      if (!rec || rec->fixedtype != type || !rec->tio.object || !rec->tio.object->tio.LAYER) continue;
      names.push_back(str(rec->tio.object->tio.LAYER->name));
    }
    // If the control yields no name at all, the records are taken in the order the file stores
    // them.
    if (!names.empty()) return names;
  }
  for (std::uint32_t i = 0; i < dwg_->num_objects; ++i) {
    const Dwg_Object* obj = &dwg_->object[i];
    if (obj->fixedtype != type || obj->supertype != DWG_SUPERTYPE_OBJECT || !obj->tio.object ||
        !obj->tio.object->tio.LAYER) {
      continue;
    }
    names.push_back(str(obj->tio.object->tio.LAYER->name));
  }
  return names;
}

// Gathers what decode_proxy_graphics needs to resolve layers, linetypes, fonts and text.
const ProxyTables& Reader::proxy_tables() {
  if (!proxy_tables_) {
    ProxyTables t;
    t.layers = table_order(dwg_->header_vars.LAYER_CONTROL_OBJECT, DWG_TYPE_LAYER);
    t.linetypes = table_order(dwg_->header_vars.LTYPE_CONTROL_OBJECT, DWG_TYPE_LTYPE);
    // Finds the text style whose font file matches, ignoring case ("TXT.SHX" matches "txt.shx"),
    // taking the first match in the map's order; empty when none matches.
    t.style_for_font = [this](std::string_view font) -> std::string {
      for (const auto& [key, style] : out_.drawing.text_styles) {
        if (style.font_file.size() == font.size() &&
            std::equal(font.begin(), font.end(), style.font_file.begin(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                   std::tolower(static_cast<unsigned char>(b)); })) {
          return style.name;
        }
      }
      return {};
    };
    const auto codepage = dwg_->header.codepage;
    // Captures the codepage by value, so the function does not depend on this Reader.
    t.decode_text = [codepage](std::string_view raw) -> std::string {
      const std::string z(raw);
      char* u8 = bit_TV_to_utf8(z.c_str(), codepage);
      if (!u8) return z;
      std::string result = u8;
      if (u8 != z.c_str()) std::free(u8);
      return result;
    };
    t.r2000_or_later = dwg_->header.version >= R_2000;
    proxy_tables_ = std::move(t);
  }
  return *proxy_tables_;
}

// A proxy entity, or an entity of a kind this reader does not read (an
// add-on's custom class, a class LibreDWG leaves unread, a surface), drawn
// from the graphics it carries for programs without its application (the
// common entity data's graphics), as the DXF reader does. Kinds the model
// holds (WIPEOUT, MULTILEADER, ...) are not drawn from their graphics, which
// show them otherwise than a plot does (a wipeout's frame). False for an
// entity without graphics, or whose graphics draw nothing (a light's): it is
// reported by its name.
bool Reader::proxy(const Dwg_Object* obj, Block& block) {
  // Graphics are taken from the common entity data first, and for a proxy entity from its own data
  // only when that is missing.
  const bool proxy_entity = obj->fixedtype == DWG_TYPE_PROXY_ENTITY;
  // A non-proxy entity of a kind the model knows is never drawn from its graphics.
  if (!proxy_entity && obj->dxfname && is_entity_kind(obj->dxfname)) return false;
  const Dwg_Object_Entity* ent = obj->tio.entity;
  std::string_view bytes;
  // Sizes above kProxyMaxBytes are refused rather than passed to the decoder.
  if (ent->preview_exists && ent->preview && ent->preview_size > 0 && ent->preview_size <= kProxyMaxBytes) {
    bytes = std::string_view(reinterpret_cast<const char*>(ent->preview), static_cast<std::size_t>(ent->preview_size));
  } else if (proxy_entity && ent->tio.PROXY_ENTITY && ent->tio.PROXY_ENTITY->proxy_data &&
             ent->tio.PROXY_ENTITY->proxy_data_size > 0 && ent->tio.PROXY_ENTITY->proxy_data_size <= kProxyMaxBytes) {
    const auto* x = ent->tio.PROXY_ENTITY;
    bytes = std::string_view(reinterpret_cast<const char*>(x->proxy_data), x->proxy_data_size);
  }
  ProxyGraphicsResult r;
  if (!bytes.empty()) {
    EntityProps p;
    props(obj, p);
    r = decode_proxy_graphics(bytes, p, proxy_tables());
  } else if (!proxy_entity) {
    return false;
  } else if (ent->preview_exists && ent->preview_size > 0) {
    r.status = ProxyGraphicsStatus::bad;  // a size without its data, or past the bound
  }
  // A non-proxy entity whose graphics draw nothing is reported by name through left_out instead.
  if (!proxy_entity && r.status == ProxyGraphicsStatus::empty) return false;
  switch (r.status) {
    case ProxyGraphicsStatus::drawn:
      // The decoded pieces are added to the block as separate entities, each with the properties
      // decode_proxy_graphics gave it.
      for (Entity& e : r.entities) block.entities.push_back(std::move(e));
      break;
    case ProxyGraphicsStatus::empty:
      out_.report.add(ReportSection::not_drawn, kReportProxy, msg::REPORT_PROXY);
      break;
    case ProxyGraphicsStatus::bad:
      out_.report.add(ReportSection::not_drawn, kReportProxyBad, msg::REPORT_PROXY_BAD);
      break;
  }
  // True for every proxy entity, even one only reported, so it is never reported twice.
  return true;
}

bool Reader::entity(const Dwg_Object* obj, Block& block) {
  if (obj->supertype != DWG_SUPERTYPE_ENTITY || !obj->tio.entity) return false;
  // Types without a row try proxy graphics first; for listed types the table decides.
  if (!find_row(obj->fixedtype) && proxy(obj, block)) return true;
  // Every kind's data pointer shares this union, so a null here means no kind-specific data was
  // decoded and there is nothing to read.
  if (!obj->tio.entity->tio.UNUSED) return false;
  const EntityRow* row = find_row(obj->fixedtype);
  // Found alone, a part with a row but no function is dropped by left_out without a report;
  // unknown types are reported there.
  if (!row || !row->read) {
    left_out(obj);
    return false;
  }
  Entity e;
  props(obj, e.props);
  (this->*row->read)(obj, e);
  block.entities.push_back(std::move(e));
  return true;
}

void Reader::read_line(const Dwg_Object* obj, Entity& e) {
  const auto& tio = obj->tio.entity->tio;
  auto set_extrusion = [&](const BITCODE_3BD& n) { extrude(e.props, n); };
  const auto* x = tio.LINE;
  e.geometry = LineEnt{v3(x->start), v3(x->end)};
  set_extrusion(x->extrusion);
}

// MESH: its level-0 vertices and faces (each a vertex count, then that
// many 0-based indices), plotted as the edges of its faces.
void Reader::read_mesh(const Dwg_Object* obj, Entity& e) {
  // The faces array is a flat run of groups: a count, then that many 0-based vertex indices.
  const auto* x = obj->tio.entity->tio.MESH;
  PolylineEnt m;
  m.kind = PolylineEnt::Kind::PolyfaceMesh;
  m.subdivision_mesh = true;
  if (x->vertex) {
    for (BITCODE_BL i = 0; i < x->num_vertex; ++i) m.points.push_back(v3(x->vertex[i]));
  }
  if (x->faces) {
    for (BITCODE_BL i = 0; i < x->num_faces;) {
      // With faces [3,0,1,2, ...], n = 3 and the indices 0,1,2 become the 1-based face {1,2,3}.
      const BITCODE_BL n = x->faces[i++];
      // A count running past the end of the array ends the reading; faces read so far are kept.
      if (n > x->num_faces - i) break;
      std::vector<int> face;
      // A face with fewer than two vertices, or with any index past the vertex list, is dropped
      // whole, while its indices are still stepped over.
      bool ok = n >= 2;
      for (BITCODE_BL k = 0; k < n; ++k, ++i) {
        if (x->faces[i] >= m.points.size()) ok = false;
        else face.push_back(static_cast<int>(x->faces[i]) + 1);
      }
      if (ok) m.faces.push_back(std::move(face));
    }
  }
  e.geometry = std::move(m);
}

void Reader::read_mline(const Dwg_Object* obj, Entity& e) {
  const auto* x = obj->tio.entity->tio.MLINE;
  MLineEnt m;
  m.scale = x->scale;
  m.justification = x->justification;
  m.flags = x->flags;
  // The style by its name: styles are objects, read with the tables.
  if (Dwg_Object* st = dwg_ref_object_silent(dwg_, x->mlinestyle);
      st && st->fixedtype == DWG_TYPE_MLINESTYLE && st->tio.object && st->tio.object->tio.MLINESTYLE)
    m.style = str(st->tio.object->tio.MLINESTYLE->name);
  if (x->verts) {
    for (BITCODE_BS i = 0; i < x->num_verts; ++i) {
      const Dwg_MLINE_vertex& v = x->verts[i];
      // One entry in elements per line of the style at this vertex, each with that line's segment
      // parameters.
      MLineEnt::Vertex out{v3(v.vertex), v3(v.vertex_direction), v3(v.miter_direction), {}};
      if (v.lines) {
        for (BITCODE_RC k = 0; k < v.num_lines; ++k) {
          const Dwg_MLINE_line& l = v.lines[k];
          std::vector<double> params;
          if (l.segparms)
            for (BITCODE_BS j = 0; j < l.num_segparms; ++j) params.push_back(l.segparms[j]);
          out.elements.push_back(std::move(params));
        }
      }
      m.vertices.push_back(std::move(out));
    }
  }
  extrude(e.props, x->extrusion);
  e.geometry = std::move(m);
}

void Reader::read_point(const Dwg_Object* obj, Entity& e) {
  const auto& tio = obj->tio.entity->tio;
  auto set_extrusion = [&](const BITCODE_3BD& n) { extrude(e.props, n); };
  const auto* x = tio.POINT;
  e.geometry = PointEnt{Vec3{x->x, x->y, x->z}};
  set_extrusion(x->extrusion);
}

void Reader::read_circle(const Dwg_Object* obj, Entity& e) {
  const auto& tio = obj->tio.entity->tio;
  auto set_extrusion = [&](const BITCODE_3BD& n) { extrude(e.props, n); };
  const auto* x = tio.CIRCLE;
  e.geometry = CircleEnt{v3(x->center), x->radius};
  set_extrusion(x->extrusion);
}

void Reader::read_arc(const Dwg_Object* obj, Entity& e) {
  const auto& tio = obj->tio.entity->tio;
  auto set_extrusion = [&](const BITCODE_3BD& n) { extrude(e.props, n); };
  const auto* x = tio.ARC;
  e.geometry = ArcEnt{v3(x->center), x->radius, x->start_angle * kDeg, x->end_angle * kDeg};
  set_extrusion(x->extrusion);
}

void Reader::read_ellipse(const Dwg_Object* obj, Entity& e) {
  const auto& tio = obj->tio.entity->tio;
  auto set_extrusion = [&](const BITCODE_3BD& n) { extrude(e.props, n); };
  const auto* x = tio.ELLIPSE;
  e.geometry = EllipseEnt{v3(x->center), v3(x->sm_axis), x->axis_ratio, x->start_angle, x->end_angle};
  set_extrusion(x->extrusion);
}

void Reader::read_lwpolyline(const Dwg_Object* obj, Entity& e) {
  const auto& tio = obj->tio.entity->tio;
  auto set_extrusion = [&](const BITCODE_3BD& n) { extrude(e.props, n); };
  const auto* x = tio.LWPOLYLINE;
  LwPolylineEnt p;
  // Flag bit 512 marks the polyline closed and bit 128 continuous linetype generation.
  p.closed = (x->flag & 512) != 0;
  p.linetype_generation = (x->flag & 128) != 0;
  p.constant_width = x->const_width;
  p.elevation = x->elevation;
  // The vertex count is capped at kMaxItems and is zero when there are no points.
  const std::uint32_t n = x->points ? std::min<std::uint32_t>(x->num_points, kMaxItems) : 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    PolyVertex v;
    v.point = v2(x->points[i]);
    // Bulge and width arrays may be shorter than the points or absent; missing entries keep their
    // defaults.
    if (x->bulges && i < x->num_bulges) v.bulge = x->bulges[i];
    if (x->widths && i < x->num_widths) {
      v.start_width = x->widths[i].start;
      v.end_width = x->widths[i].end;
    }
    p.vertices.push_back(v);
  }
  e.geometry = std::move(p);
  set_extrusion(x->extrusion);
}

void Reader::read_polyline_2d(const Dwg_Object* obj, Entity& e) {
  const auto& tio = obj->tio.entity->tio;
  auto set_extrusion = [&](const BITCODE_3BD& n) { extrude(e.props, n); };
  const auto* x = tio.POLYLINE_2D;
  PolylineEnt p;
  p.kind = PolylineEnt::Kind::Polyline2D;
  // Flag bit 1 marks it closed.
  p.closed = (x->flag & 1) != 0;
  p.linetype_generation = (x->flag & 128) != 0;
  p.elevation = x->elevation;
  p.default_start_width = x->start_width;
  p.default_end_width = x->end_width;
  for_each_sub(obj, [&](const Dwg_Object* sub) {
    if (sub->fixedtype != DWG_TYPE_VERTEX_2D) return;
    const auto* v = sub->tio.entity->tio.VERTEX_2D;
    if (v->flag & 16) return;  // spline frame control point
    PolyVertex pv;
    pv.point = Vec2{v->point.x, v->point.y};
    pv.start_width = v->start_width;
    pv.end_width = v->end_width;
    pv.bulge = v->bulge;
    p.vertices.push_back(pv);
  });
  e.geometry = std::move(p);
  set_extrusion(x->extrusion);
}

void Reader::read_polyline_3d(const Dwg_Object* obj, Entity& e) {
  const auto& tio = obj->tio.entity->tio;
  const auto* x = tio.POLYLINE_3D;
  PolylineEnt p;
  p.kind = PolylineEnt::Kind::Polyline3D;
  p.closed = (x->flag & 1) != 0;
  for_each_sub(obj, [&](const Dwg_Object* sub) {
    if (sub->fixedtype != DWG_TYPE_VERTEX_3D) return;
    const auto* v = sub->tio.entity->tio.VERTEX_3D;
    // Flag bit 16 marks a spline frame control point, which is not part of the drawn path.
    if (v->flag & 16) return;
    p.points.push_back(v3(v->point));
  });
  e.geometry = std::move(p);
}

void Reader::read_polyline_mesh(const Dwg_Object* obj, Entity& e) {
  const auto& tio = obj->tio.entity->tio;
  const auto* x = tio.POLYLINE_MESH;
  PolylineEnt p;
  p.kind = PolylineEnt::Kind::PolygonMesh;
  // An m × n vertex grid; the points are kept in the file's order.
  p.mesh_m = x->num_m_verts;
  p.mesh_n = x->num_n_verts;
  p.closed = (x->flag & 1) != 0;
  // Bit 1 closes the mesh in m and bit 32 in n.
  p.closed_n = (x->flag & 32) != 0;
  for_each_sub(obj, [&](const Dwg_Object* sub) {
    if (sub->fixedtype == DWG_TYPE_VERTEX_MESH) p.points.push_back(v3(sub->tio.entity->tio.VERTEX_MESH->point));
  });
  e.geometry = std::move(p);
}

void Reader::read_polyline_pface(const Dwg_Object* obj, Entity& e) {
  const auto& tio = obj->tio.entity->tio;
  PolylineEnt p;
  p.kind = PolylineEnt::Kind::PolyfaceMesh;
  for_each_sub(obj, [&](const Dwg_Object* sub) {
    if (sub->fixedtype == DWG_TYPE_VERTEX_PFACE) {
      p.points.push_back(v3(sub->tio.entity->tio.VERTEX_PFACE->point));
    } else if (sub->fixedtype == DWG_TYPE_VERTEX_PFACE_FACE) {
      const auto* f = sub->tio.entity->tio.VERTEX_PFACE_FACE;
      std::vector<int> face;
      // Up to four vertex numbers; zero marks an unused slot, and any other value is kept with its
      // sign.
      for (int k = 0; k < 4; ++k) {
        if (f->vertind[k] != 0) face.push_back(f->vertind[k]);
      }
      if (!face.empty()) p.faces.push_back(std::move(face));
    }
  });
  e.geometry = std::move(p);
}

void Reader::read_spline(const Dwg_Object* obj, Entity& e) {
  const auto& tio = obj->tio.entity->tio;
  const auto* x = tio.SPLINE;
  SplineEnt s;
  s.degree = x->degree;
  s.closed = x->closed_b != 0;
  s.periodic = x->periodic != 0;
  s.rational = x->rational != 0;
  // Knots and control points are capped at kMaxItems each.
  if (x->knots) s.knots.assign(x->knots, x->knots + std::min<std::uint32_t>(x->num_knots, kMaxItems));
  if (x->ctrl_pts) {
    const std::uint32_t n = std::min<std::uint32_t>(x->num_ctrl_pts, kMaxItems);
    for (std::uint32_t i = 0; i < n; ++i) {
      s.control_points.push_back(Vec3{x->ctrl_pts[i].x, x->ctrl_pts[i].y, x->ctrl_pts[i].z});
      // Weights are kept only for rational splines, one per control point.
      if (s.rational) s.weights.push_back(x->ctrl_pts[i].w);
    }
  }
  if (x->fit_pts) {
    for (std::uint32_t i = 0; i < x->num_fit_pts; ++i) s.fit_points.push_back(v3(x->fit_pts[i]));
  }
  // End tangents matter only for fit points; a zero vector means none was given.
  if (!s.fit_points.empty()) {
    const Vec3 b = v3(x->beg_tan_vec), en = v3(x->end_tan_vec);
    if (b.x != 0 || b.y != 0 || b.z != 0) s.start_tangent = b;
    if (en.x != 0 || en.y != 0 || en.z != 0) s.end_tangent = en;
  }
  e.geometry = std::move(s);
}

void Reader::read_text(const Dwg_Object* obj, Entity& e) {
  const auto& tio = obj->tio.entity->tio;
  auto set_extrusion = [&](const BITCODE_3BD& n) { extrude(e.props, n); };
  const auto* x = tio.TEXT;
  TextEnt t;
  text_common(obj, t, x->elevation, v2(x->ins_pt), v2(x->alignment_pt), x->height, x->rotation, x->width_factor,
              x->oblique_angle, x->generation, x->horiz_alignment, x->vert_alignment, x->style,
              x->text_value);
  e.geometry = std::move(t);
  set_extrusion(x->extrusion);
}

void Reader::read_attdef(const Dwg_Object* obj, Entity& e) {
  const auto& tio = obj->tio.entity->tio;
  auto set_extrusion = [&](const BITCODE_3BD& n) { extrude(e.props, n); };
  const auto* x = tio.ATTDEF;
  AttribEnt a;
  text_common(obj, a.text, x->elevation, v2(x->ins_pt), v2(x->alignment_pt), x->height, x->rotation, x->width_factor,
              x->oblique_angle, x->generation, x->horiz_alignment, x->vert_alignment, x->style,
              x->default_value);
  a.tag = str(x->tag);
  a.invisible = (x->flags & 1) != 0;
  a.is_definition = true;
  e.geometry = std::move(a);
  set_extrusion(x->extrusion);
}

void Reader::read_mtext(const Dwg_Object* obj, Entity& e) {
  const auto& tio = obj->tio.entity->tio;
  auto set_extrusion = [&](const BITCODE_3BD& n) { extrude(e.props, n); };
  const auto* x = tio.MTEXT;
  MTextEnt m;
  m.contents = str(x->text);
  m.insert = v3(x->ins_pt);
  m.char_height = x->text_height;
  m.rect_width = x->rect_width;
  // Attachment values outside 1..9 become 1.
  m.attachment = (x->attachment >= 1 && x->attachment <= 9) ? x->attachment : 1;
  // A flow direction of 0 becomes 1.
  m.drawing_direction = x->flow_dir ? x->flow_dir : 1;
  m.x_direction = v3(x->x_axis_dir);
  m.has_x_direction = m.x_direction.x != 0 || m.x_direction.y != 0 || m.x_direction.z != 0;
  // A spacing factor of zero or less keeps the model's default.
  if (x->linespace_factor > 0) m.line_spacing_factor = x->linespace_factor;
  if (x->linespace_style) m.line_spacing_style = x->linespace_style;
  std::string s = table_name("STYLE", x->style);
  if (!s.empty()) m.style = s;
  m.bg_flags = static_cast<int>(x->bg_fill_flag);
  if (x->bg_fill_flag) {
    // Stored as a whole number by the library; outside the range CAD
    // programs allow (1 to 5) the default is taken.
    const double scale = static_cast<double>(x->bg_fill_scale);
    m.bg_scale = (scale >= 1 && scale <= 5) ? scale : 1.5;
    m.bg_color = color(x->bg_fill_color);
  }
  e.geometry = std::move(m);
  set_extrusion(x->extrusion);
}

void Reader::read_insert(const Dwg_Object* obj, Entity& e) {
  const auto& tio = obj->tio.entity->tio;
  auto set_extrusion = [&](const BITCODE_3BD& n) { extrude(e.props, n); };
  InsertEnt ins;
  BITCODE_H block_ref = nullptr;
  bool has_attribs = false;
  // INSERT and MINSERT have separate structures; only MINSERT carries the rows and columns of an
  // array.
  if (obj->fixedtype == DWG_TYPE_INSERT) {
    const auto* x = tio.INSERT;
    ins.insert = v3(x->ins_pt);
    ins.scale = v3(x->scale);
    ins.rotation_deg = x->rotation * kDeg;
    block_ref = x->block_header;
    has_attribs = x->has_attribs;
    set_extrusion(x->extrusion);
    // Pre-R13 inserts store the block's name as a string; when it is empty the block is resolved
    // from the handle below.
    if (dwg_->header.version < R_13b1 && x->block_name) ins.block = str(x->block_name);
  } else {
    const auto* x = tio.MINSERT;
    ins.insert = v3(x->ins_pt);
    ins.scale = v3(x->scale);
    ins.rotation_deg = x->rotation * kDeg;
    // Row and column counts below 1 become 1.
    ins.columns = std::max<int>(1, x->num_cols);
    ins.rows = std::max<int>(1, x->num_rows);
    ins.column_spacing = x->col_spacing;
    ins.row_spacing = x->row_spacing;
    block_ref = x->block_header;
    has_attribs = x->has_attribs;
    set_extrusion(x->extrusion);
  }
  if (ins.block.empty()) ins.block = block_name(block_ref);
  if (has_attribs) {
    // The attributes are the INSERT's owned ATTRIB parts; attrib_props is filled in step with
    // attribs, so index i in one belongs to index i in the other.
    for_each_sub(obj, [&](const Dwg_Object* sub) {
      if (sub->fixedtype != DWG_TYPE_ATTRIB) return;
      const auto* x = sub->tio.entity->tio.ATTRIB;
      AttribEnt a;
      text_common(sub, a.text, x->elevation, v2(x->ins_pt), v2(x->alignment_pt), x->height, x->rotation,
                  x->width_factor, x->oblique_angle, x->generation, x->horiz_alignment, x->vert_alignment,
                  x->style, x->text_value);
      a.tag = str(x->tag);
      a.invisible = (x->flags & 1) != 0;
      EntityProps ap;
      props(sub, ap);
      const Vec3 ex = v3(x->extrusion);
      if (finite3(ex) && (ex.x != 0 || ex.y != 0 || ex.z != 0)) ap.extrusion = ex;
      ins.attribs.push_back(std::move(a));
      ins.attrib_props.push_back(std::move(ap));
    });
  }
  e.geometry = std::move(ins);
}

void Reader::read_dimension(const Dwg_Object* obj, Entity& e) {
  const auto& tio = obj->tio.entity->tio;
  auto set_extrusion = [&](const BITCODE_3BD& n) { extrude(e.props, n); };
  // Every dimension type starts with the same fields; the dimension is drawn from its block, so
  // only that block's name and the extrusion are kept.
  const auto* x = tio.DIMENSION_common;
  BlockRefEnt b;
  b.kind = "DIMENSION";
  b.block = block_name(x->block);
  e.geometry = std::move(b);
  set_extrusion(x->extrusion);
}

void Reader::read_leader(const Dwg_Object* obj, Entity& e) {
  const auto& tio = obj->tio.entity->tio;
  const auto* x = tio.LEADER;
  LeaderEnt l;
  if (x->points) {
    const std::uint32_t n = std::min<std::uint32_t>(x->num_points, kMaxItems);
    for (std::uint32_t i = 0; i < n; ++i) l.vertices.push_back(v3(x->points[i]));
  }
  l.arrowhead = x->arrowhead_on != 0;
  // Path type 1 marks a spline leader.
  l.spline_path = x->path_type == 1;
  l.dim_style = table_name("DIMSTYLE", x->dimstyle);
  // A negative arrow size becomes 0.
  l.arrow_size = x->dimasz > 0 ? x->dimasz : 0;
  e.geometry = std::move(l);
}

void Reader::read_hatch(const Dwg_Object* obj, Entity& e) {
  const auto& tio = obj->tio.entity->tio;
  auto set_extrusion = [&](const BITCODE_3BD& n) { extrude(e.props, n); };
  const auto* x = tio.HATCH;
  HatchEnt h;
  h.pattern_name = str(x->name);
  h.solid = x->is_solid_fill != 0;
  h.gradient = x->is_gradient_fill != 0;
  // With a single gradient color, that color is used for both ends.
  if (h.gradient && x->colors && x->num_colors > 0) {
    h.gradient_color1 = color(x->colors[0].color);
    h.gradient_color2 = x->num_colors > 1 ? color(x->colors[1].color) : h.gradient_color1;
  }
  h.style = x->style;
  h.elevation = x->elevation;
  const std::uint32_t np = x->paths ? std::min<std::uint32_t>(x->num_paths, kMaxItems) : 0;
  for (std::uint32_t i = 0; i < np; ++i) {
    const Dwg_HATCH_Path& src = x->paths[i];
    HatchPath path;
    path.flags = static_cast<int>(src.flag);
    // Path flag bit 2 marks a polyline boundary; without it the path is a list of edges.
    path.is_polyline = (src.flag & 2) != 0;
    const std::uint32_t n = std::min<std::uint32_t>(src.num_segs_or_paths, kMaxItems);
    if (path.is_polyline) {
      path.closed = src.closed != 0 || true;
      if (src.polyline_paths) {
        for (std::uint32_t k = 0; k < n; ++k) {
          PolyVertex v;
          v.point = v2(src.polyline_paths[k].point);
          // Bulges are read only when the path says they are present; otherwise each vertex gets
          // bulge 0.
          v.bulge = src.bulges_present ? src.polyline_paths[k].bulge : 0;
          path.vertices.push_back(v);
        }
      }
    } else if (src.segs) {
      for (std::uint32_t k = 0; k < n; ++k) {
        const Dwg_HATCH_PathSeg& s = src.segs[k];
        HatchEdge edge;
        // Curve types 1 to 4 are line, arc, elliptic arc and spline edges.
        switch (s.curve_type) {
          case 1:
            edge.type = HatchEdge::Type::Line;
            edge.start = v2(s.first_endpoint);
            edge.end = v2(s.second_endpoint);
            break;
          case 2:
            edge.type = HatchEdge::Type::Arc;
            edge.center = v2(s.center);
            edge.radius = s.radius;
            edge.start_angle = s.start_angle * kDeg;
            edge.end_angle = s.end_angle * kDeg;
            edge.ccw = s.is_ccw != 0;
            break;
          case 3:
            edge.type = HatchEdge::Type::Ellipse;
            edge.center = v2(s.center);
            // The major axis is the endpoint relative to the center.
            edge.major_axis = v2(s.endpoint);
            edge.ratio = s.minor_major_ratio;
            edge.start_angle = s.start_angle * kDeg;
            edge.end_angle = s.end_angle * kDeg;
            edge.ccw = s.is_ccw != 0;
            break;
          case 4: {
            edge.type = HatchEdge::Type::Spline;
            SplineEnt& sp = edge.spline;
            sp.degree = static_cast<int>(s.degree);
            sp.rational = s.is_rational != 0;
            sp.periodic = s.is_periodic != 0;
            if (s.knots) sp.knots.assign(s.knots, s.knots + std::min<std::uint32_t>(s.num_knots, kMaxItems));
            if (s.control_points) {
              for (std::uint32_t c = 0; c < std::min<std::uint32_t>(s.num_control_points, kMaxItems); ++c) {
                sp.control_points.push_back(Vec3{s.control_points[c].point.x, s.control_points[c].point.y, 0});
                if (sp.rational) sp.weights.push_back(s.control_points[c].weight);
              }
            }
            if (s.fitpts) {
              for (std::uint32_t c = 0; c < std::min<std::uint32_t>(s.num_fitpts, kMaxItems); ++c) {
                sp.fit_points.push_back(Vec3{s.fitpts[c].x, s.fitpts[c].y, 0});
              }
            }
            break;
          }
          default:
            // Edges of any other type are skipped without adding an edge to the path.
            continue;
        }
        path.edges.push_back(std::move(edge));
      }
    }
    h.paths.push_back(std::move(path));
  }
  // Solid fills carry no pattern lines; other hatches keep each definition line's angle in
  // degrees, base point, offset and dashes.
  if (!h.solid && x->deflines) {
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(x->num_deflines, kMaxItems); ++i) {
      const Dwg_HATCH_DefLine& d = x->deflines[i];
      HatchPatternLine line;
      line.angle_deg = d.angle * kDeg;
      line.base = Vec2{d.pt0.x, d.pt0.y};
      line.offset = Vec2{d.offset.x, d.offset.y};
      if (d.dashes) line.dashes.assign(d.dashes, d.dashes + d.num_dashes);
      h.pattern_lines.push_back(std::move(line));
    }
  }
  e.geometry = std::move(h);
  set_extrusion(x->extrusion);
}

void Reader::read_solid(const Dwg_Object* obj, Entity& e) {
  const auto& tio = obj->tio.entity->tio;
  auto set_extrusion = [&](const BITCODE_3BD& n) { extrude(e.props, n); };
  // TRACE's data is read through the SOLID structure; the kind below keeps the two apart.
  const auto* x = obj->fixedtype == DWG_TYPE_SOLID ? tio.SOLID : reinterpret_cast<const Dwg_Entity_SOLID*>(tio.TRACE);
  SolidEnt s;
  s.kind = obj->fixedtype == DWG_TYPE_SOLID ? SolidEnt::Kind::Solid : SolidEnt::Kind::Trace;
  // The corners are 2D and share one elevation.
  s.corners[0] = v3(x->corner1, x->elevation);
  s.corners[1] = v3(x->corner2, x->elevation);
  s.corners[2] = v3(x->corner3, x->elevation);
  s.corners[3] = v3(x->corner4, x->elevation);
  e.geometry = s;
  set_extrusion(x->extrusion);
}

void Reader::read_3dface(const Dwg_Object* obj, Entity& e) {
  const auto& tio = obj->tio.entity->tio;
  const auto* x = tio._3DFACE;
  SolidEnt s;
  s.kind = SolidEnt::Kind::Face3D;
  s.corners[0] = v3(x->corner1);
  s.corners[1] = v3(x->corner2);
  s.corners[2] = v3(x->corner3);
  s.corners[3] = v3(x->corner4);
  // One bit per edge marks which of the face's edges are hidden.
  s.invisible_edges = x->invis_flags;
  e.geometry = s;
}

void Reader::read_image(const Dwg_Object* obj, Entity& e) {
  const auto& tio = obj->tio.entity->tio;
  const auto* x = tio.IMAGE;
  ImageEnt img;
  img.insert = v3(x->pt0);
  img.u_vector = v3(x->uvec);
  img.v_vector = v3(x->vvec);
  img.size_pixels = v2(x->image_size);
  if (x->imagedef) {
    Dwg_Object* def = dwg_ref_object_silent(dwg_, x->imagedef);
    if (def && def->fixedtype == DWG_TYPE_IMAGEDEF && def->tio.object && def->tio.object->tio.IMAGEDEF) {
      img.file_path = str(def->tio.object->tio.IMAGEDEF->file_path);
    }
  }
  // Clipping is kept only when it is on and there are at least two vertices.
  if (x->clipping && x->clip_verts && x->num_clip_verts >= 2) {
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(x->num_clip_verts, kMaxItems); ++i) {
      img.clip.push_back(v2(x->clip_verts[i]));
    }
  }
  e.geometry = std::move(img);
}

void Reader::read_wipeout(const Dwg_Object* obj, Entity& e) {
  const auto* x = obj->tio.entity->tio.WIPEOUT;
  WipeoutEnt w;
  const Vec3 o = v3(x->pt0), u = v3(x->uvec), v = v3(x->vvec);
  const Vec2 size = v2(x->image_size);
  std::vector<Vec2> pts;
  // A clip polygon needs at least three vertices; otherwise the whole image frame is used.
  if (x->clip_verts && x->num_clip_verts >= 3) {
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(x->num_clip_verts, kMaxItems); ++i)
      pts.push_back(v2(x->clip_verts[i]));
  } else {
    // No polygon: the whole frame.
    pts = {Vec2{-0.5, size.y - 0.5}, Vec2{size.x - 0.5, size.y - 0.5}, Vec2{size.x - 0.5, -0.5}, Vec2{-0.5, -0.5}};
  }
  // Boundary vertices are pixel coordinates with the origin at the centre
  // of the upper-left pixel and y pointing down.
  for (const Vec2& q : pts) {
    // With a height of 50 pixels, vertex (-0.5, -0.5) gives a = 0 and b = 50, so the upper-left
    // corner lands at pt0 + 50·vvec.
    const double a = q.x + 0.5, b = size.y - q.y - 0.5;
    w.boundary.push_back(Vec2{o.x + u.x * a + v.x * b, o.y + u.y * a + v.y * b});
  }
  // A closing vertex that repeats the first adds nothing.
  if (w.boundary.size() > 3 && w.boundary.front().x == w.boundary.back().x &&
      w.boundary.front().y == w.boundary.back().y)
    w.boundary.pop_back();
  // Comes from the drawing's WIPEOUTVARIABLES, which read_tables sets before read_blocks reads any
  // entity.
  w.frame = wipeout_frame_;
  e.geometry = std::move(w);
}

void Reader::read_xline(const Dwg_Object* obj, Entity& e) {
  const auto& tio = obj->tio.entity->tio;
  // RAY and XLINE are read through the same fields; the flag passed on tells them apart.
  const auto* x = obj->fixedtype == DWG_TYPE_RAY ? tio.RAY : tio.XLINE;
  e.geometry = XLineEnt{v3(x->point), v3(x->vector), obj->fixedtype == DWG_TYPE_RAY};
}

void Reader::read_viewport(const Dwg_Object* obj, Entity& e) {
  const auto& tio = obj->tio.entity->tio;
  const auto* x = tio.VIEWPORT;
  ViewportEnt v;
  v.center = v3(x->center);
  v.width = x->width;
  v.height = x->height;
  v.id = x->id;
  v.view_center = v2(x->VIEWCTR);
  v.view_height = x->VIEWSIZE;
  v.view_direction = v3(x->VIEWDIR);
  // A zero view direction becomes +Z, a plan view.
  if (v.view_direction.x == 0 && v.view_direction.y == 0 && v.view_direction.z == 0) v.view_direction = {0, 0, 1};
  v.view_target = v3(x->view_target);
  v.twist_deg = x->VIEWTWIST * kDeg;
  // Status bit 0x20000 marks the viewport as off.
  v.off = (x->status_flag & 0x20000) != 0;
  if (x->frozen_layers) {
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(x->num_frozen_layers, kMaxItems); ++i) {
      // Frozen layers are kept by name; handles that do not resolve are left out.
      std::string name = table_name("LAYER", x->frozen_layers[i]);
      if (!name.empty()) v.frozen_layers.push_back(std::move(name));
    }
  }
  e.geometry = std::move(v);
}


// Scans every object once and fills the layer, linetype, text-style, dimension-style,
// multiline-style and view tables; records without a name are skipped, and a later record whose
// table_key matches an earlier one replaces it.
void Reader::read_tables() {
  for (std::uint32_t i = 0; i < dwg_->num_objects; ++i) {
    const Dwg_Object* obj = &dwg_->object[i];
    // Checked through LAYER, which shares the union with every other object kind: null means there
    // is no data to read.
    if (obj->supertype != DWG_SUPERTYPE_OBJECT || !obj->tio.object || !obj->tio.object->tio.LAYER) continue;
    const auto& tio = obj->tio.object->tio;
    switch (obj->fixedtype) {
      case DWG_TYPE_LAYER: {
        const auto* x = tio.LAYER;
        Layer l;
        l.name = str(x->name);
        if (l.name.empty()) continue;
        const int aci = x->color.index;
        // A layer is off when its off flag is set, when its color is negative or when flag bit 2
        // is set.
        l.off = x->off || aci < 0 || (x->flag & 2) != 0;
        l.frozen = x->frozen || (x->flag & 1) != 0;
        const int abs_aci = aci < 0 ? -aci : aci;
        // The color is taken as an absolute value, 7 when outside 1..255; an off layer stores it
        // negated, so an off layer of color 3 gets -3.
        l.color.aci = (abs_aci >= 1 && abs_aci <= 255) ? abs_aci : 7;
        if (l.off) l.color.aci = -l.color.aci;
        if (x->color.method == 0xC2 || (x->color.rgb >> 24) == 0xC2) l.color.rgb = x->color.rgb & 0xFFFFFF;
        // Files before R2000 have no plot flag, so their layers always plot.
        l.plot = dwg_->header.version < R_2000 || x->plotflag != 0;
        if (dwg_->header.version >= R_2000) l.lineweight = dxf_cvt_lweight(x->linewt);
        std::string lt = table_name("LTYPE", x->ltype);
        if (!lt.empty()) l.linetype = lt;
        out_.drawing.layers[table_key(l.name)] = std::move(l);
        break;
      }
      case DWG_TYPE_WIPEOUTVARIABLES:
        if (tio.WIPEOUTVARIABLES) wipeout_frame_ = tio.WIPEOUTVARIABLES->display_frame != 0;
        break;
      case DWG_TYPE_MLINESTYLE: {
        const auto* x = tio.MLINESTYLE;
        MLineStyle st;
        st.name = str(x->name);
        if (st.name.empty()) continue;
        st.flags = x->flag;
        st.fill_color = color(x->fill_color);
        st.start_angle_deg = x->start_angle * 180 / std::numbers::pi;
        st.end_angle_deg = x->end_angle * 180 / std::numbers::pi;
        for (BITCODE_RC k = 0; x->lines && k < x->num_lines; ++k) {
          const Dwg_MLINESTYLE_line& l = x->lines[k];
          MLineStyle::Element el;
          el.offset = l.offset;
          el.color = color(l.color);
          // Precedence: a linetype handle, then 32766 or -2 for BYBLOCK, then a table index; any
          // other value leaves the element's default.
          if (l.lt_ltype) {
            const std::string lt = table_name("LTYPE", l.lt_ltype);
            if (!lt.empty()) el.linetype = lt;
          } else if (l.lt_index == 32766 || l.lt_index == -2) {
            el.linetype = "BYBLOCK";
          } else if (l.lt_index >= 0 && l.lt_index < 32766) {
            // Before 2018: an index into the linetype table.
            el.linetype = linetype_by_index(l.lt_index);
            if (el.linetype.empty()) el.linetype = "BYLAYER";
          }
          st.elements.push_back(std::move(el));
        }
        out_.drawing.mline_styles[table_key(st.name)] = std::move(st);
        break;
      }
      case DWG_TYPE_VIEW:
      case DWG_TYPE_VPORT: {
        // Named views, and the active viewport's window: plan views only
        // (their centre is relative to the target).
        const bool view = obj->fixedtype == DWG_TYPE_VIEW;
        const std::string name = view ? str(tio.VIEW->name) : str(tio.VPORT->name);
        // Of the viewport records only the one named *ACTIVE is used, and records without a name
        // are skipped.
        if (name.empty() || (!view && table_key(name) != "*ACTIVE")) continue;
        const Vec2 center = view ? v2(tio.VIEW->VIEWCTR) : v2(tio.VPORT->VIEWCTR);
        const Vec3 target = view ? v3(tio.VIEW->view_target) : v3(tio.VPORT->view_target);
        const Vec3 dir = view ? v3(tio.VIEW->VIEWDIR) : v3(tio.VPORT->VIEWDIR);
        const double height = view ? tio.VIEW->VIEWSIZE : tio.VPORT->VIEWSIZE;
        // Plan means looking along +Z, with x and y within 1e-9 of zero; other views and
        // non-positive or non-finite heights are skipped.
        const bool plan = std::abs(dir.x) < 1e-9 && std::abs(dir.y) < 1e-9 && dir.z >= 0;
        if (!plan || !(height > 0) || !std::isfinite(height)) continue;
        // The center is relative to the target: target (10,5) with center (2,3) gives (12,8).
        const Vec2 at{target.x + center.x, target.y + center.y};
        Drawing& d = out_.drawing;
        if (view) {
          d.views.push_back(View{.name = name, .center = at, .width = tio.VIEW->view_width, .height = height,
                                 .paper_space = tio.VIEW->is_pspace != 0});
        } else if (!d.display_center) {
          d.display_center = at;
          d.display_height = height;
          // Without an aspect ratio it is view width over view height, or 0 when the height is
          // zero or less.
          d.display_aspect = tio.VPORT->aspect_ratio > 0 ? tio.VPORT->aspect_ratio
                             : tio.VPORT->VIEWSIZE > 0 ? tio.VPORT->view_width / tio.VPORT->VIEWSIZE
                                                        : 0;
        }
        break;
      }
      case DWG_TYPE_LTYPE: {
        const auto* x = tio.LTYPE;
        Linetype lt;
        lt.name = str(x->name);
        if (lt.name.empty()) continue;
        lt.description = str(x->description);
        if (x->dashes) {
          for (unsigned k = 0; k < x->numdashes; ++k) lt.elements.push_back(x->dashes[k].length);
        } else if (dwg_->header.version < R_13b1) {
          for (unsigned k = 0; k < std::min<unsigned>(x->numdashes, 12); ++k) lt.elements.push_back(x->dashes_r11[k]);
        }
        lt.total_length = x->pattern_len;
        // Without a stored pattern length, the absolute dash lengths are summed: 0.5 and -0.25
        // give 0.75.
        if (lt.total_length <= 0) {
          for (double d : lt.elements) lt.total_length += std::fabs(d);
        }
        out_.drawing.linetypes[table_key(lt.name)] = std::move(lt);
        break;
      }
      case DWG_TYPE_STYLE: {
        const auto* x = tio.STYLE;
        // Shape-file records are not text styles and are skipped.
        if (x->is_shape) continue;
        TextStyle s;
        s.name = str(x->name);
        if (s.name.empty()) continue;
        s.font_file = str(x->font_file);
        s.big_font_file = str(x->bigfont_file);
        s.fixed_height = x->text_size;
        s.width_factor = x->width_factor > 0 ? x->width_factor : 1.0;
        s.oblique_deg = x->oblique_angle * kDeg;
        s.vertical = x->is_vertical != 0;
        out_.drawing.text_styles[table_key(s.name)] = std::move(s);
        break;
      }
      case DWG_TYPE_DIMSTYLE: {
        const auto* x = tio.DIMSTYLE;
        DimStyle d;
        d.name = str(x->name);
        if (d.name.empty()) continue;
        // Only positive values replace the defaults.
        if (x->DIMASZ > 0) d.arrow_size = x->DIMASZ;
        if (x->DIMSCALE > 0) d.scale = x->DIMSCALE;
        out_.drawing.dim_styles[table_key(d.name)] = std::move(d);
        break;
      }
      default:
        break;
    }
  }
}

void Reader::read_blocks() {
  Dwg_Object* mspace = dwg_model_space_object(dwg_);
  Dwg_Object* pspace = dwg_paper_space_object(dwg_);
  auto is_header = [](const Dwg_Object* hdr) {
    return hdr->fixedtype == DWG_TYPE_BLOCK_HEADER && hdr->supertype == DWG_SUPERTYPE_OBJECT && hdr->tio.object &&
           hdr->tio.object->tio.BLOCK_HEADER;
  };
  // Counts how many block headers have used each table key, so repeats get a suffix.
  std::unordered_map<std::string, int> seen;
  // Model and paper space first, so that they keep their plain names.
  if (mspace && is_header(mspace)) {
    block_names_[mspace] = "*Model_Space";
    seen["*MODEL_SPACE"] = 1;
  }
  // Paper space is named only from R13 on, and only when it is a different header from model
  // space.
  if (pspace && pspace != mspace && is_header(pspace) && dwg_->header.version >= R_13b1) {
    block_names_[pspace] = "*Paper_Space";
    seen["*PAPER_SPACE"] = 1;
  }
  for (std::uint32_t i = 0; i < dwg_->num_objects; ++i) {
    Dwg_Object* hdr = &dwg_->object[i];
    if (!is_header(hdr) || block_names_.count(hdr) != 0) continue;
    std::string name = str(hdr->tio.object->tio.BLOCK_HEADER->name);
    if (name.empty()) continue;
    // A repeated name, or any two-character name starting with '*', gets the handle in hex: a
    // second "A" with handle 0x2A becomes "A2A", and "*D" with handle 0x5C becomes "*D5C".
    if (seen[table_key(name)]++ > 0 || (name.size() == 2 && name[0] == '*')) {
      char suffix[32];
      std::snprintf(suffix, sizeof suffix, "%llX", static_cast<unsigned long long>(hdr->handle.value));
      name += suffix;
    }
    block_names_[hdr] = name;
  }
  // A second pass, so that every block's name exists before any entity in any block asks for one.
  for (std::uint32_t i = 0; i < dwg_->num_objects; ++i) {
    Dwg_Object* hdr = &dwg_->object[i];
    if (!is_header(hdr) || block_names_.count(hdr) == 0) continue;
    const auto* x = hdr->tio.object->tio.BLOCK_HEADER;
    Block b;
    b.name = block_names_[hdr];
    const std::string key = table_key(b.name);
    // A key that is already present (a block literally named "A2A" besides a suffixed "A") keeps
    // the first block read.
    if (out_.drawing.blocks.count(key) != 0) continue;
    b.base_point = v3(x->base_pt);
    // Flag 1 marks an anonymous block and 4 an external reference; a name starting with '*' is
    // also marked anonymous.
    b.flags = (x->anonymous ? 1 : 0) | (x->blkisxref ? 4 : 0);
    if (!b.name.empty() && b.name[0] == '*') b.flags |= 1;
    std::uint32_t guard = 0;
    // The guard bounds the walk to one step per object in the file.
    for (Dwg_Object* o = get_first_owned_entity(hdr); o && guard <= dwg_->num_objects;
         o = get_next_owned_entity(hdr, o), ++guard) {
      // The BLOCK and ENDBLK markers bracket the contents and are not drawn.
      if (o->fixedtype == DWG_TYPE_BLOCK || o->fixedtype == DWG_TYPE_ENDBLK) continue;
      entity(o, b);
    }
    out_.drawing.blocks[key] = std::move(b);
  }
  // The model always has a model-space block, even an empty one.
  if (out_.drawing.blocks.count("*MODEL_SPACE") == 0) {
    Block b;
    b.name = "*Model_Space";
    out_.drawing.blocks["*MODEL_SPACE"] = std::move(b);
  }
  // Draw order: each sort table names its block by the block's header.
  for (std::uint32_t i = 0; i < dwg_->num_objects; ++i) {
    const Dwg_Object* o = &dwg_->object[i];
    if (o->fixedtype != DWG_TYPE_SORTENTSTABLE || o->supertype != DWG_SUPERTYPE_OBJECT || !o->tio.object) continue;
    const auto* t = o->tio.object->tio.SORTENTSTABLE;
    if (!t || !t->block_owner || !t->ents || !t->sort_ents) continue;
    Dwg_Object* hdr = dwg_ref_object_silent(dwg_, t->block_owner);
    auto name = block_names_.find(hdr);
    if (name == block_names_.end()) continue;
    auto block = out_.drawing.blocks.find(table_key(name->second));
    if (block == out_.drawing.blocks.end()) continue;
    std::vector<SortHandle> table;
    for (BITCODE_BL k = 0; k < t->num_ents; ++k) {
      // Pairs with a null handle on either side are skipped.
      if (!t->ents[k] || !t->sort_ents[k]) continue;
      table.push_back({t->ents[k]->absolute_ref, t->sort_ents[k]->absolute_ref});
    }
    apply_draw_order(block->second, table);
  }
  // Paper-space viewports without a stored number are numbered in order;
  // the first is the paper-space view itself.
  for (auto& [key, b] : out_.drawing.blocks) {
    // Matches every paper-space block, including the handle-suffixed ones of other layouts.
    if (key.rfind("*PAPER_SPACE", 0) != 0) continue;
    int next = 1;
    for (Entity& e : b.entities) {
      if (auto* v = std::get_if<ViewportEnt>(&e.geometry)) {
        // Ids already set are kept, and numbering counts on from them: ids 0, 0, 5, 0 become 1, 2,
        // 5, 6.
        if (v->id == 0) v->id = next;
        next = v->id + 1;
      }
    }
  }
}

void Reader::read_layouts() {
  for (std::uint32_t i = 0; i < dwg_->num_objects; ++i) {
    const Dwg_Object* obj = &dwg_->object[i];
    if (obj->fixedtype != DWG_TYPE_LAYOUT || !obj->tio.object || !obj->tio.object->tio.LAYOUT) continue;
    const auto* x = obj->tio.object->tio.LAYOUT;
    Layout l;
    l.name = str(x->layout_name);
    l.tab_order = x->tab_order;
    const auto& ps = x->plotsettings;
    l.paper_name = str(ps.canonical_media_name);
    // LibreDWG's names for the first two strings are swapped: the page
    // setup's name comes first (DXF group 1), then the plotter (group 2).
    l.plotter = str(ps.paper_size);
    l.paper_size_mm = Vec2{ps.paper_width, ps.paper_height};
    l.margin_left = ps.left_margin;
    l.margin_bottom = ps.bottom_margin;
    l.margin_right = ps.right_margin;
    l.margin_top = ps.top_margin;
    // Only the low two bits of the rotation mode are kept.
    l.plot_rotation = ps.plot_rotation_mode & 3;
    // Plot types above 5 are clamped to 5.
    l.plot_type = static_cast<PlotType>(std::min<int>(ps.plot_type, 5));
    l.plot_flags = ps.plot_flags;
    l.paper_units = ps.plot_paper_unit;
    l.plot_origin_mm = v2(ps.plot_origin);
    l.window_min = v2(ps.plot_window_ll);
    l.window_max = v2(ps.plot_window_ur);
    l.view_name = str(ps.plotview_name);
    // With no view name stored, the name is looked up through the view's handle.
    if (l.view_name.empty() && ps.plotview) l.view_name = table_name("VIEW", ps.plotview);
    l.scale_paper = ps.paper_units;
    l.scale_drawing = ps.drawing_units;
    l.standard_scale_type = ps.std_scale_type;
    l.standard_scale = ps.std_scale_factor;
    l.style_sheet = str(ps.stylesheet);
    l.limits_min = v2(x->LIMMIN);
    l.limits_max = v2(x->LIMMAX);
    l.extents_min = v3(x->EXTMIN);
    l.extents_max = v3(x->EXTMAX);
    if (x->block_header) {
      Dwg_Object* hdr = dwg_ref_object_silent(dwg_, x->block_header);
      // Model and paper space get their plain names; other layouts use the suffixed names from
      // read_blocks.
      if (hdr == dwg_model_space_object(dwg_)) l.block_record = "*Model_Space";
      else if (hdr == dwg_paper_space_object(dwg_)) l.block_record = "*Paper_Space";
      else l.block_record = block_name(x->block_header);
    }
    out_.drawing.layouts.push_back(std::move(l));
  }
}

void Reader::read_header() {
  const Dwg_Header_Variables& v = dwg_->header_vars;
  Header& h = out_.drawing.header;
  const char* cp = dwg_codepage_dxfstr(dwg_->header.codepage);
  if (cp) h.codepage = cp;
  // LTSCALE and CELTSCALE replace the defaults only when positive and finite.
  if (v.LTSCALE > 0 && std::isfinite(v.LTSCALE)) h.ltscale = v.LTSCALE;
  h.psltscale = v.PSLTSCALE != 0;
  if (v.CELTSCALE > 0 && std::isfinite(v.CELTSCALE)) h.celtscale = v.CELTSCALE;
  h.tilemode = v.TILEMODE != 0;
  h.lwdisplay = v.LWDISPLAY != 0;
  h.insunits = v.INSUNITS;
  h.measurement = v.MEASUREMENT;
  const Vec3 emin = v3(v.EXTMIN), emax = v3(v.EXTMAX);
  // Extents are kept only when finite and ordered in x and y, so a minimum greater than its
  // maximum leaves the defaults.
  if (finite3(emin) && finite3(emax) && emin.x <= emax.x && emin.y <= emax.y) {
    h.extmin = emin;
    h.extmax = emax;
  }
  const Vec3 pmin = v3(v.PEXTMIN), pmax = v3(v.PEXTMAX);
  if (finite3(pmin) && finite3(pmax) && pmin.x <= pmax.x && pmin.y <= pmax.y) {
    h.pextmin = pmin;
    h.pextmax = pmax;
  }
  h.limmin = v2(v.LIMMIN);
  h.limmax = v2(v.LIMMAX);
  // A text size of zero or less keeps the default.
  if (v.TEXTSIZE > 0) h.textsize = v.TEXTSIZE;
  h.pdmode = v.PDMODE;
  h.pdsize = v.PDSIZE;
  std::string ts = table_name("STYLE", v.TEXTSTYLE);
  if (!ts.empty()) h.textstyle = ts;
}

DwgReadResult Reader::run() {
  // Must come first: every string read after this depends on it.
  unicode_ = dwg_->header.version >= R_2007;
  read_header();
  read_tables();
  read_blocks();
  read_layouts();
  // With TILEMODE off the active layout is paper space, unless the drawing has no paper-space
  // block.
  out_.drawing.active_layout_block = out_.drawing.header.tilemode ? "*MODEL_SPACE" : "*PAPER_SPACE";
  if (out_.drawing.blocks.count(out_.drawing.active_layout_block) == 0) out_.drawing.active_layout_block = "*MODEL_SPACE";
  // Moves the result out, leaving this Reader's out_ empty.
  return std::move(out_);
}

// The first six bytes when they start with "AC" ("AC1032" from a file that starts that way); empty
// for a shorter input or any other start.
std::string acadver_of(std::string_view bytes) {
  const std::string_view v = bytes.substr(0, 6);
  if (v.size() == 6 && v.substr(0, 2) == "AC") return std::string(v);
  return {};
}

// Viewports are numbered as the file lists them: each one drawn on a
// layout counts on from the one before, and a viewport outside any layout
// resets the count (0). The decoder leaves the numbers unset when it reads
// from memory.
void number_viewports(Dwg_Data& dwg) {
  BITCODE_RS last = 0;
  for (BITCODE_BL i = 0; i < dwg.num_objects; ++i) {
    Dwg_Object& obj = dwg.object[i];
    if (obj.supertype != DWG_SUPERTYPE_ENTITY || obj.fixedtype != DWG_TYPE_VIEWPORT || !obj.tio.entity ||
        !obj.tio.entity->tio.VIEWPORT) {
      continue;
    }
    Dwg_Entity_VIEWPORT* vp = obj.tio.entity->tio.VIEWPORT;
    if (obj.tio.entity->entmode == 0) {
      vp->on_off = 0;
      last = 0;
    } else {
      vp->on_off = 1;
      ++last;
    }
    // A run of layout, layout, outside, layout viewports gets ids 1, 2, 0, 1.
    vp->id = last;
  }
}

}  // namespace

std::vector<ReaderKind> entity_kinds_read() { return Reader::kinds(); }

// Kinds the reader leaves out, each with the reason that is reported for it.
std::span<const KnownGap> entity_kinds_not_read() {
  static constexpr KnownGap gaps[] = {
      {"MULTILEADER", "not mapped from LibreDWG's MULTILEADER yet; left out and reported"},
      {"ACAD_TABLE", "not mapped from LibreDWG's TABLE yet; left out and reported"},
  };
  return gaps;
}

std::string expand_unicode_escapes(const std::string& text) {
  if (text.find("\\U+") == std::string::npos && text.find("\\u+") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // "\U+00E9" becomes é and moves past seven characters; anything that does not form a valid
    // escape is copied one character at a time.
    if (text[i] == '\\' && (text[i + 1] == 'U' || text[i + 1] == 'u') &&
        text[i + 2] == '+') {
      std::uint32_t cp = 0;
      // The escape needs all seven characters: backslash, U, plus and four hex digits.
      bool ok = i + 7 <= text.size();
      for (std::size_t k = 0; ok && k < 4; ++k) {
        const int h = hex_value(text[i + 3 + k]);
        if (h < 0) ok = false;
        else cp = cp * 16 + static_cast<std::uint32_t>(h);
      }
      // Surrogate halves and zero are not turned into characters; the escape stays as literal
      // text.
      if (ok && !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0) {
        append_utf8(out, cp);
        i += 7;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

DwgReadResult read_dwg_file(const std::string& path) {
  auto fail = [](ErrorCode code, const std::string& why, std::string detail = {}) {
    return ConversionError(code, std::string(msg::DWG_READ_FAILED) + why, std::move(detail));
  };
  // The whole file with a zero byte after it, as LibreDWG's decoder expects
  // its input (it frees nothing of it). The file is opened here, through a
  // UTF-16 name on Windows, and not by LibreDWG, which opens names in the
  // ANSI code page there.
  std::string bytes;
  // The size limit leaves room for the zero byte after the data; a file too large or out of memory
  // is thrown as bad_alloc.
  switch (io::read_file(io::path_of(path), bytes, std::numeric_limits<std::size_t>::max() / 2 - 1)) {
    case io::ReadStatus::Ok: break;
    case io::ReadStatus::CannotOpen: throw fail(ErrorCode::cannot_open, std::string(msg::DWG_CANNOT_OPEN) + path);
    case io::ReadStatus::TooLarge:
    case io::ReadStatus::OutOfMemory: throw std::bad_alloc();
  }
  const std::string acadver = acadver_of(bytes);
  // A file that does not start with "AC" is refused before decoding.
  if (acadver.empty()) throw fail(ErrorCode::not_a_drawing, std::string(msg::DWG_NOT_A_DRAWING));
  Dwg_Data dwg;
  // The structure is zeroed before decoding, so dwg_free finds only what the decoder set.
  std::memset(&dwg, 0, sizeof dwg);
  dwg.opts = 0;  // no log output
  const int error = velloran_dwg_decode_memory(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), &dwg);
  // Declared right after decoding, so the decoded data is freed on every way out, thrown errors
  // included.
  struct Freer {
    Dwg_Data* d;
    ~Freer() { dwg_free(d); }
  } freer{&dwg};
  // An out-of-memory bit is thrown as bad_alloc, whatever else the error holds.
  if (error & DWG_ERR_OUTOFMEM) throw std::bad_alloc();
  // A critical error, or a decode that left no objects, means a damaged drawing; the error value
  // goes into the detail in hex.
  if (error >= DWG_ERR_CRITICAL || dwg.num_objects == 0 || !dwg.object) {
    char code[32];
    std::snprintf(code, sizeof code, "0x%X", static_cast<unsigned>(error));
    throw fail(ErrorCode::damaged, std::string(msg::DWG_DAMAGED), std::string(msg::DWG_ERROR_CODE) + code);
  }
  // Runs before the Reader, whose read_viewport takes each viewport's id.
  number_viewports(dwg);
  Reader reader(&dwg);
  DwgReadResult result = reader.run();
  // Set after run(), so it keeps the file's own six-byte version string.
  result.drawing.header.acadver = acadver;
  return result;
}

}  // namespace velloran::engine::dwg
