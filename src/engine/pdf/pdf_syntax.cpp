#include "engine/pdf/pdf_syntax.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velloran::engine::pdf {

void put_number(std::string& out, double v, int decimals) {
  if (!std::isfinite(v)) v = 0;
  // Coordinates beyond this are nonsense from a broken drawing; keeping
  // them bounded keeps every number a plain decimal that fits the integer
  // arithmetic below (content streams hold hundreds of thousands of
  // numbers: this is the writer's hottest loop).
  constexpr double kLimit = 1e9;
  v = std::clamp(v, -kLimit, kLimit);
  decimals = std::clamp(decimals, 0, 6);
  static constexpr long long kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  long long scaled = std::llround(v * static_cast<double>(kPow10[decimals]));
  if (scaled == 0) {
    out += '0';
    return;
  }
  if (scaled < 0) {
    out += '-';
    scaled = -scaled;
  }
  char buf[32];
  auto end = std::to_chars(buf, buf + sizeof buf, scaled / kPow10[decimals]).ptr;
  long long frac = scaled % kPow10[decimals];
  if (frac != 0) {
    int digits = decimals;
    while (frac % 10 == 0) {
      frac /= 10;
      --digits;
    }
    *end++ = '.';
    for (int i = digits - 1; i >= 0; --i) {
      end[i] = static_cast<char>('0' + frac % 10);
      frac /= 10;
    }
    end += digits;
  }
  out.append(buf, end);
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

bool deflate_append(std::string& out, std::string_view data) {
  z_stream z{};
  // The fastest level: for content streams of numbers and operators it
  // costs a few percent in size and saves most of the time.
  if (deflateInit(&z, 1) != Z_OK) return false;
  const std::size_t start = out.size();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  std::size_t left = data.size();
  int rc = Z_OK;
  do {
    // zlib counts in 32-bit units: large data goes in in slices.
    const uInt slice = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
    z.avail_in = slice;
    left -= slice;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      const std::size_t at = out.size();
      const std::size_t room = std::max<std::size_t>(64 * 1024, z.avail_in / 4);
      out.resize(at + room);
      z.next_out = reinterpret_cast<Bytef*>(out.data() + at);
      z.avail_out = static_cast<uInt>(room);
      rc = deflate(&z, flush);
      out.resize(at + room - z.avail_out);
      if (rc == Z_STREAM_ERROR) break;
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  } while (left > 0 && rc != Z_STREAM_ERROR);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) {
    out.resize(start);
    return false;
  }
  return true;
}

}  // namespace velloran::engine::pdf
