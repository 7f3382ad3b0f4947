#include "engine/pdfin/text_comments.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

#include "engine/model/utf8.h"
#include "engine/pdfin/builder.h"
#include "engine/pdfin/rtree.h"
#include "engine/pdfin/vectors.h"

namespace velloran::engine::pdfin {

namespace {

namespace bgi = boost::geometry::index;

// The area a comment claims strokes in: its own, grown on every side by
// this share of its height (the strokes' ends and the text's box are not
// quite the same).
constexpr double kGrow = 0.1;
// Past the area by this share of its height, a stroke reaches beyond it.
constexpr double kOverhang = 0.01;


template <class F>
void for_each_point(const SubPath& sp, F&& f) {
  f(sp.start);
  for (const Segment& s : sp.segments) {
    if (s.curve) {
      f(s.c1);
      f(s.c2);
    }
    f(s.end);
  }
}

}  // namespace

struct TextComments::Index {
  bgi::rtree<rtree::Indexed, bgi::quadratic<16>> tree;
};

ShxTextLine shx_text_line(const std::string& text, double bottom, double top) {
  // SHX letters (txt, simplex and their kin): capitals and figures stand
  // one text height tall, small letters two thirds of it, and descenders
  // reach a third of it below the baseline.
  bool tall = false, small = false, descends = false;
  for (unsigned char c : text) {
    if (c == ' ') continue;
    if (std::string_view("gjpqy").find(static_cast<char>(c)) != std::string_view::npos) {
      descends = true;
      small = true;
    } else if (std::string_view("acemnorsuvwxz").find(static_cast<char>(c)) != std::string_view::npos) {
      small = true;
    } else if (std::string_view(".,:;-_~=+*'\"`^").find(static_cast<char>(c)) == std::string_view::npos) {
      tall = true;  // capitals, figures, tall small letters, other scripts, most signs
    }
  }
  if (!tall && !small) return {bottom, top - bottom};  // signs only: the whole area
  const double above = tall ? 1.0 : 2.0 / 3.0;
  const double below = descends ? 1.0 / 3.0 : 0.0;
  const double height = (top - bottom) / (above + below);
  return {bottom + below * height, height};
}

void TextComments::set(std::vector<TextComment> comments) {
  comments_ = std::move(comments);
  taken_.assign(comments_.size(), Taken{});
  matched_ = 0;
  std::vector<rtree::Indexed> areas;
  areas.reserve(comments_.size());
  for (std::size_t k = 0; k < comments_.size(); ++k) {
    const TextComment& c = comments_[k];
    const double g = kGrow * c.height;
    geom::Box box;
    for (double s : {-g, c.length + g}) {
      for (double u : {-g, c.height + g})
        box.add(Vec2{c.corner.x + c.dir.x * s + c.up.x * u, c.corner.y + c.dir.y * s + c.up.y * u});
    }
    areas.emplace_back(rtree::Box(rtree::Point(box.min_x, box.min_y), rtree::Point(box.max_x, box.max_y)), k);
  }
  index_ = std::make_shared<const Index>(Index{{areas.begin(), areas.end()}});
}

bool TextComments::holds(std::size_t k, const SubPath& sp) const {
  const TextComment& c = comments_[k];
  const double g = kGrow * c.height;
  bool inside = true;
  double s0 = 1e300, s1 = -1e300, u0 = 1e300, u1 = -1e300;
  for_each_point(sp, [&](Vec2 p) {
    const Vec2 d = sub(p, c.corner);
    const double s = dot(d, c.dir), u = dot(d, c.up);
    inside = inside && s >= -g && s <= c.length + g && u >= -g && u <= c.height + g;
    s0 = std::min(s0, s), s1 = std::max(s1, s), u0 = std::min(u0, u), u1 = std::max(u1, u);
  });
  // No stroke of the text reaches past the comment's own area at both
  // ends: such a stroke is a frame around the text, or a line under all of it.
  const double e = kOverhang * c.height;
  const bool spans = (s0 < -e && s1 > c.length + e) || (u0 < -e && u1 > c.height + e);
  return inside && !spans;
}

std::optional<std::vector<SubPath>> TextComments::take(const std::vector<SubPath>& path, const std::string& oc_layer,
                                                        std::uint32_t rgb) {
  std::vector<bool> taken(path.size(), false);
  bool any = false;
  std::vector<rtree::Indexed> found;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const SubPath& sp = path[i];
    if (sp.segments.empty()) continue;
    geom::Box box;
    for_each_point(sp, [&](Vec2 p) { box.add(p); });
    found.clear();
    index_->tree.query(bgi::intersects(rtree::Box(rtree::Point(box.min_x, box.min_y), rtree::Point(box.max_x, box.max_y))),
                       std::back_inserter(found));
    // The smallest area that holds the subpath: comments may overlap.
    std::size_t best = comments_.size();
    for (const auto& [area, k] : found) {
      if (!holds(k, sp)) continue;
      if (best == comments_.size() || comments_[k].height * comments_[k].length <
                                          comments_[best].height * comments_[best].length)
        best = k;
    }
    if (best == comments_.size()) continue;
    Taken& t = taken_[best];
    if (t.strokes++ == 0) {
      ++matched_;
      t.oc_layer = oc_layer;
      t.rgb = rgb;
    }
    const TextComment& c = comments_[best];
    Row piece{1e300, -1e300, 1e300, -1e300};
    for_each_point(sp, [&](Vec2 p) {
      const Vec2 d = sub(p, c.corner);
      const double s = dot(d, c.dir), u = dot(d, c.up);
      piece.s0 = std::min(piece.s0, s);
      piece.s1 = std::max(piece.s1, s);
      piece.u0 = std::min(piece.u0, u);
      piece.u1 = std::max(piece.u1, u);
    });
    t.pieces.push_back(piece);
    t.s_min = std::min(t.s_min, piece.s0);
    t.s_max = std::max(t.s_max, piece.s1);
    taken[i] = true;
    any = true;
  }
  if (!any) return std::nullopt;
  std::vector<SubPath> rest;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (!taken[i]) rest.push_back(path[i]);
  }
  return rest;
}

std::vector<std::string> TextComments::words_on_rows(const std::vector<std::string>& lines, const Rows& rows) {
  // A character's share of a line's length: SHX letters are about as wide
  // as each other, blanks included, but for the narrow signs.
  auto weight = [](std::string_view word) {
    double w = 0;
    for (std::size_t i = 0; i < word.size();) {
      const char32_t c = decode_utf8(word, i);
      w += c < 0x80 && std::string_view(".,:;'!|iIl").find(static_cast<char>(c)) != std::string_view::npos ? 0.5 : 1.0;
    }
    return w;
  };
  std::vector<std::string> words;
  for (const std::string& line : lines) {
    for (std::size_t from = 0; from < line.size();) {
      const std::size_t to = std::min(line.find(' ', from), line.size());
      if (to > from) words.push_back(line.substr(from, to - from));
      from = to + 1;
    }
  }
  const std::size_t n_rows = rows.size();
  if (words.size() < n_rows || n_rows == 0) return {};
  double letters = 0, ink = 0;
  for (const auto& w : words) letters += weight(w);
  for (const Row& r : rows) ink += std::max(r.s1 - r.s0, 0.0);
  if (!(ink > 0)) return {};
  // Blanks between the words of a line; none where a line breaks.
  const double per_length = (letters + static_cast<double>(words.size() - n_rows)) / ink;
  std::vector<std::string> out(n_rows);
  std::size_t r = 0;
  double placed = 0, target = (rows[0].s1 - rows[0].s0) * per_length;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const double w = weight(words[i]);
    if (!out[r].empty()) {
      const std::size_t left = words.size() - i;  // with this one
      const bool must = left <= n_rows - r - 1;
      const bool closer = std::abs(placed + 1 + w - target) <= std::abs(placed - target);
      if (r + 1 < n_rows && (must || !closer)) {
        ++r;
        target += (rows[r].s1 - rows[r].s0) * per_length;
      } else {
        out[r] += ' ';
        placed += 1;
      }
    }
    out[r] += words[i];
    placed += w;
  }
  return out;
}

double TextComments::capital_height(const Rows& rows) {
  // Lines of capitals are as high as the text; lines of small letters
  // lower, and those with descenders or underlines higher.
  std::vector<double> heights;
  for (const Row& r : rows) heights.push_back(r.u1 - r.u0);
  std::sort(heights.begin(), heights.end());
  const double median = heights[heights.size() / 2];
  return *std::find_if(heights.begin(), heights.end(), [&](double h) { return h >= 0.8 * median; });
}

TextComments::Rows TextComments::rows_of(const Taken& t) {
  // Strokes whose extents across the baseline overlap stand on one line.
  Rows pieces = t.pieces;
  std::sort(pieces.begin(), pieces.end(), [](const Row& a, const Row& b) { return a.u0 < b.u0; });
  Rows rows;
  for (const Row& p : pieces) {
    if (!rows.empty() && p.u0 <= rows.back().u1) {
      Row& r = rows.back();
      r.u1 = std::max(r.u1, p.u1);
      r.s0 = std::min(r.s0, p.s0);
      r.s1 = std::max(r.s1, p.s1);
    } else {
      rows.push_back(p);
    }
  }
  // A row much lower than the tallest (the dots over small letters, a
  // lone dash) belongs to its nearest neighbour.
  double tallest = 0;
  for (const Row& r : rows) tallest = std::max(tallest, r.u1 - r.u0);
  for (std::size_t i = 0; i < rows.size() && rows.size() > 1;) {
    if (rows[i].u1 - rows[i].u0 >= 0.35 * tallest) {
      ++i;
      continue;
    }
    const double below = i > 0 ? rows[i].u0 - rows[i - 1].u1 : 1e300;
    const double above = i + 1 < rows.size() ? rows[i + 1].u0 - rows[i].u1 : 1e300;
    const bool to_below = below <= above;
    Row& into = to_below ? rows[i - 1] : rows[i + 1];
    // A flat stroke under at least half of the line above it underlines it.
    const Row& flat = rows[i];
    if (!to_below && flat.u1 - flat.u0 <= 0.1 * tallest && flat.s1 - flat.s0 >= 0.5 * (into.s1 - into.s0)) {
      into.underlined = true;
      rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    into.u0 = std::min(into.u0, rows[i].u0);
    into.u1 = std::max(into.u1, rows[i].u1);
    into.s0 = std::min(into.s0, rows[i].s0);
    into.s1 = std::max(into.s1, rows[i].s1);
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
  }
  // Top line first.
  std::reverse(rows.begin(), rows.end());
  return rows;
}

std::vector<TextComments::Placed> TextComments::texts(const std::string& style) const {
  std::vector<Placed> out;
  auto at = [](const TextComment& c, double s, double u) {
    return Vec3{c.corner.x + c.dir.x * s + c.up.x * u, c.corner.y + c.dir.y * s + c.up.y * u, 0};
  };
  for (std::size_t k = 0; k < comments_.size(); ++k) {
    const Taken& t = taken_[k];
    if (t.strokes == 0) continue;
    const TextComment& c = comments_[k];
    std::vector<std::string> lines;
    for (std::size_t from = 0; from <= c.text.size();) {
      const std::size_t to = std::min(c.text.find('\n', from), c.text.size());
      std::string line = c.text.substr(from, to - from);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(std::move(line));
      from = to + 1;
    }
    if (lines.empty()) continue;
    double rotation = std::atan2(c.dir.y, c.dir.x) * 180.0 / geom::kPi;
    if (rotation < 0) rotation += 360;
    if (rotation > 359.9999) rotation = 0;
    const Rows rows = rows_of(t);
    // A TEXT whose strokes reach from `bottom` to `top`, or, `baseline`
    // given, that stands on `bottom` with the height up to `top`.
    auto text_on = [&](const std::string& line, double s0, double bottom, double top, bool baseline = false,
                       bool underlined = false) {
      const ShxTextLine place = baseline ? ShxTextLine{bottom, top - bottom} : shx_text_line(line, bottom, top);
      if (!(place.height > 0)) return;
      TextEnt text;
      text.text = underlined ? "%%u" + line : line;
      text.insert = at(c, s0, place.baseline);
      text.height = place.height;
      text.rotation_deg = rotation;
      text.style = style;
      out.push_back(Placed{std::move(text), t.oc_layer, t.rgb});
    };
    if (lines.size() == rows.size()) {
      // A TEXT on each line of strokes.
      for (std::size_t n = 0; n < lines.size(); ++n)
        text_on(lines[n], rows[n].s0, rows[n].u0, rows[n].u1, false, rows[n].underlined);
    } else if (rows.size() <= 1) {
      // Lines the strokes do not tell apart: from the top of the comment's
      // area at CAD's line spacing (5/3 of the height between baselines).
      constexpr double kSpacing = 5.0 / 3.0;
      const double height = c.height / (1 + kSpacing * static_cast<double>(lines.size() - 1));
      for (std::size_t n = 0; n < lines.size(); ++n) {
        const double top = c.height - height * kSpacing * static_cast<double>(n);
        text_on(lines[n], std::max(0.0, t.s_min), top - height, top, true);
      }
    } else if (const auto parts = words_on_rows(lines, rows); !parts.empty()) {
      // A paragraph (AutoCAD puts an MTEXT's lines into one comment, joined
      // by blanks): its words shared out over the lines of strokes by
      // their lengths, a TEXT on each, hanging from the line's top at the
      // paragraph's height (a line's foot may be an underline or a sign
      // that reaches below the baseline).
      const double height = capital_height(rows);
      for (std::size_t n = 0; n < rows.size(); ++n) text_on(parts[n], rows[n].s0, rows[n].u1 - height, rows[n].u1, true, rows[n].underlined);
    } else {
      // Fewer words than lines of strokes: an MTEXT as wide as the
      // strokes, its height and line spacing from their lines, which CAD
      // wraps again.
      const double pitch = (rows.front().u1 - rows.back().u1) / static_cast<double>(rows.size() - 1);
      MTextEnt m;
      for (std::size_t n = 0; n < lines.size(); ++n) {
        if (n > 0) m.contents += "\\P";
        for (char ch : lines[n]) {
          if (ch == '\\' || ch == '{' || ch == '}') m.contents += '\\';
          m.contents += ch;
        }
      }
      m.char_height = std::min(0.6 * pitch, capital_height(rows));
      if (!(m.char_height > 0)) continue;
      m.line_spacing_factor = std::clamp(pitch / (5.0 / 3.0 * m.char_height), 0.25, 4.0);
      m.insert = at(c, t.s_min, rows.front().u1);
      m.attachment = 1;
      m.rect_width = (t.s_max - t.s_min) * 1.05;
      m.x_direction = {c.dir.x, c.dir.y, 0};
      m.has_x_direction = true;
      m.rotation_deg = rotation;
      m.style = style;
      out.push_back(Placed{std::move(m), t.oc_layer, t.rgb});
    }
  }
  return out;
}

}  // namespace velloran::engine::pdfin
