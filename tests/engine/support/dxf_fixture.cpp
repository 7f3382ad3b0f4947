/*
 * Builds small DXF files for tests from lists of (group code, value) pairs kept as strings.
 * dxf_section, dxf_table and dxf_document wrap tag lists in their framing tags, joining lists with
 * operator+, which appends the right list to a copy of the left. ascii_dxf then writes each tag as
 * two text lines, while binary_dxf writes the binary sentinel followed by each code and its value,
 * choosing the value's binary form by the code's range through kind_of. Because binary values are
 * parsed from the strings, a numeric code must carry a numeric string or std::stod and friends
 * throw.
 */
#include "engine/support/dxf_fixture.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace velloran::engine::test {

DxfTags operator+(DxfTags a, const DxfTags& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string ascii_dxf(const DxfTags& tags, std::string_view line_end) {
  std::string out;
  for (const DxfTag& t : tags) {
    std::string code = std::to_string(t.code);
    // Pads the code to three columns: 0 becomes "  0", 70 becomes " 70", and 1071 stays as it is.
    if (code.size() < 3) code.insert(0, 3 - code.size(), ' ');
    out += code;
    out += line_end;
    out += t.value;
    out += line_end;
  }
  return out;
}

namespace {

enum class Kind { Text, Real, I16, I32, I64, Byte, Chunk };

// Written from the DXF reference's table of group code ranges.
Kind kind_of(int c) {
  // Ranges are checked in order and anything unmatched is text; for example 10 is Real, 70 is I16,
  // 90 is I32, and 330 falls through to Text.
  if ((c >= 10 && c <= 59) || (c >= 110 && c <= 149) || (c >= 210 && c <= 239) || (c >= 460 && c <= 469) ||
      (c >= 1010 && c <= 1059)) {
    return Kind::Real;
  }
  if ((c >= 60 && c <= 79) || (c >= 170 && c <= 179) || (c >= 270 && c <= 289) || (c >= 370 && c <= 389) ||
      (c >= 400 && c <= 409) || (c >= 1060 && c <= 1070)) {
    return Kind::I16;
  }
  if ((c >= 90 && c <= 99) || (c >= 420 && c <= 429) || (c >= 440 && c <= 459) || c == 1071) return Kind::I32;
  if (c >= 160 && c <= 169) return Kind::I64;
  if (c >= 290 && c <= 299) return Kind::Byte;
  if ((c >= 310 && c <= 319) || c == 1004) return Kind::Chunk;
  return Kind::Text;
}

template <class T>
void put(std::string& out, T v) {
  // Copies the value's bytes in the host's own byte order.
  char b[sizeof v];
  std::memcpy(b, &v, sizeof v);
  out.append(b, sizeof v);
}

}  // namespace

std::string binary_dxf(const DxfTags& tags, bool r12_codes) {
  // The explicit length of 22 keeps the trailing 0x1A and NUL bytes; a plain C-string constructor
  // would stop at the NUL.
  std::string out("AutoCAD Binary DXF\r\n\x1a\0", 22);
  for (const DxfTag& t : tags) {
    if (r12_codes) {
      // R12 codes take one byte for 0 to 254; any other code is written as 255 followed by the
      // code as two bytes, so 1001 becomes 0xFF then a 16-bit 1001.
      if (t.code >= 0 && t.code < 255) {
        out += static_cast<char>(t.code);
      } else {
        out += static_cast<char>(255);
        put(out, static_cast<std::int16_t>(t.code));
      }
    } else {
      put(out, static_cast<std::int16_t>(t.code));
    }
    switch (kind_of(t.code)) {
      case Kind::Text:
        out += t.value;
        out += '\0';
        break;
      case Kind::Real: put(out, std::stod(t.value)); break;
      case Kind::I16: put(out, static_cast<std::int16_t>(std::stol(t.value))); break;
      // The value is parsed as a long long and then narrowed to 32 bits.
      case Kind::I32: put(out, static_cast<std::int32_t>(std::stoll(t.value))); break;
      case Kind::I64: put(out, static_cast<std::int64_t>(std::stoll(t.value))); break;
      case Kind::Byte: out += static_cast<char>(std::stoi(t.value)); break;
      case Kind::Chunk: {
        // Hex text in ASCII files; raw bytes with a length byte in binary.
        std::string bytes;
        // Reads two hex digits per byte, so "0A1F" gives the bytes 0x0A and 0x1F, and an odd last
        // digit is dropped.
        for (std::size_t i = 0; i + 1 < t.value.size(); i += 2) {
          bytes += static_cast<char>(std::stoi(t.value.substr(i, 2), nullptr, 16));
        }
        // The byte count is stored in a single byte ahead of the bytes themselves.
        out += static_cast<char>(bytes.size());
        out += bytes;
        break;
      }
    }
  }
  return out;
}

DxfTags dxf_section(std::string_view name, const DxfTags& body) {
  return DxfTags{{0, "SECTION"}, {2, std::string(name)}} + body + DxfTags{{0, "ENDSEC"}};
}

DxfTags dxf_table(std::string_view name, const DxfTags& entries) {
  return DxfTags{{0, "TABLE"}, {2, std::string(name)}, {70, "0"}} + entries + DxfTags{{0, "ENDTAB"}};
}

DxfTags dxf_document(std::string_view acadver, const DxfTags& header_vars, const DxfTags& tables,
                     const DxfTags& blocks, const DxfTags& entities, const DxfTags& objects) {
  DxfTags header;
  // With an empty acadver and no header variables there is no HEADER section at all.
  if (!acadver.empty()) header = {{9, "$ACADVER"}, {1, std::string(acadver)}};
  header = header + header_vars;
  DxfTags doc;
  if (!header.empty()) doc = doc + dxf_section("HEADER", header);
  if (!tables.empty()) doc = doc + dxf_section("TABLES", tables);
  if (!blocks.empty()) doc = doc + dxf_section("BLOCKS", blocks);
  // ENTITIES is written even when empty, unlike the other sections.
  doc = doc + dxf_section("ENTITIES", entities);
  if (!objects.empty()) doc = doc + dxf_section("OBJECTS", objects);
  return doc + DxfTags{{0, "EOF"}};
}

}  // namespace velloran::engine::test
