// Only Win32-specific code: names for code addresses from the COFF symbol
// table that MinGW leaves in each module (unless stripped of it), read from
// the module's file once and kept. Microsoft's debugger libraries cannot
// read MinGW's debug information, so this is what names our own frames.
#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "platform/code_address.h"
#include "platform/win/win_support.h"

namespace velloran::platform {

namespace {

struct Symbol {
  std::uint32_t rva;
  std::string name;
};

template <class T>
bool read_at(const std::vector<char>& file, std::size_t offset, T& out) {
  if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
  std::memcpy(&out, file.data() + offset, sizeof(T));
  return true;
}

// Function symbols of a PE file, sorted by address relative to the image.
std::vector<Symbol> read_symbols(const std::wstring& path) {
  std::vector<Symbol> symbols;
  std::ifstream in(path.c_str(), std::ios::binary);
  if (!in) return symbols;
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  IMAGE_DOS_HEADER dos{};
  if (!read_at(file, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return symbols;
  const std::size_t nt = static_cast<std::size_t>(dos.e_lfanew);
  DWORD signature = 0;
  IMAGE_FILE_HEADER header{};
  if (!read_at(file, nt, signature) || signature != IMAGE_NT_SIGNATURE || !read_at(file, nt + 4, header)) return symbols;
  if (header.PointerToSymbolTable == 0 || header.NumberOfSymbols == 0) return symbols;
  const std::size_t sections_at = nt + 4 + sizeof(IMAGE_FILE_HEADER) + header.SizeOfOptionalHeader;
  std::vector<IMAGE_SECTION_HEADER> sections(header.NumberOfSections);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (!read_at(file, sections_at + i * sizeof(IMAGE_SECTION_HEADER), sections[i])) return symbols;
  }
  const std::size_t table = header.PointerToSymbolTable;
  const std::size_t strings = table + static_cast<std::size_t>(header.NumberOfSymbols) * IMAGE_SIZEOF_SYMBOL;
  for (DWORD i = 0; i < header.NumberOfSymbols; ++i) {
    IMAGE_SYMBOL symbol{};
    if (!read_at(file, table + static_cast<std::size_t>(i) * IMAGE_SIZEOF_SYMBOL, symbol)) break;
    const bool function = ISFCN(symbol.Type) && symbol.SectionNumber > 0 &&
                          static_cast<std::size_t>(symbol.SectionNumber) <= sections.size() &&
                          (symbol.StorageClass == IMAGE_SYM_CLASS_EXTERNAL ||
                           symbol.StorageClass == IMAGE_SYM_CLASS_STATIC);
    if (function) {
      std::string name;
      if (symbol.N.Name.Short != 0) {
        name.assign(reinterpret_cast<const char*>(symbol.N.ShortName),
                    strnlen(reinterpret_cast<const char*>(symbol.N.ShortName), 8));
      } else {
        const std::size_t at = strings + symbol.N.Name.Long;
        if (at < file.size()) name.assign(file.data() + at, strnlen(file.data() + at, file.size() - at));
      }
      if (!name.empty()) {
        symbols.push_back({sections[symbol.SectionNumber - 1].VirtualAddress + symbol.Value, std::move(name)});
      }
    }
    i += symbol.NumberOfAuxSymbols;
  }
  std::sort(symbols.begin(), symbols.end(), [](const Symbol& a, const Symbol& b) { return a.rva < b.rva; });
  return symbols;
}

struct Module {
  std::string file_name;  // final component, for the trace
  std::vector<Symbol> symbols;
};

const Module& module_for(HMODULE handle) {
  static std::mutex mutex;
  static std::map<HMODULE, Module> cache;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(handle);
  if (it != cache.end()) return it->second;
  wchar_t buffer[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(handle, buffer, static_cast<DWORD>(std::size(buffer)));
  Module module;
  if (n > 0 && n < std::size(buffer)) {
    const std::wstring path(buffer, n);
    const std::size_t slash = path.find_last_of(L"\\/");
    module.file_name = win::narrow(slash == std::wstring::npos ? path : path.substr(slash + 1));
    module.symbols = read_symbols(path);
  }
  return cache.emplace(handle, std::move(module)).first->second;
}

std::string demangle(const std::string& name) {
  int status = 0;
  char* out = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  std::string result = status == 0 && out ? out : name;
  std::free(out);
  return result;
}

}  // namespace

std::string describe_code_address(const void* address) {
  try {
    HMODULE handle = nullptr;
    if (!address || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                            GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                        static_cast<LPCWSTR>(address), &handle)) {
      return {};
    }
    const Module& module = module_for(handle);
    const auto rva = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) -
                                                reinterpret_cast<std::uintptr_t>(handle));
    char offset[24];
    const auto next = std::upper_bound(module.symbols.begin(), module.symbols.end(), rva,
                                       [](std::uint32_t r, const Symbol& s) { return r < s.rva; });
    if (next != module.symbols.begin()) {
      const Symbol& symbol = *(next - 1);
      std::snprintf(offset, sizeof offset, "+0x%x", static_cast<unsigned>(rva - symbol.rva));
      return demangle(symbol.name) + offset + " in " + module.file_name;
    }
    std::snprintf(offset, sizeof offset, "+0x%x", static_cast<unsigned>(rva));
    return module.file_name + offset;
  } catch (...) {
    return {};
  }
}

}  // namespace velloran::platform
