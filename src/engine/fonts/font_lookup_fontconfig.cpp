// The font lookup on systems with fontconfig. fontconfig's default
// configuration is built once, on first use, by fontconfig itself, which
// guards it for use from several threads; every pattern here is local.
// Its answers are kept between processes (font_lookup_cache.h), so that a
// process whose fonts and configuration are as they were does not load
// fontconfig's configuration at all.
#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>

#include "engine/fonts/font_lookup.h"
#include "engine/fonts/font_lookup_cache.h"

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

std::optional<FontFile> ask_fontconfig(const FontQuery& query) {
  if (auto f = match(query)) return f;
  // A family that does not exist here: the kind's own default.
  if (!query.spec.family.empty()) {
    FontQuery plain = query;
    plain.spec.family.clear();
    return match(plain);
  }
  return std::nullopt;
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Where the answers are kept: the user's cache folder, as fontconfig keeps
// its own; nowhere when there is no home.
std::filesystem::path cache_file() {
  std::filesystem::path base;
  if (const std::string xdg = env("XDG_CACHE_HOME"); !xdg.empty() && xdg.front() == '/') {
    base = xdg;
  } else if (const std::string home = env("HOME"); !home.empty()) {
    base = std::filesystem::path(home) / ".cache";
  } else {
    return {};
  }
  return base / "velloran" / "font-lookup";
}

// What steers fontconfig besides its files: where it finds its
// configuration, the user's folders, and the language of the locale, which
// its default substitutions add to every pattern.
std::string lookup_context() {
  std::string c;
  for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "FC_LANG", "HOME",
                           "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "LC_ALL", "LC_CTYPE", "LANG",
                           "LANGUAGE"}) {
    c += name;
    c += '=';
    c += env(name);
    c += ';';
  }
  return c;
}

void add_all(std::vector<std::string>& out, FcStrList* list) {
  if (!list) return;
  while (FcChar8* s = FcStrListNext(list)) out.emplace_back(reinterpret_cast<const char*>(s));
  FcStrListDone(list);
}

// The paths fontconfig's answers depend on: the configuration files and
// folders it read (and the user's, where none exist yet), the font folders
// it scanned with their subfolders, and its cache folders.
std::vector<std::string> fontconfig_paths() {
  std::vector<std::string> out;
  add_all(out, FcConfigGetConfigFiles(nullptr));
  add_all(out, FcConfigGetConfigDirs(nullptr));
  add_all(out, FcConfigGetFontDirs(nullptr));
  add_all(out, FcConfigGetCacheDirs(nullptr));
  const std::string home = env("HOME");
  const std::string config = env("XDG_CONFIG_HOME");
  if (!config.empty()) {
    out.push_back(config + "/fontconfig");
  } else if (!home.empty()) {
    out.push_back(home + "/.config/fontconfig");
  }
  if (!home.empty()) out.push_back(home + "/.fonts.conf");
  return out;
}

}  // namespace

std::optional<FontFile> find_system_font(const FontQuery& query) {
  static const std::filesystem::path file = cache_file();
  if (file.empty()) return ask_fontconfig(query);
  static FontLookupCache cache(file, lookup_context());
  const std::string key = lookup_key(query);
  if (auto known = cache.find(key)) return *known;
  std::optional<FontFile> found = ask_fontconfig(query);
  cache.store(key, found, fontconfig_paths);
  return found;
}

}  // namespace velloran::engine::fonts
