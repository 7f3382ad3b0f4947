// SHX fonts for text: where their files are found, and a line of text set
// in a style's SHX font and big font as strokes with CAD's metrics.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/fonts/shx_font.h"

namespace velloran::engine::text {
class CodePage;
}

namespace velloran::engine::fonts {

// The folders searched for SHX files, first match wins: the user's own
// folders, the drawing's folder, the support folders of each installed CAD
// program (Windows), and the `fonts` folder beside the program. Empty
// entries and repeats are left out.
std::vector<std::string> shx_search_folders(const std::vector<std::string>& user_folders,
                                            const std::string& drawing_folder);

// The support and fonts folders of the installed CAD programs, read from
// the registry on Windows; empty on other systems.
std::vector<std::string> cad_support_folders();

// Whether a style's font name names a shape font: "x.shx", or a bare name
// without a font-file extension ("txt").
bool is_shx_name(std::string_view font_name);

// The SHX fonts of one conversion: each file read once.
class ShxLibrary {
 public:
  explicit ShxLibrary(std::vector<std::string> folders = {});
  ~ShxLibrary();
  ShxLibrary(const ShxLibrary&) = delete;
  ShxLibrary& operator=(const ShxLibrary&) = delete;

  void set_folders(std::vector<std::string> folders);
  const std::vector<std::string>& folders() const { return folders_; }

  // The font a style names (case ignored, with or without ".shx"); null
  // when the name is no SHX name, no folder has it, or it cannot be read.
  const ShxFont* find(std::string_view font_name);
  // Why a font that was found could not be used ("" when it was fine or
  // not found).
  std::string problem(std::string_view font_name) const;

  // A glyph, run once and kept.
  const ShxGlyph* glyph(const ShxFont& font, std::uint32_t code, bool vertical);
  // The code of a character in a big font (its two-byte code), 0 when the
  // font has none.
  std::uint32_t big_font_code(const ShxFont& font, char32_t c);

 private:
  std::vector<std::string> folders_;
  std::map<std::string, std::unique_ptr<ShxFont>> by_name_;  // null: not found or unusable
  std::map<std::string, std::string> problems_;
  std::map<std::pair<const ShxFont*, std::uint64_t>, ShxGlyph> glyphs_;
  std::map<const ShxFont*, std::map<char32_t, std::uint32_t>> big_codes_;
  std::unique_ptr<text::CodePage> gbk_;
};

// A line set in SHX fonts. Text space: origin at the start of the baseline,
// x along it, y up, in the units of `height` (the capitals' height).
struct ShxPiece {
  std::size_t start = 0, length = 0;  // bytes of the line
  bool strokes = true;  // drawn as strokes; false: no SHX font has it, left to an outline font
  double x = 0, y = 0;  // where the piece starts
  double advance = 0;   // along the baseline (vertical text: down the column)
  // A piece drawn as strokes: its glyph (owned by the library), the font
  // that holds it, and the text units per font unit.
  const ShxGlyph* glyph = nullptr;
  const ShxFont* font = nullptr;
  double scale = 0;
};

struct ShxLine {
  // Every glyph's strokes placed on the line, when asked for.
  std::vector<std::vector<ShxPoint>> strokes;
  std::vector<ShxPiece> pieces;
  double advance = 0;  // the whole line's length (vertical text: its depth)
};

// Advance of bytes [start, start+length) of the line in an outline font, in
// the units of the height.
using OutlineMeasure = std::function<double(std::size_t start, std::size_t length)>;

// Sets `text` (UTF-8): characters from `font`, else from `big_font` (null
// when the style names none) at the text height, else measured by
// `outline`. Vertical text runs down from the origin, one character under
// the other. Each character drawn as strokes is a piece of its own;
// characters left to the outline font are joined into one piece. The
// strokes are placed on the line only when `with_strokes` asks for them;
// the pieces name their glyphs anyway.
ShxLine set_shx_line(ShxLibrary& library, std::string_view text, const ShxFont& font, const ShxFont* big_font,
                     double height, bool vertical, const OutlineMeasure& outline, bool with_strokes = true);

}  // namespace velloran::engine::fonts
