// PDF fonts as the importer needs them: how a shown string splits into
// character codes, the Unicode text of each code, its advance width, and
// the CAD font that best stands for the PDF font.
#pragma once

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

namespace velloran::engine::pdfin {

// Code point list to UTF-8 (invalid and surrogate values are dropped).
void append_utf8(std::string& out, char32_t cp);
// UTF-16BE bytes (with surrogate pairs) to UTF-8.
std::string utf16be_to_utf8(std::string_view bytes);

// The Unicode value of a glyph name: common Adobe names, "uniXXXX[XXXX...]"
// and "uXXXX[XX]"; empty when unknown. Suffixes after '.' are ignored.
std::string glyph_name_to_utf8(std::string_view name);

// A character-code to Unicode (or to CID) map read from a CMap stream.
class CMap {
 public:
  struct Range {
    int bytes = 1;
    std::uint32_t low = 0, high = 0;
  };
  // Parses CMap text; unknown parts are skipped. Sizes are bounded.
  void parse(std::string_view text);

  // The number of bytes of the code starting at `s` (1 when no range fits).
  int code_length(std::string_view s) const;
  bool has_codespace() const { return !codespace_.empty(); }
  void set_two_byte() { codespace_ = {Range{2, 0, 0xFFFF}}; }

  const std::string* unicode(std::uint32_t code, int bytes) const;
  bool cid(std::uint32_t code, int bytes, std::uint32_t& out) const;
  bool empty_unicode() const { return unicode_.empty(); }

 private:
  static std::uint64_t key(std::uint32_t code, int bytes) { return (std::uint64_t(bytes) << 32) | code; }
  std::vector<Range> codespace_;
  std::map<std::uint64_t, std::string> unicode_;
  struct CidRange {
    int bytes;
    std::uint32_t low, high, cid;
  };
  std::vector<CidRange> cids_;
};

struct Glyph {
  std::uint32_t code = 0;
  int bytes = 1;
  std::string text;    // UTF-8, may be empty when no mapping exists
  double width = 0;    // advance in text space units per unit of font size (Type 3: glyph space)
};

class Font {
 public:
  // Reads a font dictionary; never throws for malformed fonts (falls back
  // to one-byte codes and default widths).
  static std::shared_ptr<Font> load(QPDFObjectHandle dict);

  std::vector<Glyph> decode(std::string_view bytes) const;

  // The CAD side: style name, family, font file and flags.
  std::string base_name;  // BaseFont without a subset prefix, UTF-8
  std::string family;     // e.g. "Arial", "SimSun"
  std::string font_file;  // e.g. "arial.ttf", "simsun.ttc"
  bool bold = false, italic = false;
  // The font table does not know the font: `family` is a common face
  // standing in for it.
  bool stand_in = false;
  double cap_height = 0.7;  // of the font size
  bool type3 = false;
  bool vertical = false;
  double font_matrix[6] = {0.001, 0, 0, 0.001, 0, 0};
  QPDFObjectHandle char_procs, resources;  // Type 3
  std::map<std::uint32_t, std::string> glyph_names;  // Type 3 and simple fonts: code -> name

 private:
  void load_simple(QPDFObjectHandle dict);
  void load_type0(QPDFObjectHandle dict);
  void load_names(QPDFObjectHandle dict, QPDFObjectHandle descriptor);
  void load_embedded_cmap() const;
  const std::string* fallback_unicode(std::uint32_t gid) const;

  bool composite_ = false;
  bool cjk_hint_ = false;  // a composite font of a CJK character collection
  std::string simple_unicode_[256];
  double simple_width_[256] = {};
  bool simple_has_width_[256] = {};
  double missing_width_ = 0;
  CMap to_unicode_;
  CMap encoding_;        // composite fonts: code -> CID
  bool identity_ = true;  // composite fonts: code == CID
  bool ucs2_encoding_ = false;  // composite fonts: the code is a UTF-16 value
  bool gbk_encoding_ = false;   // composite fonts: the code is GBK
  std::map<std::uint32_t, double> cid_width_;
  double default_width_ = 1.0;
  std::vector<std::uint16_t> cid_to_gid_;  // empty: identity
  // From the embedded font's own cmap, read on first need (most fonts carry
  // a ToUnicode map, and embedded fonts can be large).
  mutable std::map<std::uint32_t, std::string> gid_unicode_;
  mutable bool gid_unicode_loaded_ = false;
  QPDFObjectHandle descriptor_;
};

}  // namespace velloran::engine::pdfin
