// A compiler of shape-font sources for the tests: shapes written as in a
// .shp file ("2,14,8,(-8,-32),0"; numbers with a leading 0 are hexadecimal,
// negative numbers are written as signed bytes) are written out as the
// bytes of a compiled shape font, unifont or big font.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velloran::engine::testing {

struct ShapeSource {
  std::uint32_t number = 0;
  std::string bytes;  // .shp syntax, ending with its 0
  std::string name;
};

// The bytes of a .shp byte list.
std::vector<std::uint8_t> shp_bytes(std::string_view spec);

// "AutoCAD-86 shapes 1.0": the font record (above, below, modes) and the
// shapes.
std::string compile_shapes(const std::string& name, int above, int below, int modes,
                           const std::vector<ShapeSource>& shapes);
// "AutoCAD-86 unifont 1.0": the font record holds above, below, modes,
// encoding and type.
std::string compile_unifont(const std::string& name, int above, int below, int modes,
                            const std::vector<ShapeSource>& shapes);
// "AutoCAD-86 bigfont 1.0": lead-byte ranges and two-byte codes; the font
// record is height, 0, modes, width, 0. `empty_slots` zero entries are put
// into the index, as real fonts have them.
std::string compile_bigfont(const std::string& name, int height, int width,
                            const std::vector<std::pair<int, int>>& ranges, const std::vector<ShapeSource>& shapes,
                            int empty_slots = 0);

// A whole .shp file: "*UNIFONT,6,name" or "*0,4,name" and its record, then
// "*number,length,name" and the shape's bytes.
struct ShpFile {
  bool unifont = false;
  std::string name;
  std::vector<std::uint8_t> record;  // the font record's bytes
  std::vector<ShapeSource> shapes;
};
ShpFile parse_shp(std::string_view text);
std::string compile(const ShpFile& file);

}  // namespace velloran::engine::testing
