#include "engine/fonts/font_table.h"

#include <algorithm>
#include <array>

namespace velloran::engine::fonts {
namespace {

using enum FontKind;

// SHX files carry single-stroke shapes that no PDF reader can draw; their
// Latin fonts become the sans font and their big fonts (Chinese, Japanese,
// Korean) the CJK font. True-type names keep their family so that a system
// that has the font uses it.
//
// Mean advances (capitals and figures, in text heights) where they are
// known:
// - txt, monotxt: 1.0. Their shapes sit in a cell 6 units wide (4 of glyph,
//   2 of spacing) on capitals 6 units tall. Checked against AutoCAD's own
//   layout: aligned and fitted TEXT of 57 characters in txt, saved by
//   AutoCAD, spans 0.965 to 0.968 text heights per character (the last
//   character's spacing not counted, a few narrow letters); centred and
//   right-aligned words span 1.01 to 1.16 times their DejaVu Sans width,
//   whose capitals and figures average 0.91 text heights.
// - simplex, romans: 0.943; romand: 0.952. The public-domain Hershey
//   glyphs they are made of (roman simplex, glyphs 501-526 and 700-709;
//   roman duplex, 2501-2526 and 2700-2709): capitals 21 units tall; with
//   their side bearings A-Z take 513 (simplex) and 520 (duplex) units in
//   all, each figure 20.
// Others (complex, isocp, gbenor, gbeitc, ...) keep the stand-in's own
// widths until they are measured.
constexpr double kTxtAdvance = 1.0;
constexpr double kSimplexAdvance = (513.0 + 10 * 20.0) / 36 / 21;
constexpr double kDuplexAdvance = (520.0 + 10 * 20.0) / 36 / 21;

constexpr std::array kTable = std::to_array<CadFontMapping>({
    // Latin SHX fonts.
    {"txt", "", Sans, kTxtAdvance},
    {"monotxt", "", Sans, kTxtAdvance},
    {"simplex", "", Sans, kSimplexAdvance},
    {"romans", "", Sans, kSimplexAdvance},
    {"romand", "", Sans, kDuplexAdvance},
    {"romanc", "", Sans},
    {"romant", "", Sans},
    {"complex", "", Sans},
    {"italic", "", Sans},
    {"italicc", "", Sans},
    {"italict", "", Sans},
    {"scripts", "", Sans},
    {"scriptc", "", Sans},
    {"gothice", "", Sans},
    {"gothicg", "", Sans},
    {"gothici", "", Sans},
    {"greeks", "", Sans},
    {"greekc", "", Sans},
    {"cyrillic", "", Sans},
    {"cyriltlc", "", Sans},
    {"isocp", "", Sans},
    {"isocp2", "", Sans},
    {"isocp3", "", Sans},
    {"isoct", "", Sans},
    {"isoct2", "", Sans},
    {"isoct3", "", Sans},
    {"isocpeur", "", Sans},
    {"isocteur", "", Sans},
    {"gbenor", "", Sans},
    {"gbeitc", "", Sans},
    {"tssdeng", "", Sans},
    {"aehalf", "", Sans},
    {"amgdt", "", Sans},
    {"gdt", "", Sans},
    {"syastro", "", Sans},
    {"symap", "", Sans},
    {"symath", "", Sans},
    {"symeteo", "", Sans},
    {"symusic", "", Sans},
    // SHX big fonts: Chinese, and the Japanese and Korean ones (the CJK
    // font covers kana and hangul too).
    {"gbcbig", "", Cjk},
    {"hztxt", "", Cjk},
    {"hztxtb", "", Cjk},
    {"hztxto", "", Cjk},
    {"hzfs", "", Cjk},
    {"hzdx", "", Cjk},
    {"hzfso", "", Cjk},
    {"chineset", "", Cjk},
    {"chineses", "", Cjk},
    {"china", "", Cjk},
    {"bigfont", "", Cjk},
    {"tssdchn", "", Cjk},
    {"fs64f", "", Cjk},
    {"khztxt", "", Cjk},
    {"extfont", "", Cjk},
    {"extfont2", "", Cjk},
    {"whgdtxt", "", Cjk},
    {"whgtxt", "", Cjk},
    {"whtgtxt", "", Cjk},
    {"whtmtxt", "", Cjk},
    // True-type Chinese fonts, by file and by family (Chinese and English).
    {"simsun", "SimSun", Cjk},
    {"宋体", "SimSun", Cjk},
    {"nsimsun", "NSimSun", Cjk},
    {"新宋体", "NSimSun", Cjk},
    {"simhei", "SimHei", Cjk},
    {"黑体", "SimHei", Cjk},
    {"msyh", "Microsoft YaHei", Cjk},
    {"microsoft yahei", "Microsoft YaHei", Cjk},
    {"微软雅黑", "Microsoft YaHei", Cjk},
    {"simkai", "KaiTi", Cjk},
    {"kaiti", "KaiTi", Cjk},
    {"楷体", "KaiTi", Cjk},
    {"simfang", "FangSong", Cjk},
    {"fangsong", "FangSong", Cjk},
    {"仿宋", "FangSong", Cjk},
    {"fangsong_gb2312", "FangSong", Cjk},
    {"仿宋_gb2312", "FangSong", Cjk},
    {"kaiti_gb2312", "KaiTi", Cjk},
    {"楷体_gb2312", "KaiTi", Cjk},
    {"msyhbd", "Microsoft YaHei", Cjk},
    {"dengxian", "DengXian", Cjk},
    {"等线", "DengXian", Cjk},
    {"msjh", "Microsoft JhengHei", Cjk},
    {"microsoft jhenghei", "Microsoft JhengHei", Cjk},
    {"微软正黑体", "Microsoft JhengHei", Cjk},
    {"simyou", "YouYuan", Cjk},
    {"youyuan", "YouYuan", Cjk},
    {"幼圆", "YouYuan", Cjk},
    {"simli", "LiSu", Cjk},
    {"lisu", "LiSu", Cjk},
    {"隶书", "LiSu", Cjk},
    // True-type Latin fonts.
    {"arial", "Arial", Sans},
    {"arialbd", "Arial", Sans},
    {"segoeui", "Segoe UI", Sans},
    {"segoe ui", "Segoe UI", Sans},
    {"times", "Times New Roman", Sans},
    {"times new roman", "Times New Roman", Sans},
    {"calibri", "Calibri", Sans},
    {"tahoma", "Tahoma", Sans},
    {"verdana", "Verdana", Sans},
    {"cour", "Courier New", Sans},
    {"courier new", "Courier New", Sans},
});

// File names as Windows (and fonts copied beside them) has them. Order
// matters: the first present default of a kind is its stand-in.
constexpr std::array kFamilyFiles = std::to_array<FamilyFiles>({
    // The sans stand-in: Arial, then Segoe UI; DejaVu Sans when installed.
    {"Arial", Sans, true, false, "arial.ttf", "arialbd.ttf", "ariali.ttf", "arialbi.ttf"},
    {"Segoe UI", Sans, true, false, "segoeui.ttf", "segoeuib.ttf", "segoeuii.ttf", "segoeuiz.ttf"},
    {"DejaVu Sans", Sans, true, false, "DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
     "DejaVuSans-BoldOblique.ttf"},
    // The CJK stand-in: the system's SimSun, SimHei, Microsoft YaHei, then
    // Noto Sans CJK (or Source Han Sans) when installed.
    {"SimSun", Cjk, true, true, "simsun.ttc|simsun.ttf"},
    {"SimHei", Cjk, true, true, "simhei.ttf"},
    {"Microsoft YaHei", Cjk, true, true, "msyh.ttc|msyh.ttf", "msyhbd.ttc|msyhbd.ttf"},
    {"Noto Sans CJK SC", Cjk, true, true, "NotoSansCJK-Regular.ttc", "NotoSansCJK-Bold.ttc", {}, {}, 2},
    {"Noto Sans CJK SC", Cjk, true, true, "NotoSansCJKsc-Regular.otf|NotoSansSC-Regular.otf",
     "NotoSansCJKsc-Bold.otf|NotoSansSC-Bold.otf"},
    {"Source Han Sans SC", Cjk, true, true, "SourceHanSansSC-Regular.otf", "SourceHanSansSC-Bold.otf"},
    // Other families the table names.
    {"NSimSun", Cjk, false, false, "simsun.ttc", {}, {}, {}, 1},
    {"KaiTi", Cjk, false, false, "simkai.ttf"},
    {"FangSong", Cjk, false, false, "simfang.ttf"},
    {"DengXian", Cjk, false, false, "Deng.ttf", "Dengb.ttf"},
    {"Microsoft JhengHei", Cjk, false, true, "msjh.ttc|msjh.ttf", "msjhbd.ttc|msjhbd.ttf"},
    {"YouYuan", Cjk, false, false, "simyou.ttf"},
    {"LiSu", Cjk, false, false, "simli.ttf"},
    {"Times New Roman", Sans, false, false, "times.ttf", "timesbd.ttf", "timesi.ttf", "timesbi.ttf"},
    {"Calibri", Sans, false, false, "calibri.ttf", "calibrib.ttf", "calibrii.ttf", "calibriz.ttf"},
    {"Tahoma", Sans, false, false, "tahoma.ttf", "tahomabd.ttf"},
    {"Verdana", Sans, false, false, "verdana.ttf", "verdanab.ttf", "verdanai.ttf", "verdanaz.ttf"},
    {"Courier New", Sans, false, false, "cour.ttf", "courbd.ttf", "couri.ttf", "courbi.ttf"},
    // For characters no stand-in has: symbols, the supplementary CJK
    // planes, Japanese, Korean, Thai, Indic scripts.
    {"Segoe UI Symbol", Sans, false, true, "seguisym.ttf"},
    {"SimSun-ExtB", Cjk, false, true, "simsunb.ttf"},
    {"Yu Gothic", Cjk, false, true, "YuGothR.ttc|msgothic.ttc"},
    {"Malgun Gothic", Cjk, false, true, "malgun.ttf|gulim.ttc"},
    {"Leelawadee UI", Sans, false, true, "LeelawUI.ttf|leelawad.ttf|tahoma.ttf"},
    {"Nirmala UI", Sans, false, true, "Nirmala.ttf"},
    {"Segoe UI Historic", Sans, false, true, "seguihis.ttf"},
    {"Cambria Math", Sans, false, true, "cambria.ttc"},
    {"Arial Unicode MS", Sans, false, true, "ARIALUNI.TTF"},
});

// PostScript and family names as PDF writers give them, with the family
// and the font file a CAD program on Windows finds for them. Names are
// compared by `pdf_font_key`: case, spaces, '-' and '_' do not count, nor
// do PostScript ("PSMT", "MT", "PS") and style endings ("Bold", "Italic",
// "Regular", "Light", "Std", ...). Faces Windows does not have map to the
// Windows face of the same design: Helvetica and its clones to Arial, the
// Times and Courier clones to Times New Roman and Courier New, the Adobe,
// Noto, Source Han and WenQuanYi CJK faces to SimSun (Song and Ming, a serif
// face), SimHei (Hei) or Microsoft YaHei (the modern sans faces). The
// Chinese "_GB2312" names are the families of Windows XP's KaiTi and
// FangSong fonts; since Vista the same files (simkai.ttf, simfang.ttf)
// carry the families KaiTi and FangSong, and no current system has a
// family named "_GB2312", so they map as the CAD table maps them.
// AutoCAD's true-type versions of its SHX fonts (ISOCPEUR, RomanS, Txt, ...)
// keep their own files, which every AutoCAD installs.
constexpr std::array kPdfTable = std::to_array<PdfFontMapping>({
    // Chinese.
    {"宋体", "SimSun", "simsun.ttc"},
    {"SimSun", "SimSun", "simsun.ttc"},
    {"新宋体", "NSimSun", "simsun.ttc"},
    {"NSimSun", "NSimSun", "simsun.ttc"},
    {"黑体", "SimHei", "simhei.ttf"},
    {"SimHei", "SimHei", "simhei.ttf"},
    {"仿宋", "FangSong", "simfang.ttf"},
    {"FangSong", "FangSong", "simfang.ttf"},
    {"仿宋_GB2312", "FangSong", "simfang.ttf"},
    {"FangSong_GB2312", "FangSong", "simfang.ttf"},
    {"楷体", "KaiTi", "simkai.ttf"},
    {"KaiTi", "KaiTi", "simkai.ttf"},
    {"楷体_GB2312", "KaiTi", "simkai.ttf"},
    {"KaiTi_GB2312", "KaiTi", "simkai.ttf"},
    {"微软雅黑", "Microsoft YaHei", "msyh.ttc"},
    {"Microsoft YaHei", "Microsoft YaHei", "msyh.ttc"},
    {"Microsoft YaHei UI", "Microsoft YaHei", "msyh.ttc"},
    {"等线", "DengXian", "Deng.ttf"},
    {"DengXian", "DengXian", "Deng.ttf"},
    {"微软正黑体", "Microsoft JhengHei", "msjh.ttc"},
    {"Microsoft JhengHei", "Microsoft JhengHei", "msjh.ttc"},
    {"幼圆", "YouYuan", "simyou.ttf"},
    {"YouYuan", "YouYuan", "simyou.ttf"},
    {"隶书", "LiSu", "simli.ttf"},
    {"LiSu", "LiSu", "simli.ttf"},
    {"华文宋体", "SimSun", "simsun.ttc"},
    {"STSong", "SimSun", "simsun.ttc"},
    {"AdobeSongStd", "SimSun", "simsun.ttc"},
    {"华文黑体", "SimHei", "simhei.ttf"},
    {"STHeiti", "SimHei", "simhei.ttf"},
    {"AdobeHeitiStd", "SimHei", "simhei.ttf"},
    {"华文楷体", "KaiTi", "simkai.ttf"},
    {"STKaiti", "KaiTi", "simkai.ttf"},
    {"AdobeKaitiStd", "KaiTi", "simkai.ttf"},
    {"华文仿宋", "FangSong", "simfang.ttf"},
    {"STFangsong", "FangSong", "simfang.ttf"},
    {"AdobeFangsongStd", "FangSong", "simfang.ttf"},
    {"Noto Sans CJK SC", "Microsoft YaHei", "msyh.ttc"},
    {"Noto Sans CJK", "Microsoft YaHei", "msyh.ttc"},
    {"Noto Sans SC", "Microsoft YaHei", "msyh.ttc"},
    {"Source Han Sans SC", "Microsoft YaHei", "msyh.ttc"},
    {"Source Han Sans CN", "Microsoft YaHei", "msyh.ttc"},
    {"WenQuanYi Zen Hei", "Microsoft YaHei", "msyh.ttc"},
    {"WenQuanYi Micro Hei", "Microsoft YaHei", "msyh.ttc"},
    {"Droid Sans Fallback", "Microsoft YaHei", "msyh.ttc"},
    {"Noto Serif CJK SC", "SimSun", "simsun.ttc"},
    {"Noto Serif CJK", "SimSun", "simsun.ttc"},
    {"Noto Serif SC", "SimSun", "simsun.ttc"},
    {"Source Han Serif SC", "SimSun", "simsun.ttc"},
    {"Source Han Serif CN", "SimSun", "simsun.ttc"},
    {"AR PL UMing CN", "SimSun", "simsun.ttc"},
    {"AR PL UKai CN", "KaiTi", "simkai.ttf"},
    // Latin.
    {"Arial", "Arial", "arial.ttf"},
    {"Helvetica", "Arial", "arial.ttf"},
    {"Helvetica Neue", "Arial", "arial.ttf"},
    {"Arial Narrow", "Arial", "arial.ttf"},
    {"Liberation Sans", "Arial", "arial.ttf"},
    {"Nimbus Sans", "Arial", "arial.ttf"},
    {"Nimbus Sans L", "Arial", "arial.ttf"},
    {"NimbusSanL", "Arial", "arial.ttf"},
    {"Arimo", "Arial", "arial.ttf"},
    {"Times New Roman", "Times New Roman", "times.ttf"},
    {"Times", "Times New Roman", "times.ttf"},
    {"Times-Roman", "Times New Roman", "times.ttf"},
    {"Liberation Serif", "Times New Roman", "times.ttf"},
    {"Nimbus Roman", "Times New Roman", "times.ttf"},
    {"NimbusRomNo9L", "Times New Roman", "times.ttf"},
    {"Tinos", "Times New Roman", "times.ttf"},
    {"Courier New", "Courier New", "cour.ttf"},
    {"Courier", "Courier New", "cour.ttf"},
    {"Liberation Mono", "Courier New", "cour.ttf"},
    {"Nimbus Mono", "Courier New", "cour.ttf"},
    {"NimbusMonL", "Courier New", "cour.ttf"},
    {"Cousine", "Courier New", "cour.ttf"},
    {"Calibri", "Calibri", "calibri.ttf"},
    {"Cambria", "Cambria", "cambria.ttc"},
    {"Consolas", "Consolas", "consola.ttf"},
    {"Segoe UI", "Segoe UI", "segoeui.ttf"},
    {"Tahoma", "Tahoma", "tahoma.ttf"},
    {"Verdana", "Verdana", "verdana.ttf"},
    {"Georgia", "Georgia", "georgia.ttf"},
    {"Trebuchet MS", "Trebuchet MS", "trebuc.ttf"},
    {"Century Gothic", "Century Gothic", "gothic.ttf"},
    {"Lucida Console", "Lucida Console", "lucon.ttf"},
    {"Comic Sans MS", "Comic Sans MS", "comic.ttf"},
    {"Impact", "Impact", "impact.ttf"},
    {"Palatino Linotype", "Palatino Linotype", "pala.ttf"},
    {"Franklin Gothic Medium", "Franklin Gothic Medium", "framd.ttf"},
    {"Symbol", "Symbol", "symbol.ttf"},
    {"Wingdings", "Wingdings", "wingding.ttf"},
    // AutoCAD's true-type fonts.
    {"ISOCPEUR", "ISOCPEUR", "isocpeur.ttf"},
    {"ISOCTEUR", "ISOCTEUR", "isocteur.ttf"},
    {"ISOCP", "ISOCP", "isocp___.ttf"},
    {"RomanS", "RomanS", "romans__.ttf"},
    {"Simplex", "Simplex", "simplex_.ttf"},
    {"Txt", "Txt", "txt_____.ttf"},
    {"Monotxt", "Monotxt", "monotxt_.ttf"},
});

// The faces a PDF font the table does not know becomes: the commonest
// Chinese face for a CJK font, and the commonest sans face for any other.
constexpr PdfFontMapping kCjkDefault{"", "SimSun", "simsun.ttc"};
constexpr PdfFontMapping kLatinDefault{"", "Arial", "arial.ttf"};

// Endings that name a weight, a style or a format, not a family; taken off
// the end of a key one after another ("Arial-BoldItalicMT": "arial").
constexpr std::string_view kPdfStyleEndings[] = {
    "psmt", "mt", "ps", "std", "bolditalic", "boldoblique", "italic", "oblique", "semibold", "demibold", "bold",
    "regular", "normal", "roman", "book", "medium", "light", "black", "heavy", "narrow", "condensed",
};

const CadFontMapping* find(std::string_view raw) {
  const std::string key = normalise_font_name(raw);
  if (key.empty()) return nullptr;
  auto it = std::find_if(kTable.begin(), kTable.end(), [&](const CadFontMapping& m) { return m.name == key; });
  return it == kTable.end() ? nullptr : &*it;
}

bool has_font_file_extension(std::string_view raw) {
  const std::string lower = [&] {
    std::string s(raw);
    for (char& c : s) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
  }();
  for (std::string_view ext : {".ttf", ".ttc", ".otf"}) {
    if (lower.size() > ext.size() && lower.ends_with(ext)) return true;
  }
  return false;
}

}  // namespace

std::span<const CadFontMapping> cad_font_table() { return kTable; }

std::span<const FamilyFiles> family_file_table() { return kFamilyFiles; }

std::span<const PdfFontMapping> pdf_font_table() { return kPdfTable; }

std::string pdf_font_key(std::string_view name) {
  // A subset prefix is six capitals and a plus sign; '@' marks a vertical
  // font.
  if (name.size() > 7 && name[6] == '+' &&
      std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
    name.remove_prefix(7);
  if (!name.empty() && name.front() == '@') name.remove_prefix(1);
  std::string key;
  key.reserve(name.size());
  for (char c : name) {
    if (c == ' ' || c == '-' || c == '_') continue;
    key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  for (bool cut = true; cut;) {
    cut = false;
    for (std::string_view ending : kPdfStyleEndings) {
      if (key.size() >= ending.size() + 3 && key.ends_with(ending)) {
        key.resize(key.size() - ending.size());
        cut = true;
        break;
      }
    }
  }
  return key;
}

const PdfFontMapping* find_pdf_font(std::string_view pdf_name) {
  // The style after a comma ("ArialMT,Bold") is no part of the family;
  // after a hyphen it usually is not ("Arial-BoldMT"), but the whole name
  // is tried first ("Times-Roman", "MS-Gothic").
  if (auto comma = pdf_name.find(','); comma != std::string_view::npos) pdf_name = pdf_name.substr(0, comma);
  auto lookup = [](std::string_view name) -> const PdfFontMapping* {
    const std::string key = pdf_font_key(name);
    if (key.empty()) return nullptr;
    auto it = std::find_if(kPdfTable.begin(), kPdfTable.end(),
                           [&](const PdfFontMapping& m) { return pdf_font_key(m.pdf_name) == key; });
    return it == kPdfTable.end() ? nullptr : &*it;
  };
  if (const PdfFontMapping* whole = lookup(pdf_name)) return whole;
  if (auto hyphen = pdf_name.find('-'); hyphen != std::string_view::npos && hyphen > 0)
    return lookup(pdf_name.substr(0, hyphen));
  return nullptr;
}

PdfFontChoice choose_pdf_font(std::string_view pdf_name, bool cjk) {
  if (const PdfFontMapping* known = find_pdf_font(pdf_name))
    return {std::string(known->family), std::string(known->file), true};
  // A name in another script than Latin is a CJK font's own name.
  const bool foreign = std::any_of(pdf_name.begin(), pdf_name.end(), [](char c) { return (c & 0x80) != 0; });
  const PdfFontMapping& stand_in = cjk || foreign ? kCjkDefault : kLatinDefault;
  return {std::string(stand_in.family), std::string(stand_in.file), false};
}

PdfFontChoice cjk_pdf_font() { return {std::string(kCjkDefault.family), std::string(kCjkDefault.file), false}; }

std::string normalise_font_name(std::string_view name) {
  if (auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string s;
  s.reserve(name.size());
  for (char c : name) s.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  for (std::string_view ext : {".shx", ".ttf", ".ttc", ".otf"}) {
    if (s.size() > ext.size() && s.ends_with(ext)) {
      s.resize(s.size() - ext.size());
      break;
    }
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(s.begin());
  return s;
}

FontSpec primary_font(std::string_view font, std::string_view family, bool bold, bool italic) {
  FontSpec spec{.bold = bold, .italic = italic};
  const std::string fam = normalise_font_name(family);
  if (!fam.empty()) {
    if (const CadFontMapping* m = find(family)) {
      spec.family = std::string(m->family);
      spec.kind = m->kind;
    } else {
      spec.family = std::string(family);
    }
    return spec;
  }
  if (const CadFontMapping* m = find(font)) {
    spec.family = std::string(m->family);
    spec.kind = m->kind;
    // SHX fonts have no bold or italic of their own.
    if (m->family.empty()) {
      spec.bold = spec.italic = false;
      spec.shx = true;
      spec.shx_advance = m->advance;
    }
    return spec;
  }
  // An unknown true-type file is most likely named after its family.
  if (has_font_file_extension(font)) {
    std::string stem = std::string(font);
    if (auto slash = stem.find_last_of("/\\"); slash != std::string::npos) stem.erase(0, slash + 1);
    stem.resize(stem.size() - 4);
    spec.family = stem;
    return spec;
  }
  // Anything else is a shape file (CAD's default font type), or none.
  spec.bold = spec.italic = false;
  spec.shx = true;
  return spec;
}

FontSpec fallback_font(std::string_view big_font) {
  FontSpec spec{.kind = Cjk};
  if (const CadFontMapping* m = find(big_font); m && m->kind == Cjk) spec.family = std::string(m->family);
  return spec;
}

}  // namespace velloran::engine::fonts
