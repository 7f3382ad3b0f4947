// Files dropped from the Windows shell on the main window: WM_DROPFILES as
// the shell sends it, at a point over one of the drop targets.
#ifdef _WIN32
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "app/messages.h"
#include "support/win_drop.h"
#include "support/window_fixture.h"

namespace velloran::test {
namespace {

using ::testing::ElementsAre;

std::wstring wide(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

class ShellDropTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped()) return;
    build_with_empty_log(false);
    window_ = reinterpret_cast<HWND>(std::stoull(tk().call({"winfo", "id", "."}), nullptr, 16));
  }
  // Drops the files at the middle of a widget, as the shell does: to the
  // first window up from the widget that accepts files.
  void drop_on(const std::string& widget, const std::vector<std::string>& paths) {
    POINT p{std::stoi(tk().call({"winfo", "rootx", widget})) + std::stoi(tk().call({"winfo", "width", widget})) / 2,
            std::stoi(tk().call({"winfo", "rooty", widget})) + std::stoi(tk().call({"winfo", "height", widget})) / 2};
    ScreenToClient(window_, &p);
    std::vector<std::wstring> names;
    for (const auto& path : paths) names.push_back(wide(path));
    SendMessageW(window_, WM_DROPFILES, reinterpret_cast<WPARAM>(make_drop(names, p)), 0);
    pump();
  }
  HWND window_ = nullptr;
};

TEST_F(ShellDropTest, FilesDroppedOnTheListAreAddedLikeATkdndDrop) {
  EXPECT_NE(GetWindowLongW(window_, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
  const std::string a = scratch.write_file("图纸 A/总图 1.dwg", "x");
  scratch.write_file("图纸 A/sub/b.DXF", "x");
  drop_on(app().file_listbox, {scratch.sub("图纸 A"), a, scratch.write_file("x.pdf", "x")});
  EXPECT_EQ(app().state.files.size(), 2u);
  EXPECT_THAT(log_lines(), ElementsAre("已添加 2 个文件。", "拖入导入完成：识别到 2 个文件。"));
}

TEST_F(ShellDropTest, AFileDroppedOnTheOutputAreaSetsItsFolder) {
  const std::string a = scratch.write_file("out here/a.dwg", "x");
  drop_on(app().output_entry, {a});
  EXPECT_TRUE(app().state.user_set_output);
  EXPECT_EQ(app().output_dir_var->get(), scratch.sub("out here"));
  EXPECT_TRUE(app().state.files.empty());
}

TEST_F(ShellDropTest, ADropOutsideTheTargetsIsIgnored) {
  drop_on(app().start_btn, {scratch.write_file("a.dwg", "x")});
  EXPECT_TRUE(app().state.files.empty());
  EXPECT_TRUE(log_lines().empty());
}

}  // namespace
}  // namespace velloran::test
#endif
