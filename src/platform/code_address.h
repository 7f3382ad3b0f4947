// Names a code address for a stack trace when the trace library has no name
// for it (the Windows build has no debugger library to ask).
#pragma once

#include <string>

namespace velloran::platform {

// "function+0x1f in module" when the module's own symbol table names the
// function, else "module+0x1bc3f"; empty when no module holds the address.
// Never throws.
std::string describe_code_address(const void* address);

}  // namespace velloran::platform
