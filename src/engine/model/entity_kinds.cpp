/*
 * Maps a geometry back to the name drawings give it, and checks names against kEntityKinds.
 * Geometries shared by several kinds are told apart by their own fields first; every other
 * geometry takes the first kEntityKinds row whose geometry index matches the variant's index.
 */
#include "engine/model/entity_kinds.h"

namespace velloran::engine {

std::string_view kind_name(const Geometry& geometry) {
  if (const auto* s = std::get_if<SolidEnt>(&geometry)) {
    switch (s->kind) {
      case SolidEnt::Kind::Solid: return "SOLID";
      case SolidEnt::Kind::Trace: return "TRACE";
      case SolidEnt::Kind::Face3D: return "3DFACE";
    }
  }
  if (const auto* x = std::get_if<XLineEnt>(&geometry)) return x->ray ? "RAY" : "XLINE";
  if (const auto* p = std::get_if<PolylineEnt>(&geometry)) return p->subdivision_mesh ? "MESH" : "POLYLINE";
  if (const auto* a = std::get_if<AttribEnt>(&geometry)) return a->is_definition ? "ATTDEF" : "ATTRIB";
  if (const auto* b = std::get_if<BlockRefEnt>(&geometry)) return b->kind == "ACAD_TABLE" ? "ACAD_TABLE" : "DIMENSION";
  for (const EntityKind& k : kEntityKinds) {
    if (k.geometry == geometry.index()) return k.name;
  }
  // Reached only if no row matches the index, which the header's static check rules out for every
  // geometry of the variant.
  return {};
}

bool is_entity_kind(std::string_view name) {
  for (const EntityKind& k : kEntityKinds) {
    if (k.name == name) return true;
  }
  return false;
}

}  // namespace velloran::engine
