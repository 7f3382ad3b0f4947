// Code pages through the system's own tables (Windows builds, which ship no
// ICU). The names are ICU's, as the callers use them on every build.
// Differences from ICU, which come from the tables and not from this code:
// Windows' tables are those ICU's "windows-*" tables were made from, so
// assigned characters agree; a byte a table leaves unassigned becomes
// U+FFFD here, where ICU gives U+001A (windows-932) or a private-use
// character (GBK 0xFF, windows-874 0xDB..0xDE and 0xFC..0xFF, Mac OS
// Roman 0xF0) or, for a few bytes a newer table assigns, the other way
// round (windows-1253 0xAA, windows-1255 0xCA).
#include <windows.h>

#include <array>
#include <charconv>
#include <mutex>

#include "engine/text/code_page.h"

namespace velloran::engine::text {

namespace {

// The Windows code page of an ICU converter name; 0 when there is none.
UINT windows_code_page(std::string_view name) {
  auto number_after = [&](std::string_view prefix) -> UINT {
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return 0;
    unsigned value = 0;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && end == last && value < 100000 ? value : 0;
  };
  if (name == "GBK") return 936;
  if (name == "macintosh") return 10000;
  if (name == "UTF-8") return CP_UTF8;
  if (UINT n = number_after("windows-")) return n;
  if (UINT n = number_after("ibm-")) return n;
  if (UINT n = number_after("ISO-8859-")) return n >= 1 && n <= 16 ? 28590 + n : 0;
  return 0;
}

class WindowsCodePage final : public CodePage {
 public:
  explicit WindowsCodePage(UINT cp) : cp_(cp) {
    CPINFO info{};
    double_byte_ = GetCPInfo(cp, &info) && info.MaxCharSize == 2;
    if (!double_byte_ && cp != CP_UTF8) {
      // A single-byte page: one table, made once.
      for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        wchar_t w[2] = {};
        const int n = MultiByteToWideChar(cp_, MB_ERR_INVALID_CHARS, &c, 1, w, 2);
        single_[static_cast<std::size_t>(b)] = n == 1 ? static_cast<char16_t>(w[0]) : u'\uFFFD';
      }
    }
  }

  bool to_utf16(std::string_view raw, std::u16string& out) override {
    if (raw.empty()) return true;
    if (raw.size() > 0x3FFFFFFF) return false;
    if (!double_byte_ && cp_ != CP_UTF8) {
      out.reserve(out.size() + raw.size());
      for (unsigned char b : raw) out += single_[b];
      return true;
    }
    // Valid text in one call; text with a fault character by character.
    const std::size_t at = out.size();
    out.resize(at + raw.size() + 2);
    int n = MultiByteToWideChar(cp_, MB_ERR_INVALID_CHARS, raw.data(), static_cast<int>(raw.size()),
                                reinterpret_cast<wchar_t*>(out.data() + at), static_cast<int>(raw.size() + 2));
    if (n > 0) {
      out.resize(at + static_cast<std::size_t>(n));
      return true;
    }
    out.resize(at);
    std::size_t i = 0;
    while (i < raw.size()) {
      const unsigned char b = static_cast<unsigned char>(raw[i]);
      if (b < 0x80) {
        out += static_cast<char16_t>(b);
        ++i;
        continue;
      }
      std::size_t len = 1;
      if (cp_ == CP_UTF8) {
        len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      } else if (IsDBCSLeadByteEx(cp_, b)) {
        len = 2;
      }
      if (i + len > raw.size()) {
        out += u'\uFFFD';  // a lead byte at the very end
        break;
      }
      wchar_t w[4] = {};
      const int got = MultiByteToWideChar(cp_, MB_ERR_INVALID_CHARS, raw.data() + i, static_cast<int>(len), w, 4);
      if (got > 0) {
        out.append(reinterpret_cast<const char16_t*>(w), static_cast<std::size_t>(got));
        i += len;
        continue;
      }
      out += u'\uFFFD';
      // A following byte that cannot be a trail byte in any double-byte
      // page (below 0x40: controls, digits, punctuation; DEL) is read
      // again, as ICU does; any other pair is one unmapped character.
      // Faulty UTF-8 gives one U+FFFD per byte.
      const unsigned char next = static_cast<unsigned char>(raw[i + 1]);
      if (cp_ != CP_UTF8 && len == 2 && next >= 0x40 && next != 0x7F) {
        i += 2;
      } else {
        i += 1;
      }
    }
    return true;
  }

 private:
  UINT cp_;
  bool double_byte_ = false;
  std::array<char16_t, 256> single_{};
};

}  // namespace

std::unique_ptr<CodePage> CodePage::open(std::string_view name) {
  const UINT cp = windows_code_page(name);
  if (cp == 0 || !IsValidCodePage(cp)) return nullptr;
  return std::make_unique<WindowsCodePage>(cp);
}

}  // namespace velloran::engine::text
