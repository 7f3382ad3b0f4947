// Pure logic of the window's own code, linked with it in the window suite.
#include "app/line_break.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/messages.h"

namespace velloran {
namespace {

// One unit per ASCII character, two per other character (Chinese is about
// twice as wide as Latin in the window's fonts).
int units(std::string_view text) {
  int width = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      ++width;
    } else if (b >= 0xC0) {
      width += 2;
    }
  }
  return width;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

std::string without_breaks(std::string text) {
  std::erase(text, '\n');
  return text;
}

struct Case {
  std::string_view text;
  std::string_view kept_whole;  // never split over two lines
  int from_width;               // from the width of the run around it
};

// The window's texts at every width from narrow to wide: each line fits,
// nothing is lost, and names and terms stay on one line.
TEST(LineBreakTest, HintsKeepTheirNamesWhole) {
  const std::vector<Case> cases = {
      {msg::PLOT_HINT, "DWG To PDF.pc3", units("用 DWG To PDF.pc3；")},
      {msg::IMPORT_HINT, "量 PDF", units("量 PDF；")},
      {msg::RUN_HINT, "CAD 转 PDF / PDF 转 CAD", units("换 CAD 转 PDF / PDF 转 CAD。")},
      {msg::OUTPUT_HINT_CAD, "“*_PDF”", units("成“*_PDF”文")},
      {msg::ENGINE_HINT, "DWG/DXF 转 PDF", units("DWG/DXF 转 PDF，")},
      {msg::HELP_PDF, "“DXF（实验）”", units("为“DXF（实验）”。")},
  };
  for (const Case& c : cases) {
    for (int width = c.from_width; width <= 80; ++width) {
      const std::string out = break_lines(c.text, width, units);
      EXPECT_EQ(without_breaks(out), without_breaks(std::string(c.text))) << width;
      EXPECT_NE(out.find(c.kept_whole), std::string::npos) << "width " << width << ":\n" << out;
      for (const auto& line : lines_of(out)) EXPECT_LE(units(line), width) << line;
    }
  }
}

TEST(LineBreakTest, PunctuationStaysWithItsWords) {
  const std::string text = "请先确认（输出目录）是否正确，然后点击“开始转换”。再看日志：成功与失败各几个。";
  // From the width of the widest run that may not be broken (a quoted label
  // with the full stop after it).
  for (int width = units("“开始转换”。"); width <= 40; ++width) {
    const std::string out = break_lines(text, width, units);
    EXPECT_EQ(without_breaks(out), text);
    for (const auto& line : lines_of(out)) {
      EXPECT_LE(units(line), width) << line;
      for (const std::string_view closing : {"，", "。", "）", "”", "："}) {
        EXPECT_NE(line.rfind(closing, 0), 0u) << "line starts with " << closing << " at width " << width;
      }
      for (const std::string_view opening : {"（", "“"}) {
        ASSERT_GE(line.size(), opening.size());
        EXPECT_NE(line.substr(line.size() - opening.size()), opening) << "width " << width;
      }
    }
  }
}

TEST(LineBreakTest, ExistingBreaksStayAndShortTextIsUnchanged) {
  EXPECT_EQ(break_lines("1. 第一步\n2. 第二步\n\n注意", 40, units), "1. 第一步\n2. 第二步\n\n注意");
  EXPECT_EQ(break_lines("", 10, units), "");
  // The first line fills up between two Chinese characters.
  EXPECT_EQ(break_lines("默认优先用 DWG To PDF.pc3；如纸张名称与你本机不同，可改这里。", 30, units),
            "默认优先用 DWG To PDF.pc3；如\n纸张名称与你本机不同，可改这\n里。");
}

TEST(LineBreakTest, RunWiderThanTheLineBreaksAtSpacesThenAnywhere) {
  const std::string out = break_lines("输出：D:\\projects\\site plan\\very_long_folder_name\\a.pdf", 16, units);
  for (const auto& line : lines_of(out)) EXPECT_LE(units(line), 16) << line;
  // The space where the long run broke is not carried to the next line.
  for (const auto& line : lines_of(out)) EXPECT_NE(line.front(), ' ');
  std::string expected = "输出：D:\\projects\\site plan\\very_long_folder_name\\a.pdf";
  std::erase(expected, ' ');
  std::string got = without_breaks(out);
  std::erase(got, ' ');
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace velloran
