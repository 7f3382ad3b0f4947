// Only Win32-specific code: the shell's file drop (WM_DROPFILES) on a
// top-level window, by subclassing its window procedure.
#include "platform/file_drop.h"

#include "platform/win/win_support.h"

#include <shellapi.h>  // after <windows.h>

#include <map>

namespace velloran::platform {

namespace {

class WinFileDrop;
// Window -> registration; touched only on the window's (UI) thread.
std::map<HWND, WinFileDrop*>& registrations() {
  static std::map<HWND, WinFileDrop*> table;
  return table;
}

LRESULT CALLBACK drop_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

class WinFileDrop final : public FileDropRegistration {
 public:
  WinFileDrop(HWND hwnd, FileDropHandler handler) : hwnd_(hwnd), handler_(std::move(handler)) {
    previous_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&drop_window_proc)));
    registrations()[hwnd_] = this;
    DragAcceptFiles(hwnd_, TRUE);
  }
  ~WinFileDrop() override {
    if (IsWindow(hwnd_)) {
      DragAcceptFiles(hwnd_, FALSE);
      SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
    }
    registrations().erase(hwnd_);
  }
  bool valid() const { return previous_ != nullptr; }

  // Runs inside the window procedure, a C frame of the system: nothing may
  // unwind out of it, and the drop is always finished.
  LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    if (message != WM_DROPFILES) return CallWindowProcW(previous_, hwnd, message, wparam, lparam);
    auto drop = reinterpret_cast<HDROP>(wparam);
    std::vector<std::string> paths;
    POINT point{};
    try {
      const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring name(length + 1, L'\0');
        const UINT got = DragQueryFileW(drop, i, name.data(), length + 1);
        name.resize(got);
        if (!name.empty()) paths.push_back(win::narrow(name));
      }
      DragQueryPoint(drop, &point);  // client coordinates of this window
      ClientToScreen(hwnd, &point);
    } catch (...) {
      paths.clear();
    }
    DragFinish(drop);
    try {
      if (!paths.empty()) handler_(point.x, point.y, paths);
    } catch (...) {
    }
    return 0;
  }

 private:
  HWND hwnd_;
  FileDropHandler handler_;
  WNDPROC previous_ = nullptr;
};

LRESULT CALLBACK drop_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  const auto it = registrations().find(hwnd);
  if (it == registrations().end()) return DefWindowProcW(hwnd, message, wparam, lparam);
  return it->second->handle(hwnd, message, wparam, lparam);
}

}  // namespace

std::unique_ptr<FileDropRegistration> accept_file_drops(std::uintptr_t native_window, FileDropHandler handler) {
  const HWND hwnd = reinterpret_cast<HWND>(native_window);
  if (!hwnd || !IsWindow(hwnd) || registrations().count(hwnd)) return nullptr;
  auto registration = std::make_unique<WinFileDrop>(hwnd, std::move(handler));
  if (!registration->valid()) return nullptr;
  return registration;
}

}  // namespace velloran::platform
