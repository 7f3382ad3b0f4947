#include "engine/pdf/pdf_syntax.h"

#include <zlib.h>

#include <charconv>
#include <cmath>

namespace velloran::engine::pdf {

void put_number(std::string& out, double v, int decimals) {
  if (!std::isfinite(v)) v = 0;
  // Coordinates beyond this are nonsense from a broken drawing; keeping
  // them bounded keeps every number a plain decimal.
  constexpr double kLimit = 1e9;
  if (v > kLimit) v = kLimit;
  if (v < -kLimit) v = -kLimit;
  char buf[48];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (ec != std::errc()) {
    out += '0';
    return;
  }
  char* p = end;
  if (std::string_view(buf, p - buf).find('.') != std::string_view::npos) {
    while (p > buf && p[-1] == '0') --p;
    if (p > buf && p[-1] == '.') --p;
  }
  std::string_view s(buf, p - buf);
  if (s == "-0" || s.empty()) s = "0";
  out += s;
}

namespace {

// Decodes one code point; invalid input gives U+FFFD and one byte.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  const int n = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
  if (n < 0 || i + static_cast<std::size_t>(n) >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = c & (0x3F >> n);
  for (int k = 1; k <= n; ++k) {
    const unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (d & 0x3F);
  }
  if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += n + 1;
  return cp;
}

void put_hex16(std::string& out, unsigned v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

}  // namespace

std::string utf16be_hex(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = next_code_point(utf8, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put_hex16(out, 0xD800 + (cp >> 10));
      put_hex16(out, 0xDC00 + (cp & 0x3FF));
    } else {
      put_hex16(out, cp);
    }
  }
  return out;
}

std::string text_string(std::string_view utf8) {
  bool ascii = true;
  for (char c : utf8) {
    if (c < 0x20 || c > 0x7E) ascii = false;
  }
  if (ascii) {
    std::string out = "(";
    for (char c : utf8) {
      if (c == '(' || c == ')' || c == '\\') out += '\\';
      out += c;
    }
    return out + ")";
  }
  return "<FEFF" + utf16be_hex(utf8) + ">";
}

std::string deflate(std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  // Level 6 halves the time of level 9 on content streams for a few
  // percent in size.
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), 6) != Z_OK) {
    return {};
  }
  out.resize(size);
  return out;
}

}  // namespace velloran::engine::pdf
