// Legacy code pages to Unicode: the drawing's code page in DXF files before
// R2007 ($DWGCODEPAGE, \M+ escapes) and the GBK or Mac OS Roman bytes of PDF
// font names. One implementation per build, chosen by file: ICU's
// converters on Debian (code_page_icu.cpp), the system's own tables through
// MultiByteToWideChar on Windows (code_page_win.cpp), where ICU is not
// shipped.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace velloran::engine::text {

class CodePage {
 public:
  // The converter for a code page named as ICU names it: "GBK",
  // "windows-932" .. "windows-1258", "windows-874", "ibm-437" (and the other
  // DOS pages), "ISO-8859-1" .. "ISO-8859-15", "macintosh". Nothing when the
  // system has no table for it.
  static std::unique_ptr<CodePage> open(std::string_view name);

  virtual ~CodePage() = default;

  // Appends `raw` as UTF-16. A byte sequence that is no character of the
  // code page becomes U+FFFD (a lead byte whose next byte cannot follow it
  // stands alone, and that next byte is read again). No state is kept from
  // one call to the next. False when the conversion failed as a whole; `out`
  // is then as it was.
  virtual bool to_utf16(std::string_view raw, std::u16string& out) = 0;

  // The same as UTF-8 (surrogate pairs joined, lone surrogates as U+FFFD).
  bool to_utf8(std::string_view raw, std::string& out);

 protected:
  CodePage() = default;
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;
};

// UTF-16 to UTF-8, appended to `out`.
void append_utf16_as_utf8(std::u16string_view in, std::string& out);

}  // namespace velloran::engine::text
