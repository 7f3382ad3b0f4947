// Code pages to Unicode: the same text from ICU's converters (Debian) and
// from the system's tables (Windows), faults included.
#include "engine/text/code_page.h"

#include <gtest/gtest.h>

namespace velloran::engine::text {
namespace {

TEST(CodePage, DecodesTheDrawingsCodePagesAlikeOnEverySystem) {
  struct Case {
    const char* name;  // as ICU names it
    std::string raw;
    std::string expected;  // UTF-8
  };
  const Case cases[] = {
      {"GBK", "\xC4\xE3\xBA\xC3 A1", "你好 A1"},
      {"GBK", "\x80", "€"},
      {"GBK", "x\xC4", "x\xEF\xBF\xBD"},          // a lead byte at the end
      {"GBK", "\xC4 a", "\xEF\xBF\xBD a"},        // a lead byte before a space: the space stays
      {"GBK", "\xC4\x7F", "\xEF\xBF\xBD\x7F"},    // ... and before DEL
      {"windows-950", "\xA4\xA4\xA4\xE5", "中文"},
      {"windows-950", "\xA4\x20", "\xEF\xBF\xBD "},
      {"windows-932", "\x82\xA0\x83\x41", "あア"},
      {"windows-949", "\xB0\xA1", "가"},
      {"windows-1252", "Caf\xE9 \x80", "Café €"},
      {"windows-1251", "\xCF\xF0\xE8", "При"},
      {"windows-1253", "\xC1\xE2", "Αβ"},
      {"windows-1250", "\x8A\xE8", "Šč"},
      {"windows-874", "\xA1", "ก"},
      {"ibm-850", "\x81", "ü"},
      {"ibm-437", "\xB0\xE1", "░ß"},
      {"ibm-866", "\x80\xAF", "Ап"},
      {"ISO-8859-7", "\xC1", "Α"},
      {"macintosh", "\x80\xA5\xD0", "Ä•–"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.expected);
    std::unique_ptr<CodePage> cp = CodePage::open(c.name);
    ASSERT_TRUE(cp);
    std::string out = "<";
    ASSERT_TRUE(cp->to_utf8(c.raw, out));
    EXPECT_EQ(out, "<" + c.expected);
  }
}

TEST(CodePage, KeepsNoStateBetweenCalls) {
  std::unique_ptr<CodePage> gbk = CodePage::open("GBK");
  ASSERT_TRUE(gbk);
  std::string out;
  ASSERT_TRUE(gbk->to_utf8("\xC4", out));
  ASSERT_TRUE(gbk->to_utf8("\xE3", out));  // no 你 from the two halves
  EXPECT_EQ(out.find("你"), std::string::npos) << out;
  out.clear();
  ASSERT_TRUE(gbk->to_utf8("", out));
  EXPECT_EQ(out, "");
}

TEST(CodePage, UnknownNamesOpenNothing) {
  for (const char* name : {"", "no-such-page", "windows-", "ibm-x", "ISO-8859-99"}) {
    EXPECT_FALSE(CodePage::open(name)) << name;
  }
}

TEST(CodePage, Utf16BecomesUtf8WithPairsJoined) {
  std::string out;
  append_utf16_as_utf8(u"A\u4E2D\xD83D\xDE00\xD83Dx", out);
  EXPECT_EQ(out, "A中😀\xEF\xBF\xBDx");
}

}  // namespace
}  // namespace velloran::engine::text
