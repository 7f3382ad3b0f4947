// The font lookup on Windows: the system's fonts folder and the user's own
// (fonts installed for one user since Windows 10 1809), searched by file
// name (font_lookup_folders.cpp). The folders are asked for on every call:
// it is cheap beside opening a font, and a font installed while the
// program runs is found.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>

#include "engine/fonts/font_lookup.h"
#include "engine/io/files.h"

namespace velloran::engine::fonts {
namespace {

std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  std::filesystem::path p;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &raw)) && raw) p = raw;
  CoTaskMemFree(raw);
  return p;
}

std::vector<std::string> font_folders() {
  std::vector<std::string> folders;
  std::filesystem::path system = known_folder(FOLDERID_Fonts);
  if (system.empty()) {
    // %WINDIR%\Fonts, or the system's own Windows folder without it.
    wchar_t windir[MAX_PATH + 1] = {};
    DWORD n = GetEnvironmentVariableW(L"WINDIR", windir, MAX_PATH);
    if (n == 0 || n > MAX_PATH) n = GetSystemWindowsDirectoryW(windir, MAX_PATH);
    if (n > 0 && n <= MAX_PATH) system = std::filesystem::path(windir) / L"Fonts";
  }
  if (!system.empty()) folders.push_back(io::utf8_of(system));
  const std::filesystem::path local = known_folder(FOLDERID_LocalAppData);
  if (!local.empty()) folders.push_back(io::utf8_of(local / L"Microsoft" / L"Windows" / L"Fonts"));
  return folders;
}

}  // namespace

std::optional<FontFile> find_system_font(const FontQuery& query) { return find_font_in_folders(query, font_folders()); }

}  // namespace velloran::engine::fonts
