// Code addresses through the dynamic linker's symbol lookup.
#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstdint>

#include "platform/code_address.h"

namespace velloran::platform {

std::string describe_code_address(const void* address) {
  try {
    Dl_info info{};
    // Without a containing module there is nothing to describe, and the empty answer lets the
    // caller fall back to the raw address.
    if (!address || !dladdr(const_cast<void*>(address), &info) || !info.dli_fname) return {};
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    char offset[32];
    if (info.dli_sname && info.dli_saddr) {
      int status = 0;
      char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
      // A failed demangle leaves status nonzero, and the mangled name is used as it is.
      std::string name = status == 0 && demangled ? demangled : info.dli_sname;
      std::free(demangled);
      std::snprintf(offset, sizeof offset, "+0x%jx", static_cast<std::uintmax_t>(at - reinterpret_cast<std::uintptr_t>(info.dli_saddr)));
      return name + offset + " in " + info.dli_fname;
    }
    // Without a symbol the offset is from the module's load base: address 0x7f0000001234 in a
    // module loaded at 0x7f0000000000 gives the module path followed by "+0x1234".
    std::snprintf(offset, sizeof offset, "+0x%jx", static_cast<std::uintmax_t>(at - reinterpret_cast<std::uintptr_t>(info.dli_fbase)));
    return std::string(info.dli_fname) + offset;
  } catch (...) {
    // Any exception, such as a failed string allocation, gives an empty answer.
    return {};
  }
}

}  // namespace velloran::platform
