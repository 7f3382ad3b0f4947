// Every entity kind the drawing model holds, by the name drawings give it.
// Several kinds may share one geometry (SOLID, TRACE and 3DFACE are all a
// SolidEnt); each geometry has at least one kind, which a compile-time check
// below holds to the model's variant. The readers name the kinds they read
// from this list, and a test proves that each reader reads or knowingly
// skips every kind.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <variant>

#include "engine/model/drawing.h"

namespace velloran::engine {

// The position of geometry `T` in the model's variant.
template <class T, class V = Geometry>
struct geometry_index_of;
template <class T, class... Ts>
struct geometry_index_of<T, std::variant<Ts...>> {
  static constexpr std::size_t value = [] {
    constexpr bool same[] = {std::is_same_v<T, Ts>...};
    for (std::size_t i = 0; i < sizeof...(Ts); ++i) {
      if (same[i]) return i;
    }
    return sizeof...(Ts);
  }();
};
template <class T>
inline constexpr std::size_t geometry_index = geometry_index_of<T>::value;

struct EntityKind {
  std::string_view name;  // as in DXF group 0: "LINE", "3DFACE", ...
  std::size_t geometry;   // index into Geometry
};

// In the variant's order; the first kind of each geometry is its plain name.
inline constexpr std::array kEntityKinds = {
    EntityKind{"LINE", geometry_index<LineEnt>},
    EntityKind{"POINT", geometry_index<PointEnt>},
    EntityKind{"CIRCLE", geometry_index<CircleEnt>},
    EntityKind{"ARC", geometry_index<ArcEnt>},
    EntityKind{"ELLIPSE", geometry_index<EllipseEnt>},
    EntityKind{"LWPOLYLINE", geometry_index<LwPolylineEnt>},
    EntityKind{"POLYLINE", geometry_index<PolylineEnt>},
    EntityKind{"MESH", geometry_index<PolylineEnt>},  // a polyface of n-sided faces, as 2D wireframe plots it
    EntityKind{"MLINE", geometry_index<MLineEnt>},
    EntityKind{"SPLINE", geometry_index<SplineEnt>},
    EntityKind{"TEXT", geometry_index<TextEnt>},
    EntityKind{"ATTDEF", geometry_index<AttribEnt>},
    EntityKind{"ATTRIB", geometry_index<AttribEnt>},  // held by its INSERT
    EntityKind{"MTEXT", geometry_index<MTextEnt>},
    EntityKind{"INSERT", geometry_index<InsertEnt>},
    EntityKind{"DIMENSION", geometry_index<BlockRefEnt>},
    EntityKind{"ACAD_TABLE", geometry_index<BlockRefEnt>},
    EntityKind{"LEADER", geometry_index<LeaderEnt>},
    EntityKind{"MULTILEADER", geometry_index<MLeaderEnt>},
    EntityKind{"HATCH", geometry_index<HatchEnt>},
    EntityKind{"SOLID", geometry_index<SolidEnt>},
    EntityKind{"TRACE", geometry_index<SolidEnt>},
    EntityKind{"3DFACE", geometry_index<SolidEnt>},
    EntityKind{"WIPEOUT", geometry_index<WipeoutEnt>},
    EntityKind{"IMAGE", geometry_index<ImageEnt>},
    EntityKind{"XLINE", geometry_index<XLineEnt>},
    EntityKind{"RAY", geometry_index<XLineEnt>},
    EntityKind{"VIEWPORT", geometry_index<ViewportEnt>},
};

namespace detail {
// Every geometry has a kind, the kinds come in the variant's order, and no
// name is listed twice.
constexpr bool kinds_cover_the_model() {
  std::size_t next = 0;
  for (const EntityKind& k : kEntityKinds) {
    if (k.geometry == next) {
      ++next;
    } else if (k.geometry + 1 != next) {
      return false;
    }
  }
  if (next != std::variant_size_v<Geometry>) return false;
  for (std::size_t i = 0; i < kEntityKinds.size(); ++i) {
    for (std::size_t j = i + 1; j < kEntityKinds.size(); ++j) {
      if (kEntityKinds[i].name == kEntityKinds[j].name) return false;
    }
  }
  return true;
}
}  // namespace detail
static_assert(detail::kinds_cover_the_model(),
              "kEntityKinds must name every geometry of the model's variant, in its order");

// The kind of an entity: its geometry's first kind, told apart where a
// geometry holds several ("3DFACE", "RAY", "ATTRIB", "ACAD_TABLE").
std::string_view kind_name(const Geometry& geometry);
inline std::string_view kind_name(const Entity& entity) { return kind_name(entity.geometry); }

// True when `name` is one of kEntityKinds.
bool is_entity_kind(std::string_view name);

// A row of a reader's entity table: the name a file gives a record, and the
// kind of the model it becomes.
struct ReaderKind {
  std::string_view name;
  std::string_view kind;
};

// A kind of the model a reader does not read yet, and why.
struct KnownGap {
  std::string_view kind;
  std::string_view why;
};

}  // namespace velloran::engine
