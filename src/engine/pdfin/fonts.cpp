/*
 * Turns PDF font dictionaries into Font objects that split shown string bytes into glyphs, each
 * with its code, byte length, advance width in em units and Unicode text. Font::load runs the
 * simple or the composite loader, then reads any ToUnicode CMap on top; both loaders call
 * load_names for the face name, style flags and the engine's face choice. Simple fonts fill
 * 256-entry width and text tables from a base encoding plus /Differences, while composite fonts
 * keep an encoding CMap, CID widths and an optional CIDToGIDMap. Font::decode takes ToUnicode text
 * first, then the encoding's own meaning, and for composite fonts last a glyph-to-Unicode map that
 * HarfBuzz reads from the embedded font program on first need.
 */
#include "engine/pdfin/fonts.h"

#include <hb.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <unordered_map>

#include <qpdf/Buffer.hh>

#include "engine/errors.h"
#include "engine/fonts/font_table.h"
#include "engine/pdfin/decoding.h"
#include "engine/geom/geom.h"
#include "engine/model/utf8.h"
#include "engine/text/code_page.h"

namespace velloran::engine::pdfin {

void append_utf8(std::string& out, char32_t cp) {
  // A CMap that maps to a lone surrogate or beyond Unicode gives no text.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return;
  engine::append_utf8(out, cp);
}

// Reads the bytes as big-endian 16-bit units; an odd trailing byte is ignored. A high surrogate
// followed by a low one joins into one code point, e.g. D83D DE00 gives 0x10000 + (0x3D << 10) +
// 0x200 = 0x1F600.
std::string utf16be_to_utf8(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t u = (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t lo = (static_cast<unsigned char>(bytes[i + 2]) << 8) | static_cast<unsigned char>(bytes[i + 3]);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        // With the loop's own step of two, this consumes all four bytes of the pair.
        i += 2;
        continue;
      }
    }
    // A unit that is not part of a valid pair, such as an unpaired surrogate, reaches append_utf8,
    // which drops it.
    append_utf8(out, u);
  }
  return out;
}

namespace {

// A character map (ToUnicode, a composite font's encoding): the largest,
// for all of CJK, are a few hundred KB; 16 MB is far past any of them.
constexpr std::uint64_t kMaxCMapBytes = std::uint64_t{16} << 20;
// An embedded font program: the largest, full CJK fonts, run to some
// 20 MB; one past 64 MB is not read.
constexpr std::uint64_t kMaxFontProgramBytes = std::uint64_t{64} << 20;

// Glyph names of the Latin-1 range 0xA0..0xFF, in code order.
constexpr const char* kLatin1Names[96] = {
    "nbspace", "exclamdown", "cent", "sterling", "currency", "yen", "brokenbar", "section",
    "dieresis", "copyright", "ordfeminine", "guillemotleft", "logicalnot", "sfthyphen", "registered", "macron",
    "degree", "plusminus", "twosuperior", "threesuperior", "acute", "mu", "paragraph", "periodcentered",
    "cedilla", "onesuperior", "ordmasculine", "guillemotright", "onequarter", "onehalf", "threequarters",
    "questiondown", "Agrave", "Aacute", "Acircumflex", "Atilde", "Adieresis", "Aring", "AE", "Ccedilla",
    "Egrave", "Eacute", "Ecircumflex", "Edieresis", "Igrave", "Iacute", "Icircumflex", "Idieresis", "Eth",
    "Ntilde", "Ograve", "Oacute", "Ocircumflex", "Otilde", "Odieresis", "multiply", "Oslash", "Ugrave",
    "Uacute", "Ucircumflex", "Udieresis", "Yacute", "Thorn", "germandbls", "agrave", "aacute", "acircumflex",
    "atilde", "adieresis", "aring", "ae", "ccedilla", "egrave", "eacute", "ecircumflex", "edieresis", "igrave",
    "iacute", "icircumflex", "idieresis", "eth", "ntilde", "ograve", "oacute", "ocircumflex", "otilde",
    "odieresis", "divide", "oslash", "ugrave", "uacute", "ucircumflex", "udieresis", "yacute", "thorn",
    "ydieresis"};

// Glyph names of ASCII 0x20..0x7E that are not the character itself.
constexpr const char* kAsciiNames[95] = {
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero", "one", "two",
    "three", "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon", "less", "equal", "greater",
    "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R",
    "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum",
    "underscore", "grave", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q",
    "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde"};

// One entry of the extra glyph-name list: a name and the code point it stands for.
struct NamedCode {
  const char* name;
  char32_t cp;
};
// Names outside the plain ASCII and Latin-1 runs; glyph_table inserts this list last with emplace,
// so a name that already came from the ASCII or Latin-1 table keeps that earlier value.
constexpr NamedCode kOtherNames[] = {
    {"quoteright", 0x2019}, {"quoteleft", 0x2018}, {"quotedblleft", 0x201C}, {"quotedblright", 0x201D},
    {"quotesinglbase", 0x201A}, {"quotedblbase", 0x201E}, {"guilsinglleft", 0x2039}, {"guilsinglright", 0x203A},
    {"endash", 0x2013}, {"emdash", 0x2014}, {"bullet", 0x2022}, {"ellipsis", 0x2026}, {"dagger", 0x2020},
    {"daggerdbl", 0x2021}, {"perthousand", 0x2030}, {"trademark", 0x2122}, {"Euro", 0x20AC}, {"minus", 0x2212},
    {"fi", 0xFB01}, {"fl", 0xFB02}, {"florin", 0x0192}, {"fraction", 0x2044}, {"circumflex", 0x02C6},
    {"tilde", 0x02DC}, {"breve", 0x02D8}, {"dotaccent", 0x02D9}, {"ring", 0x02DA}, {"hungarumlaut", 0x02DD},
    {"ogonek", 0x02DB}, {"caron", 0x02C7}, {"dotlessi", 0x0131}, {"Lslash", 0x0141}, {"lslash", 0x0142},
    {"OE", 0x0152}, {"oe", 0x0153}, {"Scaron", 0x0160}, {"scaron", 0x0161}, {"Zcaron", 0x017D},
    {"zcaron", 0x017E}, {"Ydieresis", 0x0178}, {"space", 0x20}, {"uni00A0", 0xA0}, {"softhyphen", 0xAD},
    {"middot", 0xB7}, {"mu1", 0xB5}, {"Omega", 0x03A9}, {"Delta", 0x0394}, {"pi", 0x03C0}, {"alpha", 0x03B1},
    {"beta", 0x03B2}, {"gamma", 0x03B3}, {"delta", 0x03B4}, {"phi", 0x03C6}, {"theta", 0x03B8},
    {"lambda", 0x03BB}, {"sigma", 0x03C3}, {"infinity", 0x221E}, {"approxequal", 0x2248}, {"notequal", 0x2260},
    {"lessequal", 0x2264}, {"greaterequal", 0x2265}, {"radical", 0x221A}, {"summation", 0x2211},
    {"product", 0x220F}, {"partialdiff", 0x2202}, {"integral", 0x222B}, {"lozenge", 0x25CA},
    {"Ohm", 0x2126}, {"degreesign", 0xB0}, {"periodcentered", 0xB7}, {"nbspace", 0xA0}};

// Built once, on the first call, by the lambda; the keys are views of string literals, so they
// stay valid for the life of the program.
const std::unordered_map<std::string_view, char32_t>& glyph_table() {
  static const std::unordered_map<std::string_view, char32_t> table = [] {
    std::unordered_map<std::string_view, char32_t> t;
    // Index i is code point 0x20 + i, e.g. "A" at index 33 gives 0x41.
    for (int i = 0; i < 95; ++i) t.emplace(kAsciiNames[i], static_cast<char32_t>(0x20 + i));
    for (int i = 0; i < 96; ++i) t.emplace(kLatin1Names[i], static_cast<char32_t>(0xA0 + i));
    for (const auto& n : kOtherNames) t.emplace(n.name, n.cp);
    return t;
  }();
  return table;
}

// Accepts 1 to 8 hex digits of either case, which always fit in 32 bits; on an empty, too long or
// non-hex string it returns false and leaves out unchanged.
bool parse_hex(std::string_view s, char32_t& out) {
  if (s.empty() || s.size() > 8) return false;
  char32_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return false;
    v = v * 16 + static_cast<char32_t>(d);
  }
  out = v;
  return true;
}

// WinAnsi 0x80..0x9F; 0 where undefined.
constexpr char16_t kWinAnsiHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                       0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Standard encoding above 0x7F: code, Unicode.
constexpr std::pair<unsigned char, char16_t> kStandardHigh[] = {
    {0xA1, 0xA1},   {0xA2, 0xA2},   {0xA3, 0xA3},   {0xA4, 0x2044}, {0xA5, 0xA5},   {0xA6, 0x192},
    {0xA7, 0xA7},   {0xA8, 0xA4},   {0xA9, 0x27},   {0xAA, 0x201C}, {0xAB, 0xAB},   {0xAC, 0x2039},
    {0xAD, 0x203A}, {0xAE, 0xFB01}, {0xAF, 0xFB02}, {0xB1, 0x2013}, {0xB2, 0x2020}, {0xB3, 0x2021},
    {0xB4, 0xB7},   {0xB6, 0xB6},   {0xB7, 0x2022}, {0xB8, 0x201A}, {0xB9, 0x201E}, {0xBA, 0x201D},
    {0xBB, 0xBB},   {0xBC, 0x2026}, {0xBD, 0x2030}, {0xBF, 0xBF},   {0xC1, 0x60},   {0xC2, 0xB4},
    {0xC3, 0x2C6},  {0xC4, 0x2DC},  {0xC5, 0xAF},   {0xC6, 0x2D8},  {0xC7, 0x2D9},  {0xC8, 0xA8},
    {0xCA, 0x2DA},  {0xCB, 0xB8},   {0xCD, 0x2DD},  {0xCE, 0x2DB},  {0xCF, 0x2C7},  {0xD0, 0x2014},
    {0xE1, 0xC6},   {0xE3, 0xAA},   {0xE8, 0x141},  {0xE9, 0xD8},   {0xEA, 0x152},  {0xEB, 0xBA},
    {0xF1, 0xE6},   {0xF5, 0x131},  {0xF8, 0x142},  {0xF9, 0xF8},   {0xFA, 0x153},  {0xFB, 0xDF}};

// Advance widths (thousandths) of the standard sans-serif font for ASCII
// 0x20..0x7E, used for unembedded standard fonts that carry no /Widths.
constexpr short kSansWidths[95] = {
    278, 278, 355, 556, 556, 889, 667, 222, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667, 611, 778,
    722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278,
    278, 278, 469, 556, 222, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};

// Symbolic stands for "no base text": its table is all empty strings.
enum class BaseEncoding { Standard, WinAnsi, MacRoman, Symbolic };

// Builds the code-to-UTF-8 table of one base encoding; codes it does not define stay empty
// strings, so a lookup never needs a bounds or null check beyond the 256 slots.
std::array<std::string, 256> base_table(BaseEncoding enc) {
  std::array<std::string, 256> t;
  if (enc == BaseEncoding::Symbolic) return t;
  // Every base encoding but Symbolic maps printable ASCII to itself.
  for (int c = 0x20; c < 0x7F; ++c) t[c] = std::string(1, static_cast<char>(c));
  if (enc == BaseEncoding::Standard) {
    // In Standard encoding 0x27 and 0x60 are the curly right and left quotes, not the straight
    // ASCII marks.
    t[0x27].clear();
    append_utf8(t[0x27], 0x2019);
    t[0x60].clear();
    append_utf8(t[0x60], 0x2018);
    // The high codes start out empty, so appending writes the whole entry.
    for (const auto& [code, u] : kStandardHigh) append_utf8(t[code], u);
  } else if (enc == BaseEncoding::WinAnsi) {
    for (int c = 0x80; c < 0xA0; ++c) {
      if (kWinAnsiHigh[c - 0x80] != 0) append_utf8(t[c], kWinAnsiHigh[c - 0x80]);
    }
    // WinAnsi 0xA0..0xFF is Latin-1, so the code is its own code point.
    for (int c = 0xA0; c < 0x100; ++c) append_utf8(t[c], static_cast<char32_t>(c));
  } else {
    // Mac OS Roman through the system's code page.
    if (std::unique_ptr<text::CodePage> conv = text::CodePage::open("macintosh")) {
      for (int c = 0x80; c < 0x100; ++c) {
        const char in = static_cast<char>(c);
        std::u16string out;
        // Only a conversion that yields exactly one UTF-16 unit is kept; if the code page cannot
        // be opened, the whole upper half stays empty.
        if (conv->to_utf16(std::string_view(&in, 1), out) && out.size() == 1) append_utf8(t[c], out[0]);
      }
    }
  }
  return t;
}

// All four tables are built together on the first call and shared afterwards; any value outside
// the first three gets the empty Symbolic table.
const std::array<std::string, 256>& cached_table(BaseEncoding enc) {
  static const std::array<std::string, 256> standard = base_table(BaseEncoding::Standard);
  static const std::array<std::string, 256> winansi = base_table(BaseEncoding::WinAnsi);
  static const std::array<std::string, 256> macroman = base_table(BaseEncoding::MacRoman);
  static const std::array<std::string, 256> none = base_table(BaseEncoding::Symbolic);
  switch (enc) {
    case BaseEncoding::Standard: return standard;
    case BaseEncoding::WinAnsi: return winansi;
    case BaseEncoding::MacRoman: return macroman;
    default: return none;
  }
}

// QPDF returns names with their leading slash; this strips it, and gives an empty string for
// anything that is not a name.
std::string name_of(QPDFObjectHandle h) {
  if (!h.isName()) return {};
  std::string n = h.getName();
  return n.empty() ? n : n.substr(1);
}

double number_or(QPDFObjectHandle h, double fallback) {
  return h.isNumber() ? h.getNumericValue() : fallback;
}

// Checks only the byte structure: the lead byte sets how many continuation bytes follow (n), 9
// marks a lead that can never start a sequence, and each continuation must be 10xxxxxx. For
// "\xC3\xA9", n is 1, byte 1 exists and is a continuation, so the string passes.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
    // Fails when the sequence would run past the end, e.g. a lone "\xC3" as the last byte.
    if (n == 9 || (n > 0 && i + n >= s.size())) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n + 1;
  }
  return true;
}

// Decodes through the GBK code page to UTF-16, then writes the units out big-endian so
// utf16be_to_utf8 can join surrogate pairs; any failure gives an empty string.
std::string gbk_to_utf8(std::string_view bytes) {
  std::string out;
  std::unique_ptr<text::CodePage> conv = text::CodePage::open("GBK");
  std::u16string wide;
  if (!conv || !conv->to_utf16(bytes, wide)) return out;
  std::string be;
  for (const char16_t u : wide) {
    be += static_cast<char>(u >> 8);
    be += static_cast<char>(u & 0xFF);
  }
  return utf16be_to_utf8(be);
}

}  // namespace

// Maps a glyph name to UTF-8: a suffix after a dot is dropped ("a.sc" becomes "a"), but a leading
// dot is kept, so ".notdef" stays whole. Unknown names give an empty string.
std::string glyph_name_to_utf8(std::string_view name) {
  if (auto dot = name.find('.'); dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  if (auto us = name.find('_'); us != std::string_view::npos && us > 0) {
    // Ligature names: each part on its own.
    std::string out;
    while (!name.empty()) {
      auto cut = name.find('_');
      // Each part is resolved on its own, so "f_f_i" gives "ffi" and an unknown part adds nothing.
      out += glyph_name_to_utf8(name.substr(0, cut));
      if (cut == std::string_view::npos) break;
      name = name.substr(cut + 1);
    }
    return out;
  }
  std::string out;
  const auto& table = glyph_table();
  if (auto it = table.find(name); it != table.end()) {
    append_utf8(out, it->second);
    return out;
  }
  char32_t v = 0;
  // "uni" followed by groups of four hex digits, one code point per group: "uni00410042" gives
  // "AB". One bad group discards the whole result.
  if (name.size() >= 7 && name.substr(0, 3) == "uni" && (name.size() - 3) % 4 == 0) {
    for (std::size_t i = 3; i < name.size(); i += 4) {
      if (!parse_hex(name.substr(i, 4), v)) return {};
      append_utf8(out, v);
    }
    return out;
  }
  // "u" followed by 4 to 6 hex digits, e.g. "u1F600".
  if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u' && parse_hex(name.substr(1), v)) {
    append_utf8(out, v);
    return out;
  }
  return {};
}

// ---- CMap -------------------------------------------------------------------

namespace {

// One lexical item of a CMap; End with empty text marks the end of input.
struct CMapToken {
  enum Kind { Hex, Number, Word, ArrayOpen, ArrayClose, End } kind = End;
  std::string text;  // Hex: the bytes; Word/Number: the text
};

// Splits PostScript-like CMap text into tokens, one per call to next(); it holds a view, so the
// text must outlive the lexer.
class CMapLexer {
 public:
  explicit CMapLexer(std::string_view s) : s_(s) {}
  // Skips whitespace and %-comments up to the end of the line, then reads one token; at the end of
  // input it returns an End token.
  CMapToken next() {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c == '%') {
        while (pos_ < s_.size() && s_[pos_] != '\n' && s_[pos_] != '\r') ++pos_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
      } else {
        break;
      }
    }
    CMapToken t;
    if (pos_ >= s_.size()) return t;
    const char c = s_[pos_];
    // A dictionary opener would otherwise be taken for a hex string, so it is checked first and
    // returned as a word.
    if (c == '<' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '<') {
      pos_ += 2;
      t.kind = CMapToken::Word;
      t.text = "<<";
      return t;
    }
    if (c == '<') {
      ++pos_;
      t.kind = CMapToken::Hex;
      // Characters that are not hex digits, such as whitespace inside the string, are skipped;
      // digits pair into bytes.
      int nibble = -1;
      while (pos_ < s_.size() && s_[pos_] != '>') {
        const char h = s_[pos_++];
        int d = -1;
        if (h >= '0' && h <= '9') d = h - '0';
        else if (h >= 'a' && h <= 'f') d = h - 'a' + 10;
        else if (h >= 'A' && h <= 'F') d = h - 'A' + 10;
        if (d < 0) continue;
        if (nibble < 0) {
          nibble = d;
        } else {
          t.text += static_cast<char>(nibble * 16 + d);
          nibble = -1;
        }
      }
      // An odd final digit is padded with zero, so <ABC> gives the bytes AB C0.
      if (nibble >= 0) t.text += static_cast<char>(nibble * 16);
      // Steps over the closing '>' when there is one; an unterminated string ends at the end of
      // input.
      if (pos_ < s_.size()) ++pos_;
      return t;
    }
    if (c == '[') {
      ++pos_;
      t.kind = CMapToken::ArrayOpen;
      return t;
    }
    if (c == ']') {
      ++pos_;
      t.kind = CMapToken::ArrayClose;
      return t;
    }
    // Nesting depth counts parentheses and a backslash skips the next character; the result is a
    // Word with empty text, so it matches no operator.
    if (c == '(') {
      // Literal strings only appear in the CMap's header; skip them.
      int depth = 0;
      while (pos_ < s_.size()) {
        const char d = s_[pos_++];
        if (d == '\\') {
          ++pos_;
        } else if (d == '(') {
          ++depth;
        } else if (d == ')' && --depth == 0) {
          break;
        }
      }
      t.kind = CMapToken::Word;
      return t;
    }
    const std::size_t start = pos_;
    // A bare word runs to whitespace or a delimiter; a slash splits only after the first
    // character, so "/CIDInit/ProcSet" yields two words.
    while (pos_ < s_.size() && !std::isspace(static_cast<unsigned char>(s_[pos_])) && s_[pos_] != '<' &&
           s_[pos_] != '[' && s_[pos_] != ']' && s_[pos_] != '(' && s_[pos_] != '%' &&
           !(pos_ > start && s_[pos_] == '/'))
      ++pos_;
    // Takes at least one character, so every call moves forward and the parse loop always ends.
    if (pos_ == start) ++pos_;
    t.text = std::string(s_.substr(start, pos_ - start));
    // A leading digit makes a Number; anything else, signs and names included, is a Word.
    t.kind = (std::isdigit(static_cast<unsigned char>(t.text[0])) != 0) ? CMapToken::Number : CMapToken::Word;
    return t;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

// Packs up to the first four bytes big-endian, e.g. "\x81\x40" gives 0x8140; an empty string gives
// 0.
std::uint32_t code_value(const std::string& bytes) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < bytes.size() && i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
  return v;
}

// Adds `delta` to the last UTF-16 unit of a big-endian destination string.
std::string increment_utf16(std::string dst, std::uint32_t delta) {
  // A one-byte destination gets delta added to that byte, modulo 256; an empty one comes back
  // unchanged.
  if (dst.size() < 2) {
    if (dst.size() == 1) dst[0] = static_cast<char>(static_cast<unsigned char>(dst[0]) + delta);
    return dst;
  }
  const std::size_t n = dst.size();
  // Only the last two bytes change and the sum keeps its low 16 bits: <0041> plus 2 gives <0043>.
  std::uint32_t last = (static_cast<unsigned char>(dst[n - 2]) << 8) | static_cast<unsigned char>(dst[n - 1]);
  last += delta;
  dst[n - 2] = static_cast<char>((last >> 8) & 0xFF);
  dst[n - 1] = static_cast<char>(last & 0xFF);
  return dst;
}

// Bounds both the Unicode map and the CID range list, whatever a CMap claims.
constexpr std::size_t kMaxCMapEntries = 200000;

}  // namespace

// Reads CMap text in PostScript order: operands collect until a word arrives, "begin..." words
// clear them and "end..." words consume them in pairs or triples. Results add to codespace_,
// unicode_ and cids_, and the CID ranges are sorted at the end for cid().
void CMap::parse(std::string_view text) {
  CMapLexer lex(text);
  std::vector<CMapToken> operands;
  int guard = 0;
  for (CMapToken t = lex.next(); t.kind != CMapToken::End; t = lex.next()) {
    // Caps the token count so huge or looping input ends in bounded time.
    if (++guard > 4000000) break;
    if (t.kind != CMapToken::Word) {
      if (t.kind == CMapToken::ArrayOpen) {
        // Collect the array's hex strings as one token list, marked by an
        // empty-kind sentinel.
        std::vector<CMapToken> items;
        for (CMapToken a = lex.next(); a.kind != CMapToken::End && a.kind != CMapToken::ArrayClose;
             a = lex.next()) {
          // Only hex items are kept, at most 65536 of them; numbers or names in the array are
          // dropped.
          if (a.kind == CMapToken::Hex && items.size() < 65536) items.push_back(a);
        }
        CMapToken arr;
        arr.kind = CMapToken::ArrayOpen;
        for (auto& item : items) {
          // Each item is stored as a length byte and then its bytes, so [<0041> <0042>] becomes 02
          // 00 41 02 00 42; endbfrange reads this layout back.
          arr.text += static_cast<char>(item.text.size() & 0xFF);
          arr.text += item.text;
        }
        operands.push_back(arr);
      } else {
        operands.push_back(t);
      }
      // Past 330 operands the oldest 30 are dropped; 30 is a multiple of both 2 and 3, so pairs
      // and triples stay aligned.
      if (operands.size() > 3 * 110) operands.erase(operands.begin(), operands.begin() + 3 * 10);
      continue;
    }
    const std::string& op = t.text;
    if (op == "begincodespacerange" || op == "beginbfchar" || op == "beginbfrange" || op == "begincidrange" ||
        op == "begincidchar" || op == "beginnotdefrange") {
      // Clearing here discards the count before the keyword (the 2 in "2 beginbfchar"), which
      // would otherwise shift every pair.
      operands.clear();
      continue;
    }
    if (op == "endcodespacerange") {
      for (std::size_t i = 0; i + 1 < operands.size(); i += 2) {
        const auto& lo = operands[i];
        const auto& hi = operands[i + 1];
        if (lo.kind != CMapToken::Hex || hi.kind != CMapToken::Hex || lo.text.empty() || lo.text.size() > 4)
          continue;
        // The low bound's byte length sets the range's code length.
        codespace_.push_back(Range{static_cast<int>(lo.text.size()), code_value(lo.text), code_value(hi.text)});
      }
    } else if (op == "endbfchar") {
      for (std::size_t i = 0; i + 1 < operands.size() && unicode_.size() < kMaxCMapEntries; i += 2) {
        const auto& src = operands[i];
        const auto& dst = operands[i + 1];
        if (src.kind != CMapToken::Hex || src.text.empty() || src.text.size() > 4) continue;
        std::string utf8;
        // A hex destination is UTF-16BE text; a name destination goes through glyph_name_to_utf8;
        // any other kind maps the code to an empty string.
        if (dst.kind == CMapToken::Hex) utf8 = utf16be_to_utf8(dst.text);
        else if (dst.kind == CMapToken::Word && dst.text.size() > 1 && dst.text[0] == '/')
          utf8 = glyph_name_to_utf8(std::string_view(dst.text).substr(1));
        // The key joins code and length, so <41> and <0041> are separate entries.
        unicode_[key(code_value(src.text), static_cast<int>(src.text.size()))] = utf8;
      }
    } else if (op == "endbfrange") {
      for (std::size_t i = 0; i + 2 < operands.size(); i += 3) {
        const auto& lo = operands[i];
        const auto& hi = operands[i + 1];
        const auto& dst = operands[i + 2];
        if (lo.kind != CMapToken::Hex || hi.kind != CMapToken::Hex || lo.text.empty() || lo.text.size() > 4)
          continue;
        const int bytes = static_cast<int>(lo.text.size());
        const std::uint32_t a = code_value(lo.text), b = code_value(hi.text);
        // Reversed ranges and ranges of more than 65536 codes are skipped.
        if (b < a || b - a > 65535) continue;
        if (dst.kind == CMapToken::Hex) {
          // Each later code adds its offset to the last UTF-16 unit: lo <20>, hi <22>, dst <0041>
          // map 20, 21, 22 to "A", "B", "C".
          for (std::uint32_t c = a; c <= b && unicode_.size() < kMaxCMapEntries; ++c)
            unicode_[key(c, bytes)] = utf16be_to_utf8(increment_utf16(dst.text, c - a));
        } else if (dst.kind == CMapToken::ArrayOpen) {
          std::size_t p = 0;
          // The i-th array item belongs to code lo + i; mapping stops at whichever runs out first,
          // the codes or the items.
          for (std::uint32_t c = a; c <= b && p < dst.text.size() && unicode_.size() < kMaxCMapEntries; ++c) {
            const std::size_t len = static_cast<unsigned char>(dst.text[p]);
            if (p + 1 + len > dst.text.size()) break;
            unicode_[key(c, bytes)] = utf16be_to_utf8(dst.text.substr(p + 1, len));
            p += 1 + len;
          }
        }
      }
    } else if (op == "endcidrange") {
      for (std::size_t i = 0; i + 2 < operands.size(); i += 3) {
        const auto& lo = operands[i];
        const auto& hi = operands[i + 1];
        const auto& dst = operands[i + 2];
        if (lo.kind != CMapToken::Hex || hi.kind != CMapToken::Hex || dst.kind != CMapToken::Number ||
            lo.text.empty() || lo.text.size() > 4 || cids_.size() > kMaxCMapEntries)
          continue;
        // The CID of a code in the range is the start CID plus the code's offset from lo; cid()
        // computes that.
        cids_.push_back(CidRange{static_cast<int>(lo.text.size()), code_value(lo.text), code_value(hi.text),
                                 static_cast<std::uint32_t>(std::strtoul(dst.text.c_str(), nullptr, 10))});
      }
    } else if (op == "endcidchar") {
      for (std::size_t i = 0; i + 1 < operands.size(); i += 2) {
        const auto& src = operands[i];
        const auto& dst = operands[i + 1];
        if (src.kind != CMapToken::Hex || dst.kind != CMapToken::Number || src.text.empty() ||
            src.text.size() > 4 || cids_.size() > kMaxCMapEntries)
          continue;
        const std::uint32_t c = code_value(src.text);
        cids_.push_back(CidRange{static_cast<int>(src.text.size()), c, c,
                                 static_cast<std::uint32_t>(std::strtoul(dst.text.c_str(), nullptr, 10))});
      }
    }
    // Runs after every word, including ones with no meaning here such as "def", so stray operands
    // never leak into the next block.
    operands.clear();
  }
  // Sorted by length, then start: cid() binary-searches this order. The stable sort keeps ranges
  // with equal starts in file order.
  std::stable_sort(cids_.begin(), cids_.end(), [](const CidRange& a, const CidRange& b) {
    return a.bytes < b.bytes || (a.bytes == b.bytes && a.low < b.low);
  });
}

// Tries lengths 1 to 4 and returns the first whose leading bytes fall in a codespace range of that
// length, each byte within that range's bounds. With the GBK codespace (<00>-<80> and
// <8140>-<FEFE>), 0x41 gives 1; B0 A1 fails as one byte (B0 > 80) and passes as two.
int CMap::code_length(std::string_view s) const {
  for (int n = 1; n <= 4 && n <= static_cast<int>(s.size()); ++n) {
    const std::uint32_t v = code_value(std::string(s.substr(0, static_cast<std::size_t>(n))));
    for (const auto& r : codespace_) {
      if (r.bytes == n && v >= r.low && v <= r.high) {
        // Byte-wise ranges: each byte within its bounds.
        bool ok = true;
        for (int k = 0; k < n; ++k) {
          const unsigned sh = static_cast<unsigned>(8 * (n - 1 - k));
          const std::uint32_t b = (v >> sh) & 0xFF, lo = (r.low >> sh) & 0xFF, hi = (r.high >> sh) & 0xFF;
          if (b < lo || b > hi) ok = false;
        }
        if (ok) return n;
      }
    }
  }
  // No range fits: take the shortest range length, or one byte.
  int shortest = 0;
  for (const auto& r : codespace_) {
    if (shortest == 0 || r.bytes < shortest) shortest = r.bytes;
  }
  // With no codespace at all this gives 1; otherwise the shortest range length, cut to the bytes
  // left.
  return std::max(1, std::min(shortest, static_cast<int>(s.size())));
}

// The pointer points into the map and stays valid only until the map is changed again.
const std::string* CMap::unicode(std::uint32_t code, int bytes) const {
  auto it = unicode_.find(key(code, bytes));
  return it == unicode_.end() ? nullptr : &it->second;
}

bool CMap::cid(std::uint32_t code, int bytes, std::uint32_t& out) const {
  // Ranges are sorted by length and start (see parse): the candidate is the
  // last range that starts at or before the code.
  auto it = std::upper_bound(cids_.begin(), cids_.end(), std::make_pair(bytes, code),
                             [](const std::pair<int, std::uint32_t>& v, const CidRange& r) {
                               // Orders (length, code) the same way as the sort in parse, so
                               // upper_bound lands just past the last range that starts at or
                               // before the code.
                               return v.first < r.bytes || (v.first == r.bytes && v.second < r.low);
                             });
  while (it != cids_.begin()) {
    --it;
    // Stepping back into shorter codes means no range of this length covers the code.
    if (it->bytes != bytes) return false;
    if (code >= it->low && code <= it->high) {
      // E.g. a range 0100-01FF starting at CID 300 gives code 0105 the CID 305.
      out = it->cid + (code - it->low);
      return true;
    }
    // Overlapping ranges are rare; look back a few.
    if (code - it->low > 0x10000) return false;
  }
  return false;
}

// ---- Font -------------------------------------------------------------------

namespace {

// A composite font for Chinese, Japanese or Korean: its character
// collection, or a predefined CMap of one of those scripts, says so.
bool is_cjk_font(QPDFObjectHandle type0, QPDFObjectHandle cid_font) {
  // An exact match on the descendant's /Ordering decides first.
  if (cid_font.isDictionary()) {
    auto info = cid_font.getKey("/CIDSystemInfo");
    if (info.isDictionary() && info.getKey("/Ordering").isString()) {
      const std::string ordering = info.getKey("/Ordering").getUTF8Value();
      for (const char* cjk : {"GB1", "CNS1", "Japan1", "Korea1"}) {
        if (ordering == cjk) return true;
      }
    }
  }
  const std::string encoding = name_of(type0.getKey("/Encoding"));
  // Otherwise a substring of the predefined encoding name, e.g. "UniJIS-UCS2-H" contains "JIS".
  for (const char* cjk : {"GB", "CNS", "B5", "ETen", "HKscs", "JIS", "RKSJ", "90ms", "KSC", "UniKS", "EUC"}) {
    if (encoding.find(cjk) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// Returns a default Font for a non-dictionary. ConversionError passes through, while other
// exceptions are swallowed so the font keeps what it had read. ToUnicode sits in its own try, so a
// failed encoding load still gets its text map, and the other way round.
std::shared_ptr<Font> Font::load(QPDFObjectHandle dict) {
  auto font = std::make_shared<Font>();
  if (!dict.isDictionary()) return font;
  const std::string subtype = name_of(dict.getKey("/Subtype"));
  try {
    if (subtype == "Type0") {
      font->load_type0(dict);
    } else {
      font->load_simple(dict);
    }
  } catch (const ConversionError&) {
    throw;
  } catch (const std::exception&) {
    // A malformed font keeps what was read so far.
  }
  try {
    auto tu = dict.getKey("/ToUnicode");
    if (tu.isStream()) font->to_unicode_.parse(read_stream(tu, qpdf_dl_generalized, kMaxCMapBytes)->bytes());
  } catch (const ConversionError&) {
    throw;
  } catch (const std::exception&) {
  }
  return font;
}

// Uses /BaseFont, or the descriptor's /FontName when that is empty. A name that is not UTF-8 is
// read as GBK, and "Font" is used when nothing usable remains.
void Font::load_names(QPDFObjectHandle dict, QPDFObjectHandle descriptor) {
  std::string raw = name_of(dict.getKey("/BaseFont"));
  if (raw.empty() && descriptor.isDictionary()) raw = name_of(descriptor.getKey("/FontName"));
  if (!valid_utf8(raw)) {
    const std::string converted = gbk_to_utf8(raw);
    raw = converted.empty() ? std::string("Font") : converted;
  }
  // A subset prefix is six capitals and a plus sign.
  if (raw.size() > 7 && raw[6] == '+' &&
      std::all_of(raw.begin(), raw.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
    raw = raw.substr(7);
  for (const char* suffix : {"-Identity-H", "-Identity-V", "-UniGB-UCS2-H", "-GBK-EUC-H"}) {
    // Strips one of these encoding endings, e.g. "SimSun-GBK-EUC-H" becomes "SimSun".
    if (geom::iends_with(raw, suffix)) raw.resize(raw.size() - std::strlen(suffix));
  }
  base_name = raw.empty() ? std::string("Font") : raw;
  std::string style;
  // The style is whatever follows the first comma or hyphen: "Arial,BoldItalic" gives
  // "BoldItalic".
  if (auto cut = base_name.find_first_of(",-"); cut != std::string::npos && cut > 0) style = base_name.substr(cut + 1);
  // The whole name is searched too, so a name with no separator, such as "ArialBold", still counts
  // as bold.
  const std::string lower_style = geom::lower_ascii(style) + geom::lower_ascii(base_name);
  bold = lower_style.find("bold") != std::string::npos || lower_style.find("black") != std::string::npos;
  italic = lower_style.find("italic") != std::string::npos || lower_style.find("oblique") != std::string::npos;
  // The CAD face through the engine's font table, by the name as written
  // (the table knows subset prefixes and style endings); a name it does
  // not know gets a common face, a Chinese one for a CJK font.
  const fonts::PdfFontChoice choice = fonts::choose_pdf_font(base_name, cjk_hint_);
  family = choice.family;
  font_file = choice.file;
  stand_in = !choice.known;
  if (descriptor.isDictionary()) {
    const double cap = number_or(descriptor.getKey("/CapHeight"), 0) / 1000.0;
    // Only a cap height between 0.3 and 1.0 em is taken.
    if (cap > 0.3 && cap < 1.0) cap_height = cap;
    const int flags = static_cast<int>(number_or(descriptor.getKey("/Flags"), 0));
    // Flags bit 7 (Italic) and bit 19 (ForceBold) can only turn styles on, never off.
    if ((flags & (1 << 6)) != 0) italic = true;
    if ((flags & (1 << 18)) != 0) bold = true;
    // Kept in em units; load_simple uses it as the width of codes with no entry in /Widths.
    missing_width_ = number_or(descriptor.getKey("/MissingWidth"), 0) / 1000.0;
  }
}

void Font::load_simple(QPDFObjectHandle dict) {
  const std::string subtype = name_of(dict.getKey("/Subtype"));
  type3 = subtype == "Type3";
  auto descriptor = dict.getKey("/FontDescriptor");
  load_names(dict, descriptor);
  if (type3) {
    auto fm = dict.getKey("/FontMatrix");
    if (fm.isArray() && fm.getArrayNItems() == 6) {
      for (int i = 0; i < 6; ++i) font_matrix[i] = number_or(fm.getArrayItem(i), font_matrix[i]);
    }
    char_procs = dict.getKey("/CharProcs");
    resources = dict.getKey("/Resources");
    // A Type 3 font with no readable name takes "Type3" as name and family.
    if (base_name == "Font") base_name = family = "Type3";
  }
  // Widths (in glyph space for Type 3, else thousandths of the size).
  const double width_unit = type3 ? 1.0 : 0.001;
  const int first = static_cast<int>(number_or(dict.getKey("/FirstChar"), 0));
  auto widths = dict.getKey("/Widths");
  double fallback = missing_width_;
  if (!widths.isArray() && !type3) {
    // The standard fonts carry no widths: a fixed pitch for Courier, an
    // average width otherwise.
    fallback = geom::lower_ascii(base_name).find("courier") != std::string::npos ? 0.6 : 0.5;
  }
  // Every code starts at the fallback, so codes outside /FirstChar../Widths still have a width.
  for (int c = 0; c < 256; ++c) simple_width_[c] = fallback;
  // A fallback of 0.5 here means a font without /Widths that is not Courier, so the sans metrics
  // replace the flat estimate for printable ASCII.
  if (!widths.isArray() && !type3 && fallback == 0.5) {
    // Helvetica and Arial share these metrics; other faces get them as
    // the nearest estimate of where the next run starts.
    for (int c = 0x20; c < 0x7F; ++c) simple_width_[c] = kSansWidths[c - 0x20] / 1000.0;
  }
  if (widths.isArray()) {
    const int n = widths.getArrayNItems();
    // Entry i belongs to code FirstChar + i: FirstChar 32 with 95 widths fills 32..126. Codes
    // outside 0..255 are skipped.
    for (int i = 0; i < n && first + i < 256; ++i) {
      if (first + i < 0) continue;
      simple_width_[first + i] = number_or(widths.getArrayItem(i), 0) * width_unit;
      simple_has_width_[first + i] = true;
    }
  }
  // Encoding: a base table and differences.
  BaseEncoding base = BaseEncoding::Standard;
  if (descriptor.isDictionary()) {
    const int flags = static_cast<int>(number_or(descriptor.getKey("/Flags"), 0));
    // Symbolic (bit 3, value 4) without Nonsymbolic (bit 6, value 32) means the codes carry no
    // standard text.
    if ((flags & 4) != 0 && (flags & 32) == 0) base = BaseEncoding::Symbolic;
  }
  // A non-symbolic TrueType font with no named encoding defaults to WinAnsi.
  if (subtype == "TrueType" && base == BaseEncoding::Standard) base = BaseEncoding::WinAnsi;
  if (geom::lower_ascii(base_name) == "symbol" || geom::lower_ascii(base_name) == "zapfdingbats") base = BaseEncoding::Symbolic;
  auto enc = dict.getKey("/Encoding");
  QPDFObjectHandle differences;
  auto base_from_name = [&](const std::string& n) {
    if (n == "WinAnsiEncoding") base = BaseEncoding::WinAnsi;
    else if (n == "MacRomanEncoding") base = BaseEncoding::MacRoman;
    else if (n == "StandardEncoding") base = BaseEncoding::Standard;
  };
  if (enc.isName()) {
    // An encoding name read here comes after the defaults above, so it overrides them; an unknown
    // name leaves the base as set.
    base_from_name(name_of(enc));
  } else if (enc.isDictionary()) {
    if (enc.getKey("/BaseEncoding").isName()) base_from_name(name_of(enc.getKey("/BaseEncoding")));
    differences = enc.getKey("/Differences");
  }
  // A Type 3 font without an encoding dictionary gets no base text, whatever encoding name it
  // gives.
  if (type3 && !enc.isDictionary()) base = BaseEncoding::Symbolic;
  const auto& table = cached_table(base);
  for (int c = 0; c < 256; ++c) simple_unicode_[c] = table[static_cast<std::size_t>(c)];
  if (differences.isArray()) {
    int code = 0;
    const int n = std::min(differences.getArrayNItems(), 4096);
    // A number sets the next code, and each name fills that code and moves on: [32 /space /a 65
    // /B] sets 32, 33 and 65. A name outside 0..255 still moves the code on.
    for (int i = 0; i < n; ++i) {
      auto item = differences.getArrayItem(i);
      if (item.isNumber()) {
        code = static_cast<int>(item.getNumericValue());
      } else if (item.isName()) {
        if (code >= 0 && code < 256) {
          const std::string gname = name_of(item);
          glyph_names[static_cast<std::uint32_t>(code)] = gname;
          simple_unicode_[code] = glyph_name_to_utf8(gname);
        }
        ++code;
      }
    }
  }
}

void Font::load_type0(QPDFObjectHandle dict) {
  composite_ = true;
  auto descendants = dict.getKey("/DescendantFonts");
  QPDFObjectHandle cid_font;
  // Only the first descendant is read.
  if (descendants.isArray() && descendants.getArrayNItems() > 0) cid_font = descendants.getArrayItem(0);
  QPDFObjectHandle descriptor;
  if (cid_font.isDictionary()) descriptor = cid_font.getKey("/FontDescriptor");
  cjk_hint_ = is_cjk_font(dict, cid_font);
  // Names come from the descendant when it has a /BaseFont, else from the Type 0 dictionary.
  load_names(cid_font.isDictionary() && cid_font.getKey("/BaseFont").isName() ? cid_font : dict, descriptor);
  if (cid_font.isDictionary() && !cid_font.getKey("/BaseFont").isName()) load_names(dict, descriptor);

  auto enc = dict.getKey("/Encoding");
  // Two-byte codes are the default, for named encodings and for an embedded CMap without a
  // codespace.
  encoding_.set_two_byte();
  if (enc.isName()) {
    const std::string n = name_of(enc);
    // A predefined name ending in "-V" marks vertical writing.
    vertical = n.size() > 2 && n.substr(n.size() - 2) == "-V";
    if (n.find("UCS2") != std::string::npos || n.find("UTF16") != std::string::npos) {
      // With a UCS-2 or UTF-16 encoding, decode takes the raw code bytes as UTF-16BE text when
      // ToUnicode has no entry.
      ucs2_encoding_ = true;
    } else if (n.find("EUC") != std::string::npos || n.find("GBK") != std::string::npos) {
      gbk_encoding_ = true;
      CMap gbk;
      // One-byte codes 00..80 and two-byte codes 8140..FEFE; the text then comes from the GBK code
      // page.
      gbk.parse("1 begincodespacerange <00> <80> <8140> <FEFE> endcodespacerange");
      encoding_ = gbk;
    }
  } else if (enc.isStream()) {
    CMap parsed;
    parsed.parse(read_stream(enc, qpdf_dl_generalized, kMaxCMapBytes)->bytes());
    // An embedded CMap replaces the default only if it declares a codespace; then codes go through
    // its CID ranges rather than being used as CIDs directly.
    if (parsed.has_codespace()) {
      encoding_ = parsed;
      identity_ = false;
    }
  }
  if (!cid_font.isDictionary()) return;
  // /DW is in thousandths and defaults to 1000, a full em.
  default_width_ = number_or(cid_font.getKey("/DW"), 1000) / 1000.0;
  auto w = cid_font.getKey("/W");
  // /W has two forms: "c [w1 w2 ...]" for consecutive CIDs and "c_first c_last w" for a run. [1
  // [500 600] 10 20 250] gives CID 1 0.5, CID 2 0.6 and CIDs 10..20 0.25. Reading stops at the
  // first entry that fits neither form.
  if (w.isArray()) {
    // Hostile files may claim huge ranges: the table holds a bounded
    // number of widths, the rest fall back to the default width.
    constexpr std::size_t kMaxWidths = 1u << 18;
    const int n = std::min(w.getArrayNItems(), 200000);
    int i = 0;
    while (i < n && cid_width_.size() < kMaxWidths) {
      auto first = w.getArrayItem(i);
      if (!first.isNumber() || i + 1 >= n) break;
      // Clamping keeps a negative or huge number inside the unsigned 32-bit range before the cast.
      const auto c0 = static_cast<std::uint32_t>(std::clamp(first.getNumericValue(), 0.0, 4294967295.0));
      auto second = w.getArrayItem(i + 1);
      if (second.isArray()) {
        const int m = std::min(second.getArrayNItems(), 65536);
        for (int k = 0; k < m && cid_width_.size() < kMaxWidths; ++k)
          cid_width_[c0 + static_cast<std::uint32_t>(k)] = number_or(second.getArrayItem(k), 0) / 1000.0;
        i += 2;
      } else if (second.isNumber() && i + 2 < n) {
        const auto c1 = static_cast<std::uint32_t>(std::clamp(second.getNumericValue(), 0.0, 4294967295.0));
        const double width = number_or(w.getArrayItem(i + 2), 0) / 1000.0;
        // A run covers at most 65536 CIDs.
        for (std::uint32_t c = c0; c <= c1 && c - c0 < 65536 && cid_width_.size() < kMaxWidths; ++c)
          cid_width_[c] = width;
        i += 3;
      } else {
        break;
      }
    }
  }
  auto c2g = cid_font.getKey("/CIDToGIDMap");
  if (c2g.isStream()) {
    // The map is big-endian 16-bit GIDs indexed by CID, read up to 65536 entries. A name such as
    // Identity leaves the table empty, and decode then uses the CID as the GID.
    auto data = read_stream(c2g, qpdf_dl_generalized, 2 * 65536);
    const std::size_t n = data->size() / 2;
    cid_to_gid_.resize(n);
    const auto* p = reinterpret_cast<const unsigned char*>(data->bytes().data());
    for (std::size_t k = 0; k < n; ++k) cid_to_gid_[k] = static_cast<std::uint16_t>((p[2 * k] << 8) | p[2 * k + 1]);
  }
  // Kept so load_embedded_cmap can find the font program later.
  descriptor_ = descriptor;
}

// Reverses the embedded font's own character map (glyph -> Unicode), used
// when the PDF gives no ToUnicode map for a composite font.
void Font::load_embedded_cmap() const {
  // Set first, so a font with no usable program is not read again on every glyph.
  gid_unicode_loaded_ = true;
  QPDFObjectHandle descriptor = descriptor_;
  if (!descriptor.isDictionary()) return;
  QPDFObjectHandle file = descriptor.getKey("/FontFile2");
  // A TrueType program (/FontFile2) is preferred, then /FontFile3.
  if (!file.isStream()) file = descriptor.getKey("/FontFile3");
  if (!file.isStream()) return;
  auto data = read_stream(file, qpdf_dl_generalized, kMaxFontProgramBytes);
  if (data->damaged() || data->cut() || data->size() == 0) return;
  // In read-only mode HarfBuzz uses the bytes without copying them; the blob is destroyed below,
  // before data goes out of scope.
  hb_blob_t* blob = hb_blob_create(data->bytes().data(), static_cast<unsigned>(data->size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* hbfont = hb_font_create(face);
  hb_set_t* set = hb_set_create();
  hb_face_collect_unicodes(face, set);
  hb_codepoint_t u = HB_SET_VALUE_INVALID;
  int guard = 0;
  // The set is walked in ascending order and try_emplace keeps the first hit, so a glyph reached
  // from several code points gets the lowest one. Glyph 0 is skipped.
  while (hb_set_next(set, &u) && ++guard < 200000) {
    hb_codepoint_t gid = 0;
    if (hb_font_get_nominal_glyph(hbfont, u, &gid) && gid != 0) {
      auto [it, inserted] = gid_unicode_.try_emplace(gid);
      if (inserted) append_utf8(it->second, u);
    }
  }
  hb_set_destroy(set);
  hb_font_destroy(hbfont);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
}

// Loads the embedded map on the first call; returns null when the glyph has no code point.
const std::string* Font::fallback_unicode(std::uint32_t gid) const {
  if (!gid_unicode_loaded_) load_embedded_cmap();
  auto it = gid_unicode_.find(gid);
  return it == gid_unicode_.end() ? nullptr : &it->second;
}

std::vector<Glyph> Font::decode(std::string_view bytes) const {
  std::vector<Glyph> out;
  // Simple fonts: one byte per glyph, with a ToUnicode entry of length 1 taking precedence over
  // the encoding table.
  if (!composite_) {
    out.reserve(bytes.size());
    for (char ch : bytes) {
      const auto c = static_cast<unsigned char>(ch);
      Glyph g;
      g.code = c;
      g.bytes = 1;
      g.width = simple_width_[c];
      if (const std::string* u = to_unicode_.unicode(c, 1)) g.text = *u;
      else g.text = simple_unicode_[c];
      out.push_back(std::move(g));
    }
    return out;
  }
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // The encoding CMap picks how many bytes form the next code.
    int n = encoding_.code_length(bytes.substr(pos));
    if (n <= 0) n = 1;
    // The last code is cut to the bytes that remain, so a truncated string still produces a glyph.
    if (pos + static_cast<std::size_t>(n) > bytes.size()) n = static_cast<int>(bytes.size() - pos);
    const std::string_view raw = bytes.substr(pos, static_cast<std::size_t>(n));
    std::uint32_t code = 0;
    // Big-endian value of the code bytes: 00 24 gives 0x24.
    for (char ch : raw) code = (code << 8) | static_cast<unsigned char>(ch);
    pos += static_cast<std::size_t>(n);
    Glyph g;
    g.code = code;
    g.bytes = n;
    std::uint32_t cid = code;
    // Identity encodings use the code as the CID; a code no CID range covers gets CID 0.
    if (!identity_ && !encoding_.cid(code, n, cid)) cid = 0;
    auto width = cid_width_.find(cid);
    // CIDs without a /W entry use the /DW default.
    g.width = width != cid_width_.end() ? width->second : default_width_;
    if (const std::string* u = to_unicode_.unicode(code, n)) {
      g.text = *u;
    } else if (ucs2_encoding_) {
      g.text = utf16be_to_utf8(raw);
    } else if (gbk_encoding_) {
      g.text = gbk_to_utf8(raw);
    } else {
      // A CID past the end of a non-empty CIDToGIDMap maps to glyph 0, which the embedded map
      // never holds, so such glyphs get no text.
      const std::uint32_t gid = cid_to_gid_.empty() ? cid : (cid < cid_to_gid_.size() ? cid_to_gid_[cid] : 0);
      if (const std::string* u2 = fallback_unicode(gid)) g.text = *u2;
    }
    out.push_back(std::move(g));
  }
  return out;
}

}  // namespace velloran::engine::pdfin
