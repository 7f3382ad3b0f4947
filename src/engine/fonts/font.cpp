#include "engine/fonts/font.h"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "engine/fonts/cff_charset.h"
#include "engine/io/files.h"

namespace velloran::engine::fonts {
namespace {

// Used when a font has no cap height (old fonts without an OS/2 version 2
// table): capitals of common sans fonts are about 0.7 em tall.
constexpr double kFallbackCapRatio = 0.7;

int read_i16(const char* p) {
  return static_cast<std::int16_t>((static_cast<unsigned char>(p[0]) << 8) | static_cast<unsigned char>(p[1]));
}

// A view of a face without some of its tables.
struct FaceWithout {
  hb_face_t* face;
  std::vector<hb_tag_t> hidden;
};

hb_face_t* face_without(hb_face_t* face, std::vector<hb_tag_t> hidden) {
  auto* view = new FaceWithout{hb_face_reference(face), std::move(hidden)};
  hb_face_t* out = hb_face_create_for_tables(
      [](hb_face_t*, hb_tag_t tag, void* user) -> hb_blob_t* {
        const auto* v = static_cast<const FaceWithout*>(user);
        if (std::find(v->hidden.begin(), v->hidden.end(), tag) != v->hidden.end()) return nullptr;
        return hb_face_reference_table(v->face, tag);
      },
      view,
      [](void* user) {
        auto* v = static_cast<FaceWithout*>(user);
        hb_face_destroy(v->face);
        delete v;
      });
  hb_face_set_index(out, hb_face_get_index(face));
  hb_face_set_upem(out, hb_face_get_upem(face));
  hb_face_set_glyph_count(out, hb_face_get_glyph_count(face));
  return out;
}

}  // namespace

std::unique_ptr<Font> Font::open(const FontFile& file) {
  std::unique_ptr<Font> f(new Font);
  f->file_ = file;
  // Maps the file: a CJK collection is tens of megabytes, of which a subset
  // touches only the tables and glyphs it needs. Mapped here rather than by
  // HarfBuzz, which opens a Windows path in the ANSI code page.
  std::unique_ptr<io::MappedFile> mapped = io::MappedFile::open(file.path);
  if (!mapped || mapped->size() > 0x7FFFFFFFu) return nullptr;
  const char* bytes = mapped->data();
  const auto length = static_cast<unsigned>(mapped->size());
  f->blob_ = hb_blob_create_or_fail(bytes, length, HB_MEMORY_MODE_READONLY, mapped.release(),
                                    [](void* m) { delete static_cast<io::MappedFile*>(m); });
  if (!f->blob_) return nullptr;
  if (file.index >= hb_face_count(f->blob_)) return nullptr;
  f->face_ = hb_face_create(f->blob_, file.index);
  if (!f->face_ || hb_face_get_glyph_count(f->face_) == 0) return nullptr;
  f->font_ = hb_font_create(f->face_);
  hb_ot_font_set_funcs(f->font_);
  f->upem_ = hb_face_get_upem(f->face_);
  if (f->upem_ == 0) return nullptr;

  hb_position_t pos = 0;
  if (hb_ot_metrics_get_position(f->font_, HB_OT_METRICS_TAG_CAP_HEIGHT, &pos) && pos > 0 &&
      pos < static_cast<hb_position_t>(2 * f->upem_)) {
    f->cap_ratio_ = static_cast<double>(pos) / f->upem_;
  } else {
    // Fonts with an old OS/2 table (DejaVu among them) give no cap height:
    // the top of their "H" is it.
    hb_codepoint_t h = 0;
    hb_glyph_extents_t ext{};
    if (hb_font_get_nominal_glyph(f->font_, 'H', &h) && hb_font_get_glyph_extents(f->font_, h, &ext) &&
        ext.y_bearing > 0 && ext.y_bearing < static_cast<hb_position_t>(2 * f->upem_)) {
      f->cap_ratio_ = static_cast<double>(ext.y_bearing) / f->upem_;
    } else {
      f->cap_ratio_ = kFallbackCapRatio;
    }
  }
  {
    double sum = 0;
    int count = 0;
    for (char32_t c : std::u32string_view(U"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) {
      hb_codepoint_t gid = 0;
      if (!hb_font_get_nominal_glyph(f->font_, c, &gid)) continue;
      sum += hb_font_get_glyph_h_advance(f->font_, gid);
      ++count;
    }
    if (count > 0) f->reference_advance_ = sum / count / (f->cap_ratio_ * f->upem_);
  }
  {
    hb_position_t bottom = 0;
    hb_ot_layout_get_baseline_with_fallback(f->font_, HB_OT_LAYOUT_BASELINE_TAG_IDEO_EMBOX_BOTTOM_OR_LEFT,
                                            HB_DIRECTION_LTR, HB_TAG('h', 'a', 'n', 'i'), HB_TAG_NONE, &bottom);
    const double b = static_cast<double>(bottom) / f->upem_;
    // A damaged table must not lift text out of its line.
    if (b < 0 && b > -0.5) f->em_box_bottom_ = b;
  }
  if (hb_ot_metrics_get_position(f->font_, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &pos)) f->ascender_ = pos;
  if (hb_ot_metrics_get_position(f->font_, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &pos)) f->descender_ = pos;

  hb_blob_t* head = hb_face_reference_table(f->face_, HB_TAG('h', 'e', 'a', 'd'));
  unsigned len = 0;
  const char* data = hb_blob_get_data(head, &len);
  if (data && len >= 44) {
    for (int i = 0; i < 4; ++i) f->bbox_[i] = read_i16(data + 36 + 2 * i);
  }
  hb_blob_destroy(head);
  hb_blob_t* cff = hb_face_reference_table(f->face_, HB_TAG('C', 'F', 'F', ' '));
  f->cff_ = hb_blob_get_length(cff) > 0;
  if (f->cff_) {
    unsigned cff_len = 0;
    const char* cff_data = hb_blob_get_data(cff, &cff_len);
    f->cid_keyed_ = cff_is_cid_keyed(std::string_view(cff_data ? cff_data : "", cff_data ? cff_len : 0));
  }
  hb_blob_destroy(cff);

  char name[128] = {};
  unsigned name_len = sizeof name;
  hb_ot_name_get_utf8(f->face_, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &name_len, name);
  for (const char* p = name; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c > 0x20 && c < 0x7F && std::string_view("()<>[]{}/%#").find(static_cast<char>(c)) == std::string_view::npos) f->ps_name_ += *p;
  }
  if (f->ps_name_.empty()) f->ps_name_ = "Font";
  return f;
}

Font::~Font() {
  hb_font_destroy(font_);
  hb_face_destroy(face_);
  hb_blob_destroy(blob_);
}

bool Font::covers(char32_t c) const {
  hb_codepoint_t gid = 0;
  return hb_font_get_nominal_glyph(font_, c, &gid) && gid != 0;
}

std::int32_t Font::advance(std::uint32_t gid) const { return hb_font_get_glyph_h_advance(font_, gid); }

std::vector<ShapedGlyph> Font::shape(std::string_view text, std::size_t start, std::size_t length) const {
  std::vector<ShapedGlyph> out;
  if (length == 0 || start > text.size() || length > text.size() - start) return out;
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(start),
                     static_cast<int>(length));
  hb_buffer_guess_segment_properties(buf);
  hb_shape(font_, buf, nullptr, 0);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  out.reserve(n);
  for (unsigned i = 0; i < n; ++i) {
    out.push_back({.gid = info[i].codepoint,
                   .x_advance = pos[i].x_advance,
                   .x_offset = pos[i].x_offset,
                   .y_offset = pos[i].y_offset,
                   .cluster = info[i].cluster});
  }
  hb_buffer_destroy(buf);
  return out;
}

Font::Subset Font::subset(const std::vector<std::uint32_t>& gids) const {
  Subset out;
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (!input) return out;
  hb_set_t* glyphs = hb_subset_input_glyph_set(input);
  hb_set_add(glyphs, 0);
  for (std::uint32_t g : gids) hb_set_add(glyphs, g);
  // The PDF addresses glyphs by id and shapes nothing: layout tables,
  // hinting and subroutines only cost time and bytes. Glyph ids are
  // renumbered (kept ids would leave a CJK subset with tens of thousands of
  // empty glyphs: 80 KB instead of 3 KB for a few dozen characters).
  std::vector<hb_tag_t> dropped = {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
                                   HB_TAG('B', 'A', 'S', 'E'), HB_TAG('J', 'S', 'T', 'F'), HB_TAG('V', 'O', 'R', 'G'),
                                   HB_TAG('v', 'h', 'e', 'a'), HB_TAG('v', 'm', 't', 'x'), HB_TAG('D', 'S', 'I', 'G'),
                                   HB_TAG('k', 'e', 'r', 'n'), HB_TAG('M', 'A', 'T', 'H')};
  if (cid_keyed_) {
    // Only the CFF table of a CID-keyed font goes into the PDF.
    for (hb_tag_t t : {HB_TAG('c', 'm', 'a', 'p'), HB_TAG('n', 'a', 'm', 'e'), HB_TAG('p', 'o', 's', 't')}) {
      dropped.push_back(t);
    }
  }
  hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (hb_tag_t t : dropped) hb_set_add(drop, t);
  hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NO_HINTING | HB_SUBSET_FLAGS_DESUBROUTINIZE);
  // The subsetter reads the dropped tables too, to carry their closures into
  // the subset: given glyphs, it walks the whole character map to find the
  // characters they set (tens of thousands in a CJK font: most of the time
  // of a small drawing's conversion). Hidden from it, the subset is cut from
  // the glyphs asked for alone.
  hb_face_t* source = cid_keyed_ ? face_without(face_, dropped) : hb_face_reference(face_);
  hb_subset_plan_t* plan = hb_subset_plan_create_or_fail(source, input);
  hb_subset_input_destroy(input);
  hb_face_destroy(source);
  if (!plan) return out;
  hb_face_t* sub = hb_subset_plan_execute_or_fail(plan);
  if (sub) {
    // A CFF font goes into the PDF as its bare CFF table: readers then find
    // glyphs through the table's own CIDs, which the subset keeps from the
    // original font, while inside an OpenType wrapper some readers take
    // CIDs for glyph ids.
    hb_blob_t* blob = cff_ ? hb_face_reference_table(sub, HB_TAG('C', 'F', 'F', ' ')) : hb_face_reference_blob(sub);
    unsigned len = 0;
    const char* data = hb_blob_get_data(blob, &len);
    if (data && len) out.program.assign(data, len);
    hb_blob_destroy(blob);
    std::vector<std::uint32_t> cids;
    if (cff_) cids = cff_cids(out.program, hb_face_get_glyph_count(sub));
    if (cff_ && cids.empty()) {
      // A name-keyed CFF has no CIDs: in its OpenType wrapper every reader
      // takes the PDF's CIDs for glyph ids.
      blob = hb_face_reference_blob(sub);
      data = hb_blob_get_data(blob, &len);
      out.program.assign(data ? data : "", data ? len : 0);
      hb_blob_destroy(blob);
    }
    out.format = !cff_ ? Subset::Format::TrueType : cids.empty() ? Subset::Format::OpenTypeCff : Subset::Format::BareCff;
    const hb_map_t* old_to_new = hb_subset_plan_old_to_new_glyph_mapping(plan);
    for (std::uint32_t g : gids) {
      const hb_codepoint_t n = hb_map_get(old_to_new, g);
      if (n == HB_MAP_VALUE_INVALID) continue;
      out.cid[g] = n < cids.size() ? cids[n] : n;
    }
    hb_face_destroy(sub);
  }
  hb_subset_plan_destroy(plan);
  if (out.cid.size() != std::set<std::uint32_t>(gids.begin(), gids.end()).size()) out.program.clear();
  return out;
}

}  // namespace velloran::engine::fonts
