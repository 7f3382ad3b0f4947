#include "engine/fonts/cff_charset.h"

#include <gtest/gtest.h>

#include <string>

namespace velloran::engine::fonts {
namespace {

// A minimal CFF table: header, one name, a top dictionary (with or without
// the ROS operator that makes a font CID-keyed) and a charset.
std::string cff(bool cid_keyed, const std::string& charset) {
  std::string top;
  if (cid_keyed) top += std::string("\x8b\x8b\x8b\x0c\x1e", 5);  // 0 0 0 ROS
  std::string dict = top + std::string("\x1c\x00", 2);
  std::string t = std::string("\x01\x00\x04\x01", 4) + std::string("\x00\x01\x01\x01\x02" "A", 6);
  const std::size_t charset_at = t.size() + 5 + dict.size() + 2;
  dict += static_cast<char>(charset_at);
  dict += '\x0f';
  t += std::string("\x00\x01\x01\x01", 4) + static_cast<char>(1 + dict.size()) + dict;
  return t + charset;
}

TEST(CffCharset, ReadsTheCidOfEveryGlyph) {
  struct Case {
    const char* name;
    std::string table;
    unsigned glyphs;
    std::vector<std::uint32_t> cids;
  };
  const Case cases[] = {
      {"format 0", cff(true, std::string("\x00\x00\x05\x00\x09", 5)), 3, {0, 5, 9}},
      {"format 1", cff(true, std::string("\x01\x01\x00\x02", 4)), 4, {0, 256, 257, 258}},
      {"format 2", cff(true, std::string("\x02\x10\x00\x00\x01", 5)), 3, {0, 4096, 4097}},
      {"ranges longer than the font", cff(true, std::string("\x01\x00\x07\x09", 4)), 3, {0, 7, 8}},
      {"name-keyed font: glyph ids are used", cff(false, std::string("\x00\x00\x05\x00\x09", 5)), 3, {}},
      {"charset cut short", cff(true, std::string("\x00\x00\x05", 3)), 3, {}},
      {"unknown charset format", cff(true, std::string("\x07\x00\x05\x00\x09", 5)), 3, {}},
      {"not a CFF table", std::string("\x01\x00"), 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cff_cids(c.table, c.glyphs), c.cids);
  }
  EXPECT_TRUE(cff_is_cid_keyed(cff(true, "")));
  EXPECT_FALSE(cff_is_cid_keyed(cff(false, "")));
  EXPECT_FALSE(cff_is_cid_keyed(cff(true, "").substr(0, 12)));
}

TEST(CffCharset, DamagedTablesGiveNoTableInsteadOfReadingPastTheEnd) {
  const std::string whole = cff(true, std::string("\x00\x00\x05\x00\x09", 5));
  for (std::size_t n = 0; n < whole.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(cff_cids(whole.substr(0, n), 3).empty());
  }
  // Offsets and lengths that point anywhere (a fault here shows under the
  // address sanitizer or as a crash).
  for (std::size_t i = 0; i < whole.size(); ++i) {
    std::string b = whole;
    b[i] = '\xff';
    cff_cids(b, 3);
  }
}

}  // namespace
}  // namespace velloran::engine::fonts
