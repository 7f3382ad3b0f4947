// SHX metrics as CAD draws them: a font's capitals are `above` font units
// tall and are scaled to the text height; a big font's characters fill the
// text height with their whole cell. The advance of a character is where
// its program leaves the pen. %%d, %%p and %%c arrive as U+00B0, U+00B1 and
// U+2300: shape fonts keep them at 127, 128 and 129, unifonts under their
// Unicode numbers (the diameter also as U+2205 or Ø).
#include "engine/fonts/shx_text.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/fonts/font_table.h"
#include "engine/geom/geom.h"
#include "engine/io/files.h"
#include "engine/model/utf8.h"
#include "engine/text/code_page.h"

namespace velloran::engine::fonts {

// An empty result adds no fonts folder beside the program.
std::string program_folder();  // shx_folders_*.cpp

namespace {

using geom::lower_ascii;


// The shape numbers a character may have in a shape font or unifont, in
// the order tried.
std::vector<std::uint32_t> candidates(const ShxFont& font, char32_t c) {
  // A unifont tries the Unicode number first and a shape font its own slot first. For U+00B1, a
  // shape font tries 128 and then 0xB1.
  const bool uni = font.kind() == ShxKind::Unifont;
  switch (c) {
    case 0xB0: return uni ? std::vector<std::uint32_t>{0xB0, 127} : std::vector<std::uint32_t>{127, 0xB0};
    case 0xB1: return uni ? std::vector<std::uint32_t>{0xB1, 128} : std::vector<std::uint32_t>{128, 0xB1};
    case 0x2300:
    case 0x2205:
      return uni ? std::vector<std::uint32_t>{0x2300, 0x2205, 0xD8, 129} : std::vector<std::uint32_t>{129, 0x2205, 0x2300};
    // A no-break space is drawn with the font's ordinary space, shape 32.
    case 0xA0: return {32};
    default: return {static_cast<std::uint32_t>(c)};
  }
}

}  // namespace

bool is_shx_name(std::string_view font_name) {
  // Lowercased and stripped of trailing blanks and tabs, "TXT " matches as "txt". "arial.ttf"
  // fails because its base name has a dot, while "fonts\txt" passes because only the part after
  // the last slash is checked.
  std::string n = lower_ascii(font_name);
  while (!n.empty() && (n.back() == ' ' || n.back() == '\t')) n.pop_back();
  if (n.empty()) return false;
  if (n.ends_with(".shx")) return true;
  const auto slash = n.find_last_of("/\\");
  const std::string base = slash == std::string::npos ? n : n.substr(slash + 1);
  return base.find('.') == std::string::npos;
}

std::vector<std::string> shx_search_folders(const std::vector<std::string>& user_folders,
                                            const std::string& drawing_folder) {
  std::vector<std::string> out;
  auto add = [&](const std::string& f) {
    // Repeats are found by exact string comparison, and the first position is kept.
    if (f.empty() || std::find(out.begin(), out.end(), f) != out.end()) return;
    out.push_back(f);
  };
  for (const auto& f : user_folders) add(f);
  add(drawing_folder);
  for (const auto& f : cad_support_folders()) add(f);
  const std::string self = program_folder();
  if (!self.empty()) add(io::utf8_of(io::path_of(self) / "fonts"));
  return out;
}

ShxLibrary::ShxLibrary(std::vector<std::string> folders) : folders_(std::move(folders)) {}
ShxLibrary::~ShxLibrary() = default;

// The cached fonts and glyphs are destroyed, so pointers handed out by earlier find and glyph
// calls must not be used after this.
void ShxLibrary::set_folders(std::vector<std::string> folders) {
  folders_ = std::move(folders);
  by_name_.clear();
  problems_.clear();
  glyphs_.clear();
  big_codes_.clear();
}

const ShxFont* ShxLibrary::find(std::string_view font_name) {
  if (!is_shx_name(font_name)) return nullptr;
  const std::string key = normalise_font_name(font_name);
  if (key.empty()) return nullptr;
  // Misses are cached as null too, so a font that was not found is never searched for again until
  // the folders change.
  if (auto it = by_name_.find(key); it != by_name_.end()) return it->second.get();
  std::unique_ptr<ShxFont> font;
  const std::string wanted = key + ".shx";
  for (const auto& folder : folders_) {
    std::error_code ec;
    std::filesystem::directory_iterator it(io::path_of(folder), ec), end;
    // An error opening or walking a folder just ends that folder's scan.
    for (; !ec && it != end; it.increment(ec)) {
      const std::string name = io::utf8_of(it->path().filename());
      if (lower_ascii(name) != wanted) continue;
      std::error_code fe;
      // A matching name that is not a regular file is passed over, and the scan of that folder
      // goes on.
      if (!it->is_regular_file(fe)) continue;
      std::string error;
      font = ShxFont::load(io::utf8_of(it->path()), &error);
      if (!font) problems_[key] = io::utf8_of(it->path()) + ": " + error;
      break;
    }
    // A file that failed to load also ends the search, so a same-named font in a later folder is
    // not tried.
    if (font || problems_.count(key)) break;
  }
  return by_name_.emplace(key, std::move(font)).first->second.get();
}

std::string ShxLibrary::problem(std::string_view font_name) const {
  auto it = problems_.find(normalise_font_name(font_name));
  return it == problems_.end() ? std::string() : it->second;
}

const ShxGlyph* ShxLibrary::glyph(const ShxFont& font, std::uint32_t code, bool vertical) {
  // The code is shifted left to make room for the vertical flag. For example, code 65 drawn
  // vertically gives key 131.
  const std::uint64_t key = (std::uint64_t(code) << 1) | (vertical ? 1 : 0);
  auto it = glyphs_.find({&font, key});
  if (it != glyphs_.end()) return &it->second;
  std::optional<ShxGlyph> g = font.glyph(code, vertical);
  // Codes the font lacks are not cached, so each later request asks the font again.
  if (!g) return nullptr;
  return &glyphs_.emplace(std::pair{&font, key}, std::move(*g)).first->second;
}

std::uint32_t ShxLibrary::big_font_code(const ShxFont& font, char32_t c) {
  auto it = big_codes_.find(&font);
  if (it == big_codes_.end()) {
    // The font's two-byte codes read as GBK, the code page of Chinese big
    // fonts.
    std::map<char32_t, std::uint32_t> map;
    // The code page is opened once per library, when first needed. If it cannot be opened, an
    // empty map is still cached, and lookups fall through to the single-byte case.
    if (!gbk_) gbk_ = text::CodePage::open("GBK");
    if (gbk_) {
      for (std::uint32_t code : font.codes()) {
        // Codes below 0x100 are single-byte. Code 0xB0A1, for example, is decoded as the byte pair
        // B0 A1.
        if (code < 0x100) continue;
        const char raw[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
        std::u16string u;
        // Conversions that fail, need a surrogate pair or give the replacement character are
        // skipped. Since codes come in ascending order, the lowest code wins for a repeated
        // character.
        if (!gbk_->to_utf16(std::string_view(raw, 2), u) || u.size() != 1 || u[0] == 0xFFFD) continue;
        map.emplace(char32_t(u[0]), code);
      }
    }
    it = big_codes_.emplace(&font, std::move(map)).first;
  }
  auto found = it->second.find(c);
  if (found != it->second.end()) return found->second;
  // Single-byte characters of a big font keep their own number.
  if (c < 0x80 && font.has(c)) return c;
  // Zero never names a glyph, because shape 0 is kept as the font record and not stored.
  return 0;
}

ShxLine set_shx_line(ShxLibrary& library, std::string_view text, const ShxFont& font, const ShxFont* big_font,
                     double height, bool vertical, const OutlineMeasure& outline, bool with_strokes) {
  ShxLine line;
  // With above 9 and height 2.5, one font unit becomes about 0.278 text units. parse raises a
  // non-positive above to 1, so this never divides by zero.
  const double main_scale = height / font.above();
  double x = 0, y = 0;
  auto piece = [&](std::size_t start, std::size_t length, bool strokes, double px, double py, double adv,
                   const ShxGlyph* glyph = nullptr, const ShxFont* from = nullptr, double glyph_scale = 0) {
    // Only horizontal outline pieces that touch byte for byte are merged. A skipped control
    // character between them breaks the run.
    if (!vertical && !strokes && !line.pieces.empty() && !line.pieces.back().strokes &&
        line.pieces.back().start + line.pieces.back().length == start) {
      line.pieces.back().length += length;
      line.pieces.back().advance += adv;
      return;
    }
    line.pieces.push_back({start, length, strokes, px, py, adv, glyph, from, glyph_scale});
  };
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = engine::decode_utf8(text, i);
    // decode_utf8 has already moved i, so control characters give no piece and no advance.
    if (c < 0x20) continue;
    const ShxGlyph* g = nullptr;
    double scale = main_scale;
    const ShxFont* from = &font;
    // Vertical-only commands run only when the font's modes allow them.
    const bool vert = vertical && font.vertical_capable();
    for (std::uint32_t code : candidates(font, c)) {
      if ((g = library.glyph(font, code, vert))) break;
    }
    // The big font is tried only after every candidate in the main font fails. Its own scale makes
    // its cell fill the text height.
    if (!g && big_font) {
      if (const std::uint32_t code = library.big_font_code(*big_font, c)) {
        g = library.glyph(*big_font, code, vertical && big_font->vertical_capable());
        scale = height / big_font->above();
        from = big_font;
      }
    }
    if (!g) {
      double w = outline ? outline(start, i - start) : 0;
      // This also turns a NaN width into 0, since NaN fails the comparison.
      if (!(w >= 0)) w = 0;
      piece(start, i - start, false, x, y, vertical ? height : w);
      if (vertical) {
        // Each outline cell steps down four thirds of the height, so height 3 moves y down by 4.
        y -= height * 4 / 3;
      } else {
        x += w;
      }
      continue;
    }
    if (with_strokes) {
      for (const auto& s : g->strokes) {
        std::vector<ShxPoint> out;
        out.reserve(s.size());
        for (const ShxPoint& p : s) out.push_back({x + p.x * scale, y + p.y * scale});
        line.strokes.push_back(std::move(out));
      }
    }
    if (vertical) {
      // A font without vertical commands stacks its cells downwards.
      const double drop = vert ? -g->end.y * scale : height * 4 / 3;
      piece(start, i - start, true, x, y, drop, g, from, scale);
      if (vert) {
        x += g->end.x * scale;
        y += g->end.y * scale;
      } else {
        // Here the glyph's own advance is ignored and x stays put.
        y -= drop;
      }
    } else {
      piece(start, i - start, true, x, y, g->end.x * scale, g, from, scale);
      x += g->end.x * scale;
      y += g->end.y * scale;
    }
  }
  // y only falls in vertical text, so its negation is the column's depth.
  line.advance = vertical ? -y : x;
  return line;
}

}  // namespace velloran::engine::fonts
