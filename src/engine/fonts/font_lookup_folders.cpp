// Fonts found by file name in font folders (the Windows lookup; see
// font_lookup.h). Every call reads the folders afresh and keeps nothing, so
// it may run on several threads at once.
#include <hb.h>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "engine/fonts/font_lookup.h"
#include "engine/io/files.h"

namespace velloran::engine::fonts {
namespace {

char32_t test_character(const FontQuery& q) {
  if (q.must_cover) return q.must_cover;
  return q.spec.kind == FontKind::Cjk ? U'中' : U'A';
}

bool same_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The face `index` of the file when it has the character: outline faces
// only (TrueType or CFF), which the PDF writer can subset.
bool face_covers(const std::string& path, unsigned index, char32_t need) {
  std::unique_ptr<io::MappedFile> mapped = io::MappedFile::open(path);
  if (!mapped || mapped->size() > 0x7FFFFFFFu) return false;
  hb_blob_t* blob = hb_blob_create_or_fail(mapped->data(), static_cast<unsigned>(mapped->size()),
                                           HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  if (!blob) return false;
  bool ok = false;
  if (index < hb_face_count(blob)) {
    hb_face_t* face = hb_face_create(blob, index);
    auto has_table = [face](hb_tag_t tag) {
      hb_blob_t* table = hb_face_reference_table(face, tag);
      const bool present = hb_blob_get_length(table) > 0;
      hb_blob_destroy(table);
      return present;
    };
    if (has_table(HB_TAG('g', 'l', 'y', 'f')) || has_table(HB_TAG('C', 'F', 'F', ' '))) {
      hb_font_t* font = hb_font_create(face);
      hb_codepoint_t gid = 0;
      ok = hb_font_get_nominal_glyph(font, need, &gid) && gid != 0;
      hb_font_destroy(font);
    }
    hb_face_destroy(face);
  }
  hb_blob_destroy(blob);
  return ok;
}

class Search {
 public:
  Search(const FontQuery& q, const std::vector<std::string>& folders) : q_(q), folders_(folders), need_(test_character(q)) {}

  // `names`: file names separated by '|'.
  std::optional<FontFile> try_names(std::string_view names, unsigned index) const {
    while (!names.empty()) {
      const std::size_t bar = names.find('|');
      const std::string_view name = names.substr(0, bar);
      names = bar == std::string_view::npos ? std::string_view() : names.substr(bar + 1);
      if (name.empty()) continue;
      for (const std::string& folder : folders_) {
        std::error_code ec;
        const std::filesystem::path p = io::path_of(folder) / io::path_of(name);
        if (!std::filesystem::is_regular_file(p, ec)) continue;
        const std::string path = io::utf8_of(p);
        if (face_covers(path, index, need_)) return FontFile{.path = path, .index = index};
      }
    }
    return std::nullopt;
  }

  std::optional<FontFile> try_row(const FamilyFiles& row) const {
    std::string_view styled = row.regular;
    if (q_.spec.bold && q_.spec.italic) styled = row.bold_italic;
    else if (q_.spec.bold) styled = row.bold;
    else if (q_.spec.italic) styled = row.italic;
    if (!styled.empty()) {
      if (auto f = try_names(styled, row.index)) return f;
    }
    return try_names(row.regular, row.index);
  }

 private:
  const FontQuery& q_;
  const std::vector<std::string>& folders_;
  char32_t need_;
};

}  // namespace

std::optional<FontFile> find_font_in_folders(const FontQuery& query, const std::vector<std::string>& folders) {
  const Search search(query, folders);
  const auto table = family_file_table();
  if (!query.spec.family.empty()) {
    bool known = false;
    for (const FamilyFiles& row : table) {
      if (!same_ascii_nocase(row.family, query.spec.family)) continue;
      known = true;
      if (auto f = search.try_row(row)) return f;
    }
    // A family this table does not know may be a file of the same name
    // (a style naming "somefont.ttf" asks for the family "somefont").
    const std::string& fam = query.spec.family;
    if (!known && fam.find_first_of("/\\:") == std::string::npos && fam != "." && fam != "..") {
      if (auto f = search.try_names(fam + ".ttf|" + fam + ".ttc|" + fam + ".otf", 0)) return f;
    }
  }
  for (const FamilyFiles& row : table) {
    if (row.kind != query.spec.kind || !row.kind_default) continue;
    if (auto f = search.try_row(row)) return f;
  }
  if (query.must_cover) {
    for (const FamilyFiles& row : table) {
      if (!row.coverage) continue;
      if (auto f = search.try_row(row)) return f;
    }
  }
  return std::nullopt;
}

}  // namespace velloran::engine::fonts
