// Small DXF files written by tests: a list of (group code, value) pairs,
// written as ASCII or binary DXF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velloran::engine::test {

struct DxfTag {
  int code;
  std::string value;
};
using DxfTags = std::vector<DxfTag>;

DxfTags operator+(DxfTags a, const DxfTags& b);

// Two lines per tag, the code right-aligned in three columns as CAD
// programs write it.
std::string ascii_dxf(const DxfTags& tags, std::string_view line_end = "\n");
// The binary form: the sentinel, then each code as two bytes (one byte with
// a 255 escape in R12 files) and the value in its type's binary form.
std::string binary_dxf(const DxfTags& tags, bool r12_codes = false);

// (0 SECTION)(2 name) body (0 ENDSEC)
DxfTags dxf_section(std::string_view name, const DxfTags& body);
// A table with its entries: (0 TABLE)(2 name) entries (0 ENDTAB)
DxfTags dxf_table(std::string_view name, const DxfTags& entries);
// A whole document: the sections that are not empty, then (0 EOF).
// `acadver` goes first into the header when not empty.
DxfTags dxf_document(std::string_view acadver, const DxfTags& header_vars, const DxfTags& tables,
                     const DxfTags& blocks, const DxfTags& entities, const DxfTags& objects = {});

}  // namespace velloran::engine::test
