// The glyph-to-CID table of a CID-keyed CFF font. A PDF reader finds the
// glyphs of such a font through these CIDs, not through glyph ids, so the
// writer must use them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace velloran::engine::fonts {

// The CID of each glyph (index: glyph id) of the CFF table `cff`, or an
// empty table when the font is not CID-keyed or the table cannot be read
// (then CIDs are glyph ids).
std::vector<std::uint32_t> cff_cids(std::string_view cff, unsigned glyph_count);

// Whether the CFF table `cff` holds a CID-keyed font (reads only its top
// dictionary).
bool cff_is_cid_keyed(std::string_view cff);

}  // namespace velloran::engine::fonts
