// One opened outline font: HarfBuzz face and font over the mapped file,
// metrics for the PDF font descriptor, shaping and subsetting.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/fonts/font_lookup.h"

struct hb_blob_t;
struct hb_face_t;
struct hb_font_t;

namespace velloran::engine::fonts {

struct ShapedGlyph {
  std::uint32_t gid = 0;
  std::int32_t x_advance = 0, x_offset = 0, y_offset = 0;  // font units
  std::uint32_t cluster = 0;  // byte offset of the glyph's text in the shaped string
};

class Font {
 public:
  // Opens the face `file.index` of the file; nothing when the file cannot be
  // read or holds no usable face.
  static std::unique_ptr<Font> open(const FontFile& file);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  const FontFile& file() const { return file_; }
  unsigned units_per_em() const { return upem_; }
  // Cap height over the em: the ratio between CAD text height and font size.
  double cap_ratio() const { return cap_ratio_; }
  // The mean advance of the capitals A-Z and the figures 0-9 the font has,
  // in cap heights (0 when it has none): what an SHX font's width is
  // matched against.
  double reference_advance() const { return reference_advance_; }
  // The bottom of the ideographic em box over the em (negative below the
  // baseline): from the font's BASE table, else from its metrics.
  double em_box_bottom() const { return em_box_bottom_; }
  int ascender() const { return ascender_; }    // font units
  int descender() const { return descender_; }  // font units, negative below the baseline
  const int* bbox() const { return bbox_; }     // xMin yMin xMax yMax, font units
  bool is_cff() const { return cff_; }
  // The PostScript name, reduced to characters a PDF name may carry.
  const std::string& postscript_name() const { return ps_name_; }

  bool covers(char32_t c) const;
  // The glyph's advance in font units (its entry in the PDF width array).
  std::int32_t advance(std::uint32_t gid) const;

  // Shapes text[start, start+length) with the whole string as context.
  std::vector<ShapedGlyph> shape(std::string_view text, std::size_t start, std::size_t length) const;

  struct Subset {
    // The font program holding only the glyphs asked for.
    enum class Format {
      TrueType,     // a TrueType file (glyf outlines)
      BareCff,      // a CID-keyed CFF font: its bare CFF table
      OpenTypeCff,  // a name-keyed CFF font in its OpenType file
    };
    Format format = Format::TrueType;
    std::string program;
    // For each glyph id of this font asked for: its character id in the
    // subset (the new glyph id, or for CID-keyed CFF fonts the CID the
    // subset's charset gives it), which is what the PDF writes.
    std::unordered_map<std::uint32_t, std::uint32_t> cid;
  };
  // The glyphs `gids` (glyph 0 is always kept); an empty program when
  // subsetting fails.
  Subset subset(const std::vector<std::uint32_t>& gids) const;

 private:
  Font() = default;
  FontFile file_;
  hb_blob_t* blob_ = nullptr;
  hb_face_t* face_ = nullptr;
  hb_font_t* font_ = nullptr;
  unsigned upem_ = 1000;
  double cap_ratio_ = 0.7;
  double reference_advance_ = 0;
  double em_box_bottom_ = 0;
  int ascender_ = 800, descender_ = -200;
  int bbox_[4] = {0, -200, 1000, 800};
  bool cff_ = false;
  bool cid_keyed_ = false;
  std::string ps_name_;
};

}  // namespace velloran::engine::fonts
