/*
 * Converts raw DXF string bytes to UTF-8, then expands the \U+XXXX and \M+NXXXX escapes. A
 * TextDecoder holds one main converter chosen by use_codepage, use_utf8 or use_utf8_or_1252, plus
 * lazily opened converters for the five \M+ code pages. decode_into runs a cheap scan first, then
 * to_utf8 (validation or code-page conversion), then decode_escapes on the UTF-8 result. The wide_
 * and scratch_ buffers are reused across calls, so one decoder serves one thread at a time.
 */
#include "engine/dxf/text_decoder.h"

#include <algorithm>
#include <cstring>

#include "engine/text/code_page.h"

namespace velloran::engine::dxf {

namespace {

// ASCII-only upper-casing, so the result does not depend on the locale.
std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return r;
}

std::unique_ptr<text::CodePage> open_converter(const std::string& name) { return text::CodePage::open(name); }

// Code pages of the \M+N escape: 1 Shift-JIS, 2 Big5, 3 KS C 5601, 4 Johab,
// 5 GB2312. ICU has no Johab table; Korean Windows' table is the nearest
// (and is used on Windows too, so both builds read the same text).
const char* const kMbcsNames[6] = {nullptr, "windows-932", "windows-950", "windows-949", "windows-949", "GBK"};

// Index 0 is null because \M+ numbers run from 1 to 5, and mbcs() rejects anything outside that
// range before indexing.
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
unsigned hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}
bool hex4(std::string_view s, std::size_t at, unsigned& v) {
  if (at + 4 > s.size()) return false;
  v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!is_hex(s[at + i])) return false;
    v = v * 16 + hex_value(s[at + i]);
  }
  return true;
}

}  // namespace

// Looks for the digits after an ANSI_, DOS or CP prefix, then maps known values. For example,
// "dos850" becomes "DOS850", whose digits "850" match no special case, so the result is "ibm-850".
// A name with no match at all falls through to "windows-1252".
std::string TextDecoder::icu_name(std::string_view dwgcodepage) {
  std::string n = upper(dwgcodepage);
  auto digits_after = [&](std::string_view prefix) -> std::string {
    if (n.rfind(prefix, 0) != 0) return {};
    std::string d = n.substr(prefix.size());
    // A prefix followed by nothing or by a non-digit gives an empty string, which makes the next
    // prefix be tried.
    if (d.empty() || !std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; })) return {};
    return d;
  };
  std::string num = digits_after("ANSI_");
  if (num.empty()) num = digits_after("DOS");
  if (num.empty()) num = digits_after("CP");
  if (!num.empty()) {
    if (num == "932") return "windows-932";
    if (num == "936") return "GBK";
    if (num == "949" || num == "1361") return "windows-949";
    if (num == "950") return "windows-950";
    // Only ANSI_ with four digits takes this branch, so ANSI_1251 becomes "windows-1251", while
    // ANSI_874 reaches the 874 case below.
    if (n.rfind("ANSI_", 0) == 0 && num.size() == 4) return "windows-" + num;  // 1250..1258
    if (num == "874") return "windows-874";
    return "ibm-" + num;  // DOS437, DOS850, DOS866, ...
  }
  if (n.rfind("ISO8859-", 0) == 0) return "ISO-8859-" + n.substr(8);
  if (n == "MACINTOSH") return "macintosh";
  if (n == "BIG5") return "windows-950";
  if (n == "GB2312") return "GBK";
  if (n == "KSC5601" || n == "JOHAB") return "windows-949";
  if (n == "UTF-8" || n == "UTF8") return "UTF-8";
  return "windows-1252";
}

// Order matters here: use_codepage clears both flags, so they are set again after it.
TextDecoder::TextDecoder() { use_utf8_or_1252(); }

void TextDecoder::use_utf8_or_1252() {
  use_codepage("ANSI_1252");
  // main_ keeps the Windows-1252 converter, which to_utf8 uses when a string turns out not to be
  // UTF-8.
  utf8_ = true;
  fallback_1252_ = true;
}

TextDecoder::~TextDecoder() = default;

void TextDecoder::use_utf8() {
  utf8_ = true;
  fallback_1252_ = false;
  main_.reset();
}

void TextDecoder::use_codepage(std::string_view dwgcodepage) {
  std::string name = icu_name(dwgcodepage);
  if (name == "UTF-8") {
    use_utf8();
    return;
  }
  // If the mapped name cannot be opened, Windows-1252 is tried; if both fail, the decoder stays in
  // its previous mode.
  std::unique_ptr<text::CodePage> c = open_converter(name);
  if (!c) c = open_converter("windows-1252");
  if (!c) return;  // keep what we had
  main_ = std::move(c);
  utf8_ = false;
  fallback_1252_ = false;
}

text::CodePage* TextDecoder::mbcs(int n) {
  if (n < 1 || n > 5) return nullptr;
  // Each converter is opened on first use and cached; a failed open leaves the slot empty, so it
  // is tried again next time.
  if (!mbcs_[n]) mbcs_[n] = open_converter(kMbcsNames[n]);
  return mbcs_[n].get();
}

void TextDecoder::convert_with(text::CodePage* conv, std::string_view raw, std::string& out) {
  wide_.clear();
  // With no converter or a failed conversion, ASCII bytes pass through and every byte from 0x80 up
  // becomes U+FFFD.
  if (!conv || !conv->to_utf16(raw, wide_)) {
    for (unsigned char c : raw) append_utf8(out, c < 0x80 ? c : 0xFFFD);
    return;
  }
  text::append_utf16_as_utf8(wide_, out);
}

void TextDecoder::to_utf8(std::string_view raw, std::string& out) {
  if (!utf8_) {
    convert_with(main_.get(), raw, out);
    return;
  }
  // Copy valid UTF-8, replace each invalid byte.
  const std::size_t start = out.size();
  const auto* s = reinterpret_cast<const unsigned char*>(raw.data());
  const std::size_t n = raw.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    std::size_t len = 0;
    char32_t cp = 0;
    // Lead bytes C0, C1 and F5 through FF leave len at 0 and are treated as invalid; starting
    // 2-byte leads at C2 already excludes overlong 2-byte forms.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    }
    bool ok = len != 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Rejects overlong 3- and 4-byte forms, values above U+10FFFF, and surrogates. For example, E0
    // 80 80 decodes to 0, which is below 0x800.
    if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
               (cp >= 0xD800 && cp <= 0xDFFF))) {
      ok = false;
    }
    if (!ok) {
      if (fallback_1252_) {
        // In fallback mode, one bad sequence discards everything this call appended and reconverts
        // the whole string as Windows-1252, so a string is never part UTF-8 and part 1252.
        out.resize(start);
        convert_with(main_.get(), raw, out);
        return;
      }
      // Strict mode advances one byte only, so each following continuation byte is also replaced
      // on its own.
      append_utf8(out, 0xFFFD);
      ++i;
      continue;
    }
    out.append(raw.data() + i, len);
    i += len;
  }
}

void TextDecoder::decode_escapes(std::string& s) {
  scratch_.clear();
  const std::string_view in(s);
  std::size_t i = 0;
  while (i < in.size()) {
    char c = in[i];
    // Anything that is not a backslash with '+' two places later is copied as is; an escape needs
    // at least one character after the '+'.
    if (c != '\\' || i + 2 >= in.size() || in[i + 2] != '+') {
      if (c == '\\' && i + 1 < in.size() && in[i + 1] == '\\') {
        // An escaped backslash: neither of the two starts an escape.
        scratch_ += "\\\\";
        i += 2;
        continue;
      }
      scratch_ += c;
      ++i;
      continue;
    }
    unsigned v = 0;
    // "\U+XXXX" is 7 characters. A high surrogate directly followed by a "\U+" low surrogate is
    // joined into one code point, and the pair uses 14 characters. For example, \U+D83D\U+DE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (in[i + 1] == 'U' && hex4(in, i + 3, v)) {
      char32_t cp = v;
      std::size_t used = 7;
      unsigned lo = 0;
      if (v >= 0xD800 && v <= 0xDBFF && i + 14 <= in.size() && in.compare(i + 7, 3, "\\U+") == 0 &&
          hex4(in, i + 10, lo) && lo >= 0xDC00 && lo <= 0xDFFF) {
        cp = 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00);
        used = 14;
      }
      append_utf8(scratch_, cp);
      i += used;
      continue;
    }
    // "\M+NXXXX" is 8 characters. The four hex digits form one or two bytes in the code page for
    // N; a zero high byte means a single byte. For example, \M+18140 converts the bytes 81 40 with
    // windows-932.
    if (in[i + 1] == 'M' && i + 3 < in.size() && in[i + 3] >= '1' && in[i + 3] <= '5' && hex4(in, i + 4, v)) {
      char bytes[2] = {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
      std::string_view raw = (v >> 8) ? std::string_view(bytes, 2) : std::string_view(bytes + 1, 1);
      convert_with(mbcs(in[i + 3] - '0'), raw, scratch_);
      i += 8;
      continue;
    }
    // A malformed escape is kept literally, one character at a time.
    scratch_ += c;
    ++i;
  }
  s.swap(scratch_);
}

void TextDecoder::decode_into(std::string_view raw, std::string& out) {
  out.clear();
  bool plain = true;
  bool escapes = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c >= 0x80) plain = false;
    // Only \U+ and \M+ sequences trigger the escape pass. They are ASCII, so they survive
    // conversion to UTF-8 unchanged.
    if (c == '\\' && i + 2 < raw.size() && raw[i + 2] == '+' && (raw[i + 1] == 'U' || raw[i + 1] == 'M')) {
      escapes = true;
    }
  }
  if (plain) {
    // A string with no byte at or above 0x80 is copied without any conversion.
    out.assign(raw);
  } else {
    out.reserve(raw.size() + raw.size() / 2);
    to_utf8(raw, out);
  }
  if (escapes) decode_escapes(out);
}

std::string TextDecoder::decode(std::string_view raw) {
  std::string out;
  decode_into(raw, out);
  return out;
}

}  // namespace velloran::engine::dxf
