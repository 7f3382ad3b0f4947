// Files dropped by the shell (WM_DROPFILES) on a real window, with the
// drop built the way the shell builds it (DROPFILES with wide names).
#ifdef _WIN32
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "platform/file_drop.h"
#include "platform/win/win_support.h"
#include "support/win_drop.h"

namespace velloran {
namespace {

using ::testing::ElementsAre;
using test::make_drop;

// Registers the window class once per process through the static flag. DefWindowProcW is the
// procedure so the tests can check that it is restored afterwards.
HWND make_window() {
  static const wchar_t* kClass = L"VelloranDropTest";
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    RegisterClassW(&wc);
    registered = true;
  }
  return CreateWindowExW(0, kClass, L"drop", WS_OVERLAPPEDWINDOW, 100, 80, 400, 300, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// While a registration lives, the window accepts drops and a second registration on it returns
// null. Destroying the registration restores both the style and the window procedure.
TEST(FileDropTest, DroppedPathsAndPointReachTheHandler) {
  HWND hwnd = make_window();
  ASSERT_NE(hwnd, nullptr);
  std::vector<std::string> got;
  POINT at{};
  {
    auto registration = platform::accept_file_drops(reinterpret_cast<std::uintptr_t>(hwnd),
                                                    [&](int x, int y, const std::vector<std::string>& paths) {
                                                      at = {x, y};
                                                      got = paths;
                                                    });
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(platform::accept_file_drops(reinterpret_cast<std::uintptr_t>(hwnd), {}), nullptr)
        << "one registration per window";
    EXPECT_NE(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
    // The names cover non-ASCII text, a UNC path, brackets and a folder. The point is given in
    // client coordinates.
    const HDROP drop = make_drop({L"D:\\图纸\\总图 A.dwg", L"\\\\server\\share\\[exec calc].dxf", L"E:\\扫描"}, {15, 25});
    // The handled message must return 0.
    EXPECT_EQ(SendMessageW(hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0), 0);
    EXPECT_THAT(got, ElementsAre("D:\\图纸\\总图 A.dwg", "\\\\server\\share\\[exec calc].dxf", "E:\\扫描"));
    // The handler receives the point in screen coordinates, so the expected value is converted the
    // same way.
    POINT expected{15, 25};
    ClientToScreen(hwnd, &expected);
    EXPECT_EQ(at.x, expected.x);
    EXPECT_EQ(at.y, expected.y);
  }
  // Once the registration is gone the window is as before.
  EXPECT_EQ(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&DefWindowProcW));
  DestroyWindow(hwnd);
}

// The handler's exception is caught inside the window procedure, so SendMessageW still returns 0
// and the test goes on.
TEST(FileDropTest, HandlerFailureDoesNotEscapeTheWindowProcedure) {
  HWND hwnd = make_window();
  ASSERT_NE(hwnd, nullptr);
  auto registration = platform::accept_file_drops(reinterpret_cast<std::uintptr_t>(hwnd),
                                                  [](int, int, const std::vector<std::string>&) {
                                                    throw std::runtime_error("handler failed");
                                                  });
  ASSERT_NE(registration, nullptr);
  EXPECT_EQ(SendMessageW(hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(make_drop({L"C:\\a.dwg"}, {1, 1})), 0), 0);
  registration.reset();
  DestroyWindow(hwnd);
}

// A null window handle gets no registration.
TEST(FileDropTest, NoWindowNoRegistration) {
  EXPECT_EQ(platform::accept_file_drops(0, {}), nullptr);
}

}  // namespace
}  // namespace velloran
#endif
