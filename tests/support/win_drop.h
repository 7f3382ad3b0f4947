// A shell drop as the shell hands it over, for the Windows tests: an HDROP
// holding DROPFILES, then the wide names, each ended by a zero, and one more
// zero at the end. The receiver owns it (DragFinish).
#pragma once
#ifdef _WIN32

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velloran::test {

inline HDROP make_drop(const std::vector<std::wstring>& names, POINT client_point) {
  std::size_t chars = 1;
  for (const auto& n : names) chars += n.size() + 1;
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
  auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
  header->pFiles = sizeof(DROPFILES);
  header->pt = client_point;
  header->fNC = FALSE;
  header->fWide = TRUE;
  auto* out = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(header) + sizeof(DROPFILES));
  for (const auto& n : names) {
    out = std::copy(n.begin(), n.end(), out);
    *out++ = L'\0';
  }
  *out = L'\0';
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

}  // namespace velloran::test

#endif
