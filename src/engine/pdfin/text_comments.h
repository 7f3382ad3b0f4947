// SHX text recovered from its comments. AutoCAD draws text in SHX fonts
// into a PDF as strokes and, when asked, adds over each text a comment
// (an annotation titled "AutoCAD SHX Text") that holds the text itself.
// The strokes a comment covers are left out of the drawing and the comment
// becomes a TEXT in their place; a comment that covers no stroke stays a
// comment (it is not imported).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/geom/geom.h"
#include "engine/model/drawing.h"

namespace velloran::engine::pdfin {

struct SubPath;

// A comment's text and its area in the drawing, in the text's own frame.
struct TextComment {
  std::string text;  // one line or several, separated by '\n'
  Vec2 corner;       // the area's corner at the start of the text's baseline side (lower left)
  Vec2 dir, up;      // unit vectors along the text and across it towards its top
  double length = 0, height = 0;  // the area's size along `dir` and along `up`
};

// The place and size of the TEXT for `text` whose strokes reach from
// `bottom` to `top` across the baseline (in `up` units from the comment's
// corner): the baseline and the cap height, allowing for descenders
// ("gjpqy") and for text of only small letters.
struct ShxTextLine {
  double baseline = 0, height = 0;
};
ShxTextLine shx_text_line(const std::string& text, double bottom, double top);

class TextComments {
 public:
  // The page's comments, before its content.
  void set(std::vector<TextComment> comments);
  bool empty() const { return comments_.empty(); }

  // The subpaths of `path` that no comment's area (grown by a tenth of its
  // height) holds wholly; nothing when every subpath is such. A subpath
  // held by a comment is the comment's: the first subpath a comment takes
  // gives its TEXT the layer and colour (`oc_layer`, `rgb`).
  std::optional<std::vector<SubPath>> take(const std::vector<SubPath>& path, const std::string& oc_layer,
                                           std::uint32_t rgb);

  // The comments that took strokes.
  std::size_t matched() const { return matched_; }

  struct Placed {
    Geometry text;  // TEXT, or MTEXT for a paragraph
    std::string oc_layer;
    std::uint32_t rgb = 0;
  };
  // The text of each comment that took strokes, in `style`, placed on the
  // strokes it took: a TEXT on each line of strokes when the comment has as
  // many lines; lines the strokes do not tell apart at CAD's line spacing
  // in the comment's area; and text that fills several lines of strokes in
  // fewer lines (an MTEXT's lines joined by blanks) as an MTEXT that CAD
  // wraps.
  std::vector<Placed> texts(const std::string& style) const;

 private:
  // An extent in the comment's frame: across the baseline (u) and along it (s).
  struct Row {
    double u0, u1, s0, s1;
    bool underlined = false;  // a line of strokes with a stroke under it
  };
  using Rows = std::vector<Row>;
  struct Taken {
    std::size_t strokes = 0;
    std::string oc_layer;
    std::uint32_t rgb = 0;
    Rows pieces;  // each stroke's extent
    double s_min = 1e300, s_max = -1e300;
  };
  // The lines of strokes, top first.
  static Rows rows_of(const Taken& t);
  // The text height of several lines of strokes.
  static double capital_height(const Rows& rows);
  // The words of `lines` shared out over `rows` by their lengths; nothing
  // when there are fewer words than rows.
  static std::vector<std::string> words_on_rows(const std::vector<std::string>& lines, const Rows& rows);
  bool holds(std::size_t k, const SubPath& sp) const;

  std::vector<TextComment> comments_;
  std::vector<Taken> taken_;
  struct Index;  // the comments' areas, grown, in an R-tree
  std::shared_ptr<const Index> index_;
  std::size_t matched_ = 0;
};

}  // namespace velloran::engine::pdfin
