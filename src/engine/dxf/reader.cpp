#include "engine/dxf/reader.h"

#include "engine/errors.h"
#include "engine/messages.h"

namespace velloran::engine::dxf {

// Placeholder until the reader lands.
Drawing read_dxf(std::string_view) { throw ConversionError(std::string(msg::NOT_BUILT)); }
Drawing read_dxf_file(const std::string&) { throw ConversionError(std::string(msg::NOT_BUILT)); }

}  // namespace velloran::engine::dxf
