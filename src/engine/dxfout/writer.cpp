#include "engine/dxfout/writer.h"

#include "engine/errors.h"
#include "engine/messages.h"

namespace velloran::engine::dxfout {

// Placeholder until the writer lands.
std::string write_dxf(const Drawing&) { throw ConversionError(std::string(msg::NOT_BUILT)); }

}  // namespace velloran::engine::dxfout
