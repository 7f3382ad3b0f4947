// Reading DXF files (ASCII and binary, R12 to R2018) into the drawing model.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/model/drawing.h"
#include "engine/model/entity_kinds.h"
#include "engine/report.h"

namespace velloran::engine::dxf {

// Reads a whole DXF document from memory. Throws engine::ConversionError with
// a message that names the line (ASCII) or byte offset (binary) of the fault
// for input that is not a drawing, truncated or garbled. Entities of kinds
// the model does not hold are left out and, when `report` is given, counted
// there by kind.
Drawing read_dxf(std::string_view bytes, Report* report = nullptr);

// Reads the file at `path` (UTF-8 path).
Drawing read_dxf_file(const std::string& path, Report* report = nullptr);

// The entity records this reader reads, by name, with the model's kind each
// becomes (its entity table).
std::vector<ReaderKind> entity_kinds_read();

}  // namespace velloran::engine::dxf
