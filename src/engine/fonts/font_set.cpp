#include "engine/fonts/font_set.h"

#include <algorithm>
#include <cstdio>

#include <hb.h>

#include "engine/fonts/font_lookup_cache.h"

namespace velloran::engine::fonts {
namespace {

// A drawing full of characters no font has must not make one system lookup
// per character.
constexpr int kMaxCharLookups = 32;

struct Decoded {
  char32_t cp;
  std::size_t length;
};

Decoded decode_utf8(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return {c, 1};
  int n = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
  if (n < 0 || i + static_cast<std::size_t>(n) >= s.size()) {
    return {0xFFFD, 1};
  }
  char32_t cp = c & (0x3F >> n);
  for (int k = 1; k <= n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return {0xFFFD, 1};
  }
  return {cp, static_cast<std::size_t>(n) + 1};
}

// Characters that belong to the glyph before them (marks, joiners,
// variation selectors): they stay in that glyph's font.
bool attaches_to_previous(char32_t c) {
  if (c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)) return true;
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
      return true;
    default:
      return false;
  }
}

// The characters of a big font: CJK ideographs and their punctuation, kana,
// hangul, full-width forms.
bool is_big_font_character(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

// An SHX stand-in stretched beyond this is no longer the same design.
constexpr double kMinScaleX = 0.5, kMaxScaleX = 2.0;

bool is_space(char32_t c) { return c == U' ' || c == 0xA0 || c == 0x3000; }
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

std::string code_point_name(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

}  // namespace

FontSet::FontSet(FontLookup lookup) : lookup_(std::move(lookup)) {}
FontSet::~FontSet() = default;

void FontSet::note_missing(std::string what) {
  // Enough to tell the user what is wrong; a text of a million characters
  // no font has must not make the list (or its search) grow with it.
  constexpr std::size_t kMaxReported = 16;
  if (missing_.size() >= kMaxReported) return;
  if (std::find(missing_.begin(), missing_.end(), what) == missing_.end()) missing_.push_back(std::move(what));
}

const Font* FontSet::load(const FontQuery& query) {
  const std::string key = lookup_key(query);
  if (auto it = by_query_.find(key); it != by_query_.end()) return it->second;
  const Font* result = nullptr;
  if (lookup_) {
    if (std::optional<FontFile> file = lookup_(query)) {
      auto same = std::find_if(fonts_.begin(), fonts_.end(), [&](const auto& f) { return f->file() == *file; });
      if (same != fonts_.end()) {
        result = same->get();
      } else if (std::unique_ptr<Font> opened = Font::open(*file)) {
        result = opened.get();
        fonts_.push_back(std::move(opened));
      }
    }
  }
  by_query_.emplace(key, result);
  return result;
}

const Font* FontSet::font_for(char32_t c) {
  for (const auto& f : fonts_) {
    if (f->covers(c)) return f.get();
  }
  if (char_lookups_ >= kMaxCharLookups) return nullptr;
  ++char_lookups_;
  const Font* f = load(FontQuery{.spec = {.kind = FontKind::Cjk}, .must_cover = c});
  return f && f->covers(c) ? f : nullptr;
}

ShapedRun FontSet::shape(std::string_view text, const FontSpec& primary, const FontSpec& fallback, double height) {
  ShapedRun run;
  if (text.empty() || !(height > 0)) return run;
  const Font* first = load(FontQuery{.spec = primary});
  // The fallback (often a CJK font of many megabytes) is opened only when
  // a character needs it.
  const Font* second = nullptr;
  bool second_tried = false;
  const auto fallback_loaded = [&] {
    if (!second_tried) {
      second = load(FontQuery{.spec = fallback});
      second_tried = true;
    }
    return second;
  };
  if (!first && !fallback_loaded()) {
    note_missing(primary.family.empty() ? (primary.kind == FontKind::Cjk ? "CJK" : "sans-serif") : primary.family);
    return run;
  }

  // Pieces of the text with the font that sets them and whether their em
  // (rather than their capitals) is the text height.
  struct Piece {
    std::size_t start, length;
    const Font* font;
    bool em;
  };
  std::vector<Piece> pieces;
  const Font* current = nullptr;
  bool current_em = false;
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_utf8(text, i);
    const Font* f = nullptr;
    bool em = primary.shx && is_big_font_character(d.cp);
    if (is_control(d.cp)) {
      f = nullptr;  // dropped without complaint
    } else if (current && (attaches_to_previous(d.cp) || (is_space(d.cp) && current->covers(d.cp)))) {
      f = current;
      em = current_em;
    } else if (first && first->covers(d.cp)) {
      f = first;
    } else if (fallback_loaded() && second->covers(d.cp)) {
      f = second;
    } else if (attaches_to_previous(d.cp)) {
      f = current;
      em = current_em;
    } else {
      f = font_for(d.cp);
      if (!f) note_missing(code_point_name(d.cp));
    }
    if (f) {
      if (!pieces.empty() && pieces.back().font == f && pieces.back().em == em &&
          pieces.back().start + pieces.back().length == i) {
        pieces.back().length += d.length;
      } else {
        pieces.push_back({i, d.length, f, em});
      }
      current = f;
      current_em = em;
    }
    i += d.length;
  }

  // The primary font's glyphs take the width of the SHX font it stands in
  // for, where that is known.
  double shx_scale = 1;
  if (first && primary.shx_advance > 0 && first->reference_advance() > 0) {
    shx_scale = std::clamp(primary.shx_advance / first->reference_advance(), kMinScaleX, kMaxScaleX);
  }

  double x = 0;
  for (const Piece& p : pieces) {
    RunSegment seg{.font = p.font,
                   .size = p.em ? height : height / p.font->cap_ratio(),
                   .scale_x = !p.em && p.font == first ? shx_scale : 1,
                   .x = x,
                   .y = p.em ? -p.font->em_box_bottom() * height : 0,
                   .start = p.start,
                   .length = p.length};
    seg.glyphs = p.font->shape(text, p.start, p.length);
    double units = 0;
    for (const ShapedGlyph& g : seg.glyphs) units += g.x_advance;
    x += units * seg.size * seg.scale_x / p.font->units_per_em();
    run.segments.push_back(std::move(seg));
  }
  run.advance = x;
  return run;
}

}  // namespace velloran::engine::fonts
