// One opened outline font: HarfBuzz face and font over the mapped file,
// metrics for the PDF font descriptor, shaping and subsetting.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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

  // A font program holding only `gids` (glyph ids kept as they are, so CIDs
  // stay the glyph ids of this font); empty when subsetting fails.
  std::string subset(const std::vector<std::uint32_t>& gids) const;

 private:
  Font() = default;
  FontFile file_;
  hb_blob_t* blob_ = nullptr;
  hb_face_t* face_ = nullptr;
  hb_font_t* font_ = nullptr;
  unsigned upem_ = 1000;
  double cap_ratio_ = 0.7;
  int ascender_ = 800, descender_ = -200;
  int bbox_[4] = {0, -200, 1000, 800};
  bool cff_ = false;
  std::string ps_name_;
};

}  // namespace velloran::engine::fonts
