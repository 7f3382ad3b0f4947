#include "app/line_break.h"

#include <vector>

namespace velloran {

namespace {

// One code point and its bytes.
struct Glyph {
  char32_t cp;
  std::string_view bytes;
};

std::vector<Glyph> decode(std::string_view text) {
  std::vector<Glyph> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t len = 1;
    char32_t cp = b;
    if (b >= 0xF0) {
      len = 4;
      cp = b & 0x07;
    } else if (b >= 0xE0) {
      len = 3;
      cp = b & 0x0F;
    } else if (b >= 0xC0) {
      len = 2;
      cp = b & 0x1F;
    }
    if (i + len > text.size()) len = text.size() - i;
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back({cp, text.substr(i, len)});
    i += len;
  }
  return out;
}

// Characters between which a Chinese line may end.
bool is_cjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) ||   // radicals, CJK punctuation, kana, ideographs
         (c >= 0xAC00 && c <= 0xD7AF) ||   // Hangul
         (c >= 0xF900 && c <= 0xFAFF) ||   // compatibility ideographs
         (c >= 0xFE30 && c <= 0xFE4F) ||   // vertical forms
         (c >= 0xFF00 && c <= 0xFFEF) ||   // full-width forms
         (c >= 0x20000 && c <= 0x3FFFF) || // supplementary ideographs
         c == 0x201C || c == 0x201D || c == 0x2018 || c == 0x2019 || c == 0x2026 || c == 0x2014;
}

// No line starts with these.
bool is_closing(char32_t c) {
  switch (c) {
    case U'，': case U'。': case U'、': case U'；': case U'：': case U'？': case U'！': case U'）':
    case U'」': case U'』': case U'】': case U'》': case U'〉': case U'”': case U'’': case U'…':
    case U'—': case U'．': case U'］': case U'｝': case U'％':
    case U',': case U'.': case U';': case U':': case U'?': case U'!': case U')': case U']': case U'}':
    case U'%':
      return true;
    default:
      return false;
  }
}

// No line ends with these.
bool is_opening(char32_t c) {
  switch (c) {
    case U'（': case U'「': case U'『': case U'【': case U'《': case U'〈': case U'“': case U'‘':
    case U'［': case U'｛': case U'(': case U'[': case U'{':
      return true;
    default:
      return false;
  }
}

bool is_closing_bracket(char32_t c) {
  switch (c) {
    case U'）': case U'」': case U'』': case U'】': case U'》': case U'〉': case U'］': case U'｝':
    case U')': case U']': case U'}':
      return true;
    default:
      return false;
  }
}

bool is_space(char32_t c) { return c == U' ' || c == U'\t' || c == 0x3000; }

// May a line end between a and b?
bool may_break_between(char32_t a, char32_t b) {
  if (is_space(a) || is_space(b)) return false;
  if (is_opening(a) || is_closing(b)) return false;
  // A bracket that opens or closes right at a word belongs to it:
  // "DXF（实验）" is one value.
  if (is_opening(b) && !is_cjk(a)) return false;
  if (is_closing_bracket(a) && !is_cjk(b)) return false;
  return is_cjk(a) || is_cjk(b);
}

// Splits a piece wider than the line: at spaces first (the space is
// dropped), then between any two characters.
void split_overwide(std::string_view piece, int width, const TextMeasure& measure, std::vector<std::string>& lines) {
  std::string line;
  const std::vector<Glyph> glyphs = decode(piece);
  for (std::size_t i = 0; i < glyphs.size();) {
    // The next word with the spaces before it.
    std::size_t j = i;
    while (j < glyphs.size() && is_space(glyphs[j].cp)) ++j;
    while (j < glyphs.size() && !is_space(glyphs[j].cp)) ++j;
    std::string word;
    for (std::size_t k = i; k < j; ++k) word += glyphs[k].bytes;
    if (measure(line + word) <= width || line.empty()) {
      if (line.empty()) {
        // Leading spaces of a line are dropped.
        std::size_t start = 0;
        while (start < word.size() && word[start] == ' ') ++start;
        word.erase(0, start);
      }
      if (measure(line + word) <= width) {
        line += word;
        i = j;
        continue;
      }
      // One word wider than the line: character by character.
      for (const Glyph& g : decode(word)) {
        if (!line.empty() && measure(line + std::string(g.bytes)) > width) {
          lines.push_back(line);
          line.clear();
        }
        line += g.bytes;
      }
      i = j;
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) lines.push_back(line);
}

std::string break_paragraph(std::string_view paragraph, int width, const TextMeasure& measure) {
  // Pieces between the places where a line may end.
  const std::vector<Glyph> glyphs = decode(paragraph);
  std::vector<std::string> pieces;
  std::string piece;
  // A label quoted in the text (“开始转换”, “DXF（实验）”) is a value and is
  // never split.
  int quote_depth = 0;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    if (i > 0 && quote_depth == 0 && may_break_between(glyphs[i - 1].cp, glyphs[i].cp)) {
      pieces.push_back(piece);
      piece.clear();
    }
    piece += glyphs[i].bytes;
    if (glyphs[i].cp == U'“') ++quote_depth;
    if (glyphs[i].cp == U'”' && quote_depth > 0) --quote_depth;
  }
  if (!piece.empty()) pieces.push_back(piece);

  std::vector<std::string> lines;
  std::string line;
  for (const std::string& p : pieces) {
    if (measure(line + p) <= width) {
      line += p;
      continue;
    }
    if (!line.empty()) {
      lines.push_back(line);
      line.clear();
    }
    if (measure(p) <= width) {
      line = p;
      continue;
    }
    std::vector<std::string> split;
    split_overwide(p, width, measure, split);
    // The last part of an overwide piece may take what follows.
    for (std::size_t k = 0; k + 1 < split.size(); ++k) lines.push_back(split[k]);
    if (!split.empty()) line = split.back();
  }
  if (!line.empty() || lines.empty()) lines.push_back(line);
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) out += '\n';
    out += lines[k];
  }
  return out;
}

}  // namespace

std::string break_lines(std::string_view text, int width, const TextMeasure& measure) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    out += break_paragraph(text.substr(start, end == std::string_view::npos ? end : end - start), width, measure);
    if (end == std::string_view::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

}  // namespace velloran
