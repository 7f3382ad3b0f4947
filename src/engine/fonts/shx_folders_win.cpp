// Where SHX files are looked for on Windows: each installed AutoCAD's own
// folders, read from HKLM\SOFTWARE\Autodesk\AutoCAD\<release>\<product>
// (AcadLocation: the program folder with its Fonts and Support folders),
// and the program's own folder.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/fonts/shx_text.h"
#include "engine/io/files.h"

namespace velloran::engine::fonts {
namespace {

// Collects the names of at most 1024 direct subkeys of `key`; an index that fails with another
// error is skipped rather than ending the walk.
std::vector<std::wstring> subkeys(HKEY key) {
  std::vector<std::wstring> out;
  for (DWORD i = 0; i < 1024; ++i) {
    wchar_t name[256];
    // Reset on each pass, because the call overwrites it with the length of the name it returned.
    DWORD len = 256;
    const LONG rc = RegEnumKeyExW(key, i, name, &len, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) continue;
    out.emplace_back(name, len);
  }
  return out;
}

// Returns a string or expandable-string value as stored, or empty when the value is absent, too
// large for the buffer or of another type.
std::wstring string_value(HKEY key, const wchar_t* name) {
  wchar_t buf[1024];
  DWORD size = sizeof buf - sizeof(wchar_t);
  DWORD type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS) return {};
  if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
  buf[size / sizeof(wchar_t)] = 0;
  return buf;
}

}  // namespace

std::vector<std::string> cad_support_folders() {
  std::vector<std::string> out;
  // Both registry views are searched, so one installation can be listed twice; the check at 722
  // keeps the first copy, and the 64-bit view's folders come first.
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    HKEY root = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Autodesk\\AutoCAD", 0, KEY_READ | view, &root) !=
        ERROR_SUCCESS) {
      continue;
    }
    for (const std::wstring& release : subkeys(root)) {
      HKEY rel = nullptr;
      if (RegOpenKeyExW(root, release.c_str(), 0, KEY_READ | view, &rel) != ERROR_SUCCESS) continue;
      for (const std::wstring& product : subkeys(rel)) {
        HKEY prod = nullptr;
        if (RegOpenKeyExW(rel, product.c_str(), 0, KEY_READ | view, &prod) != ERROR_SUCCESS) continue;
        const std::wstring location = string_value(prod, L"AcadLocation");
        RegCloseKey(prod);
        if (location.empty()) continue;
        const std::filesystem::path base(location);
        // For each AcadLocation, the Fonts folder is listed before the Support folder.
        for (const wchar_t* sub : {L"Fonts", L"Support"}) {
          const std::string folder = io::utf8_of(base / sub);
          if (std::find(out.begin(), out.end(), folder) == out.end()) out.push_back(folder);
        }
      }
      RegCloseKey(rel);
    }
    RegCloseKey(root);
  }
  return out;
}

std::string program_folder() {
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (n == 0) return {};
    // A result equal to the buffer size means the path was cut off, so the buffer doubles: a
    // 300-character path first returns 260 with MAX_PATH, then fits in 520.
    if (n < self.size()) {
      self.resize(n);
      break;
    }
    self.resize(self.size() * 2);
  }
  return io::utf8_of(std::filesystem::path(self).parent_path());
}

}  // namespace velloran::engine::fonts
