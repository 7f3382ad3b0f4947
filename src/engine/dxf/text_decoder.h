// Turns the strings of a DXF file into UTF-8: the drawing's code page
// before R2007 (through text::CodePage), UTF-8 from R2007 on, and the
// \U+XXXX and \M+NXXXX escapes everywhere.
#pragma once

#include "engine/model/utf8.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::engine::text {
class CodePage;
}

namespace velloran::engine::dxf {

class TextDecoder {
 public:
  TextDecoder();
  ~TextDecoder();
  TextDecoder(const TextDecoder&) = delete;
  TextDecoder& operator=(const TextDecoder&) = delete;

  // Strings are UTF-8 (R2007 and later).
  void use_utf8();
  // Files that name neither version nor code page: UTF-8 when a string is
  // valid UTF-8, else Windows-1252. This is the state a decoder starts in.
  void use_utf8_or_1252();
  // Strings are in the code page named as $DWGCODEPAGE names it ("ANSI_936",
  // "DOS850", ...). Unknown names fall back to Windows-1252.
  void use_codepage(std::string_view dwgcodepage);
  bool utf8() const { return utf8_; }

  // Raw bytes from the file to UTF-8 with escapes decoded. Bytes the code
  // page cannot map become U+FFFD.
  std::string decode(std::string_view raw);
  void decode_into(std::string_view raw, std::string& out);

  // The converter name (as ICU names it, on every build) used for a
  // $DWGCODEPAGE value (for tests).
  static std::string icu_name(std::string_view dwgcodepage);

 private:
  void to_utf8(std::string_view raw, std::string& out);
  void convert_with(text::CodePage* conv, std::string_view raw, std::string& out);
  void decode_escapes(std::string& s);
  text::CodePage* mbcs(int n);

  bool utf8_ = false;
  bool fallback_1252_ = false;
  std::unique_ptr<text::CodePage> main_;
  std::unique_ptr<text::CodePage> mbcs_[6];
  std::u16string wide_;
  std::string scratch_;
};

// Appends the UTF-8 form of a code point (invalid ones as U+FFFD).
using engine::append_utf8;

}  // namespace velloran::engine::dxf
