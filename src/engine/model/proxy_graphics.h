// The graphics that custom objects carry for programs that lack the
// application which made them (proxy entities, and custom entities of
// classes a reader does not know): a binary stream of drawing records
// (lines, circles, arcs, polygons, meshes, shells, text) and of the traits
// and model transforms that apply to the records after them. Both readers
// turn the stream into the model's entities with `decode_proxy_graphics`.
//
// The stream: a 4-byte total size and a 4-byte record count, then records,
// each a 4-byte size (of the whole record) and a 4-byte type followed by its
// data; numbers are little-endian, points three doubles.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/drawing.h"

namespace velloran::engine {

// What the records refer to by index or by font: the drawing's layer and
// linetype tables in their stored order, and its text styles.
struct ProxyTables {
  std::vector<std::string> layers;     // table order
  std::vector<std::string> linetypes;  // table order
  // The style to use for a font file named by a text record (lower-case
  // file name as stored in the style, e.g. "simplex.shx"); may be empty.
  std::function<std::string(std::string_view font_file)> style_for_font;
  // Turns text in the drawing's code page into UTF-8; null: bytes kept.
  std::function<std::string(std::string_view)> decode_text;
  // Lightweight polyline records hold the entity's DWG encoding, which
  // changed in R2000 (points after the first as offsets from the one
  // before).
  bool r2000_or_later = true;
};

enum class ProxyGraphicsStatus {
  drawn,  // entities were made
  empty,  // a sound stream with nothing to draw
  bad,    // truncated, inconsistent or past a bound: nothing is drawn
};

struct ProxyGraphicsResult {
  ProxyGraphicsStatus status = ProxyGraphicsStatus::empty;
  std::vector<Entity> entities;
};

// Bounds against hostile streams.
inline constexpr std::size_t kProxyMaxBytes = 64u << 20;        // one entity's stream
inline constexpr std::size_t kProxyMaxRecords = 1u << 20;
inline constexpr std::size_t kProxyMaxItems = 1u << 22;          // vertices and face indices, all records
inline constexpr std::size_t kProxyMaxTransformDepth = 64;

// Decodes `bytes` into entities drawn with `props` (the proxy's layer,
// colour, linetype and lineweight), as the stream's trait records change
// them. Coordinates come out in the coordinates of the block the proxy
// lies in, with the stream's model transforms applied.
ProxyGraphicsResult decode_proxy_graphics(std::string_view bytes, const EntityProps& props,
                                          const ProxyTables& tables);

// Appends the bytes of a DXF binary chunk (group 310) written as hexadecimal
// text; false when the text is not hexadecimal.
bool append_hex_chunk(std::string& out, std::string_view hex);

}  // namespace velloran::engine
