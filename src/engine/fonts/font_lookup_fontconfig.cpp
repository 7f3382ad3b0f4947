// The font lookup on systems with fontconfig. fontconfig's default
// configuration is built once, on first use, by fontconfig itself, which
// guards it for use from several threads; every pattern here is local.
#include <fontconfig/fontconfig.h>

#include <memory>
#include <span>
#include <string_view>

#include "engine/fonts/font_lookup.h"

namespace velloran::engine::fonts {
namespace {

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct CharSetDeleter {
  void operator()(FcCharSet* c) const { FcCharSetDestroy(c); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

// Debian's stand-ins first; fontconfig's generic families and language
// rules find another font when they are missing.
constexpr const char* kSansFamilies[] = {"DejaVu Sans", "sans-serif"};
constexpr const char* kCjkFamilies[] = {"Noto Sans CJK SC", "Source Han Sans SC", "sans-serif"};

char32_t test_character(const FontQuery& q) {
  if (q.must_cover) return q.must_cover;
  return q.spec.kind == FontKind::Cjk ? U'中' : U'A';
}

std::optional<FontFile> match(const FontQuery& q) {
  PatternPtr pattern(FcPatternCreate());
  if (!pattern) return std::nullopt;
  if (!q.spec.family.empty()) {
    // fontconfig's own rules follow a named family with its metric
    // equivalents (Arial: Liberation Sans or Nimbus Sans), which keep the
    // text as wide as the drawing's author saw it.
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(q.spec.family.c_str()));
  } else {
    const auto& defaults = q.spec.kind == FontKind::Cjk ? std::span<const char* const>(kCjkFamilies)
                                                        : std::span<const char* const>(kSansFamilies);
    for (const char* f : defaults) FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(f));
  }
  if (q.spec.kind == FontKind::Cjk) FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, q.spec.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT, q.spec.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // Only outline fonts can be embedded.
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  const char32_t need = test_character(q);
  if (q.must_cover) {
    std::unique_ptr<FcCharSet, CharSetDeleter> cs(FcCharSetCreate());
    if (cs && FcCharSetAddChar(cs.get(), need)) FcPatternAddCharSet(pattern.get(), FC_CHARSET, cs.get());
  }
  if (!FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) return std::nullopt;
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  PatternPtr found(FcFontMatch(nullptr, pattern.get(), &result));
  if (!found || result != FcResultMatch) return std::nullopt;

  FcCharSet* charset = nullptr;
  if (FcPatternGetCharSet(found.get(), FC_CHARSET, 0, &charset) != FcResultMatch || !charset ||
      !FcCharSetHasChar(charset, need)) {
    return std::nullopt;
  }
  // Type 1 and bitmap fonts cannot be shaped or subset here.
  FcChar8* format = nullptr;
  if (FcPatternGetString(found.get(), FC_FONTFORMAT, 0, &format) == FcResultMatch && format) {
    const std::string_view f(reinterpret_cast<const char*>(format));
    if (f != "TrueType" && f != "CFF") return std::nullopt;
  }
  FcChar8* file = nullptr;
  if (FcPatternGetString(found.get(), FC_FILE, 0, &file) != FcResultMatch || !file) return std::nullopt;
  int index = 0;
  FcPatternGetInteger(found.get(), FC_INDEX, 0, &index);
  FontFile out{.path = reinterpret_cast<const char*>(file), .index = static_cast<unsigned>(index < 0 ? 0 : index)};
  // Lower 16 bits: the face; the upper ones name variable-font instances,
  // which are not embedded as such.
  out.index &= 0xFFFF;
  return out;
}

}  // namespace

std::optional<FontFile> find_system_font(const FontQuery& query) {
  if (auto f = match(query)) return f;
  // A family that does not exist here: the kind's own default.
  if (!query.spec.family.empty()) {
    FontQuery plain = query;
    plain.spec.family.clear();
    return match(plain);
  }
  return std::nullopt;
}

}  // namespace velloran::engine::fonts
