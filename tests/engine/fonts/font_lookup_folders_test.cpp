// The lookup of systems without fontconfig (Windows): fonts by file name in
// font folders. Each test copies the system's own stand-ins into a folder of
// its own (with a Chinese name: the files are opened through wide paths on
// Windows) under the names the table gives them.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "engine/errors.h"
#include "engine/fonts/font.h"
#include "engine/fonts/font_lookup.h"
#include "engine/io/files.h"
#include "engine/messages.h"
#include "engine/pdf/pdf_device.h"
#include "engine/pdf/pdf_test_support.h"

namespace velloran::engine::fonts {
namespace {

namespace fs = std::filesystem;

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The table's file name for a font file found on this system, when the
// table knows it (with the same face index).
std::string table_name_of(const FontFile& f) {
  const std::string name = lower(io::utf8_of(io::path_of(f.path).filename()));
  for (const FamilyFiles& row : family_file_table()) {
    if (row.index != f.index) continue;
    for (std::string_view names : {row.regular, row.bold, row.italic, row.bold_italic}) {
      while (!names.empty()) {
        const std::size_t bar = names.find('|');
        const std::string_view one = names.substr(0, bar);
        if (lower(std::string(one)) == name) return std::string(one);
        names = bar == std::string_view::npos ? std::string_view() : names.substr(bar + 1);
      }
    }
  }
  return {};
}

class FontFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    sans_ = find_system_font({.spec = {.kind = FontKind::Sans}});
    cjk_ = find_system_font({.spec = {.kind = FontKind::Cjk}});
    if (!sans_ || !cjk_ || table_name_of(*sans_).empty() || table_name_of(*cjk_).empty()) {
      GTEST_SKIP() << "this system's stand-ins are not fonts the table names";
    }
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("velloran-fonts-" + std::to_string(rd()));
    folder_ = root_ / io::path_of("字体 folder");
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  std::string place(const FontFile& from, const std::string& name) const {
    const fs::path to = folder_ / io::path_of(name);
    std::error_code ec;
    fs::create_hard_link(io::path_of(from.path), to, ec);
    if (ec) fs::copy_file(io::path_of(from.path), to, ec);
    EXPECT_FALSE(ec) << ec.message();
    return io::utf8_of(to);
  }
  std::vector<std::string> folders() const { return {io::utf8_of(root_ / "empty"), io::utf8_of(folder_)}; }

  std::optional<FontFile> sans_, cjk_;
  fs::path root_, folder_;
};

TEST_F(FontFolder, FindsTheStandInsByTheirFileNames) {
  const std::string sans = place(*sans_, table_name_of(*sans_));
  const std::string cjk = place(*cjk_, table_name_of(*cjk_));
  const FontFile sans_file{sans, sans_->index}, cjk_file{cjk, cjk_->index};
  struct Case {
    const char* name;
    FontQuery query;
    FontFile expected;
  };
  const Case cases[] = {
      {"sans", {.spec = {.kind = FontKind::Sans}}, sans_file},
      {"sans, bold without a bold file", {.spec = {.kind = FontKind::Sans, .bold = true}}, sans_file},
      {"family not here", {.spec = {.family = "Frutiger Next", .kind = FontKind::Sans}}, sans_file},
      {"CJK", {.spec = {.kind = FontKind::Cjk}}, cjk_file},
      {"Chinese family not here", {.spec = {.family = "KaiTi", .kind = FontKind::Cjk}}, cjk_file},
      {"a kana", {.spec = {.kind = FontKind::Cjk}, .must_cover = U'の'}, cjk_file},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = find_font_in_folders(c.query, folders());
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, c.expected) << found->path;
    EXPECT_TRUE(Font::open(*found)) << found->path;
  }
}

TEST_F(FontFolder, FindsAFileNamedAfterAnUnknownFamily) {
  const std::string file = place(*sans_, "somefont.ttf");
  const auto found = find_font_in_folders({.spec = {.family = "somefont", .kind = FontKind::Sans}}, folders());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, file);
}

TEST_F(FontFolder, WithoutACjkFontChineseFindsNothing) {
  place(*sans_, table_name_of(*sans_));
  EXPECT_FALSE(find_font_in_folders({.spec = {.kind = FontKind::Cjk}}, folders()));
  EXPECT_FALSE(find_font_in_folders({.spec = {.family = "SimSun", .kind = FontKind::Cjk}}, folders()));
  EXPECT_FALSE(find_font_in_folders({.spec = {.kind = FontKind::Sans}, .must_cover = U'中'}, folders()));
  // A font file that is not what its name says is passed over, not trusted.
  place(*sans_, "simsun.ttc");
  EXPECT_FALSE(find_font_in_folders({.spec = {.kind = FontKind::Cjk}}, folders()));

  // The conversion then fails with its message instead of writing boxes.
  const std::vector<std::string> dirs = folders();
  pdf::PdfDevice dev([dirs](const FontQuery& q) { return find_font_in_folders(q, dirs); });
  dev.begin_page({});
  dev.text(pdf::testing::text_at("房间 Room", 10, 10), "");
  dev.end_page();
  try {
    dev.finish();
    ADD_FAILURE() << "a PDF was written without a font for the Chinese text";
  } catch (const ConversionError& e) {
    const std::string what = e.what();
    EXPECT_EQ(what.rfind(std::string(msg::FONT_NOT_FOUND), 0), 0u) << what;
    EXPECT_NE(what.find("U+623F"), std::string::npos) << what;
  }
}

}  // namespace
}  // namespace velloran::engine::fonts
