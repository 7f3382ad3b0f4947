// Reading DXF files (ASCII and binary, R12 to R2018) into the drawing model.
#pragma once

#include <string>
#include <string_view>

#include "engine/model/drawing.h"

namespace velloran::engine::dxf {

// Reads a whole DXF document from memory. Throws engine::ConversionError with
// a message that names the line (ASCII) or byte offset (binary) of the fault
// for input that is not a drawing, truncated or garbled.
Drawing read_dxf(std::string_view bytes);

// Reads the file at `path` (UTF-8 path).
Drawing read_dxf_file(const std::string& path);

}  // namespace velloran::engine::dxf
