// Which outline font stands in for a CAD font name. Drawings name SHX
// shape files (txt.shx, gbcbig.shx), true-type files (simsun.ttf) or
// families (宋体, Arial); the PDF needs real outline fonts, so every name
// is mapped here, in one table, to a font kind and, for true-type names, a
// family to ask the font lookup for.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace velloran::engine::fonts {

// The two stand-ins every system provides: a sans-serif font for Latin text
// and a CJK font for Chinese (and for any character the first font lacks).
enum class FontKind { Sans, Cjk };

struct FontSpec {
  std::string family;  // a family to try first; empty: the default of `kind`
  FontKind kind = FontKind::Sans;
  bool bold = false, italic = false;
  // The font stands in for an SHX shape font. CAD draws a big font's
  // characters (CJK) with their whole cell at the text height, so their em
  // is the text height, not their capitals'.
  bool shx = false;
  // The SHX font's mean advance over the capitals A-Z and the figures 0-9,
  // in text heights; the stand-in's Latin glyphs are stretched to it so
  // that text keeps CAD's widths and line breaks. 0: not known.
  double shx_advance = 0;
  friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

struct CadFontMapping {
  std::string_view name;    // normalised: lower-case ASCII, no folder, no extension
  std::string_view family;  // empty: the default font of `kind` (an SHX font)
  FontKind kind;
  double advance = 0;  // an SHX font's `shx_advance`; 0: not known
};

// The whole table, for review and for tests.
std::span<const CadFontMapping> cad_font_table();

// Where the families of the table (and the kinds' defaults) live as files.
// fontconfig finds a family by itself on Debian; the Windows lookup has
// only the fonts folder, so it reads the file names from here. The rows
// of one kind marked `kind_default` are that kind's stand-ins in order of
// preference on Windows (Debian's are fontconfig's: DejaVu Sans, then Noto
// Sans CJK SC). Rows marked `coverage` are tried, in order, for a character
// no stand-in has.
struct FamilyFiles {
  std::string_view family;
  FontKind kind;
  bool kind_default = false;
  bool coverage = false;
  // File names; a style without a file of its own uses the regular one.
  // Several names of one style are separated by '|' and tried in order (a
  // family shipped as .ttc on newer systems and .ttf on older ones).
  std::string_view regular, bold = {}, italic = {}, bold_italic = {};
  unsigned index = 0;  // the family's face in a collection (.ttc)
};
std::span<const FamilyFiles> family_file_table();

// The names PDF files give their fonts ("SimSun", "ArialMT", "仿宋_GB2312"),
// with the family a drawing's text style names and the font file, as a CAD
// program on Windows finds it, that the style refers to. A name that is
// also the name of a true-type font in the CAD table maps to the same
// family.
struct PdfFontMapping {
  std::string_view pdf_name;  // compared by `pdf_font_key`
  std::string_view family;
  std::string_view file;
};
std::span<const PdfFontMapping> pdf_font_table();
// The key PDF font names are compared by: without a subset prefix
// ("ABCDEF+"), lower-case ASCII without spaces, '-' and '_', and without
// style and PostScript endings ("Bold", "Italic", "Regular", "MT", "PS").
std::string pdf_font_key(std::string_view name);
// The row for a PDF font name (/BaseFont as written, with or without its
// subset prefix and its style: "ABCDEF+ArialMT,Bold", "Arial-BoldItalicMT"),
// or null.
const PdfFontMapping* find_pdf_font(std::string_view pdf_name);

// The family and file a drawing's text style names for a PDF font: the
// table's, or for a name it does not know a common face: SimSun
// (simsun.ttc) for a CJK font (`cjk`, or a name in a CJK script), Arial
// (arial.ttf) for any other.
struct PdfFontChoice {
  std::string family, file;
  bool known = false;  // from the table
  friend bool operator==(const PdfFontChoice&, const PdfFontChoice&) = default;
};
PdfFontChoice choose_pdf_font(std::string_view pdf_name, bool cjk);
// The common face for Chinese text in a font the table does not know.
PdfFontChoice cjk_pdf_font();

// The lower-case ASCII name without folder and without a font-file extension
// (.shx, .ttf, .ttc, .otf); other scripts are kept as they are.
std::string normalise_font_name(std::string_view name);

// The font for a text style: `family` (a true-type family from the style)
// wins over `font` (the style's font file). Unknown names become the sans
// font; unknown true-type names are still tried as families first.
FontSpec primary_font(std::string_view font, std::string_view family, bool bold, bool italic);

// The font for characters the primary font lacks: always a CJK font; a
// true-type CJK family named as big font is tried first.
FontSpec fallback_font(std::string_view big_font);

}  // namespace velloran::engine::fonts
