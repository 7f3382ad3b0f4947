// Writing a drawing as DXF R2013 (AC1027), UTF-8, with the header, tables,
// blocks and objects that CAD programs need to open it.
#pragma once

#include <string>

#include "engine/model/drawing.h"

namespace velloran::engine::dxfout {

std::string write_dxf(const Drawing& drawing);

}  // namespace velloran::engine::dxfout
