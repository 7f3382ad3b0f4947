#include "engine/text/code_page.h"

#include "engine/model/utf8.h"

namespace velloran::engine::text {

void append_utf16_as_utf8(std::u16string_view in, std::string& out) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    char32_t u = in[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < in.size()) {
      const char32_t lo = in[i + 1];
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      }
    }
    append_utf8(out, u);
  }
}

bool CodePage::to_utf8(std::string_view raw, std::string& out) {
  std::u16string wide;
  if (!to_utf16(raw, wide)) return false;
  append_utf16_as_utf8(wide, out);
  return true;
}

}  // namespace velloran::engine::text
