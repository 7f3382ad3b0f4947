#include "engine/pdfin/text_runs.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <utility>

#include "engine/pdfin/rtree.h"
#include "engine/pdfin/vectors.h"

namespace velloran::engine::pdfin {

namespace {

namespace bgi = boost::geometry::index;

// A line crosses the baseline at no less than 60 degrees.
constexpr double kMaxCosine = 0.5;
// It runs at least through the middle half of the text's height.
constexpr double kBandLow = 0.25, kBandHigh = 0.75;
// Glyphs further apart than an em are two texts.
constexpr double kWideGap = 1.0;
// A line cuts only between glyphs with some space between them (a tenth
// of an em, blanks counted as space), and only where it passes that space
// or the outer quarter of either glyph's advance.
constexpr double kMinGapForLine = 0.1;
constexpr double kGlyphMargin = 0.25;

// A filled rectangle this much thinner than long is a rule.
constexpr double kThinRule = 0.1;

struct Seg {
  Vec2 a, b;
};


std::vector<Seg> straight_segments(const std::vector<Entity>& entities) {
  std::vector<Seg> out;
  for (const Entity& e : entities) {
    if (const auto* line = std::get_if<LineEnt>(&e.geometry)) {
      out.push_back({{line->start.x, line->start.y}, {line->end.x, line->end.y}});
    } else if (const auto* hatch = std::get_if<HatchEnt>(&e.geometry)) {
      // A rule drawn as a thin filled rectangle: its middle line.
      if (hatch->paths.size() != 1) continue;
      const auto& v = hatch->paths[0].vertices;
      if (v.size() != 4 || std::any_of(v.begin(), v.end(), [](const PolyVertex& p) { return p.bulge != 0; })) continue;
      const Vec2 a = v[0].point, b = v[1].point, c = v[2].point, d = v[3].point;
      const double ab = std::hypot(b.x - a.x, b.y - a.y), bc = std::hypot(c.x - b.x, c.y - b.y);
      const Vec2 ab_mid{(a.x + b.x) / 2, (a.y + b.y) / 2}, bc_mid{(b.x + c.x) / 2, (b.y + c.y) / 2};
      const Vec2 cd_mid{(c.x + d.x) / 2, (c.y + d.y) / 2}, da_mid{(d.x + a.x) / 2, (d.y + a.y) / 2};
      if (ab < kThinRule * bc) out.push_back({ab_mid, cd_mid});
      else if (bc < kThinRule * ab) out.push_back({bc_mid, da_mid});
    } else if (const auto* pl = std::get_if<LwPolylineEnt>(&e.geometry)) {
      const std::size_t n = pl->vertices.size();
      for (std::size_t i = 0; i + 1 < n || (pl->closed && i < n && n > 2); ++i) {
        const PolyVertex& v = pl->vertices[i];
        if (v.bulge != 0) continue;
        out.push_back({v.point, pl->vertices[(i + 1) % n].point});
      }
    }
  }
  return out;
}

// The places (mark indices: a cut before mark i) where `run` is cut.
using Index = bgi::rtree<rtree::Indexed, bgi::quadratic<16>>;

std::set<std::size_t> cuts_of(const TextRun& run, const std::vector<Seg>& segs, const Index& index) {
  std::set<std::size_t> cuts;
  const auto& m = run.marks;
  const Vec2 o = m.front().origin;
  for (std::size_t i = 1; i < m.size(); ++i) {
    if (m[i].start - m[i - 1].end > kWideGap * run.em) cuts.insert(i);
  }
  if (index.empty() || !(run.height > 0)) return cuts;
  // The run's box in the drawing: its advance along the baseline, its height across.
  const double s0 = m.front().start, s1 = m.back().end;
  geom::Box box;
  for (double s : {s0, s1}) {
    for (double u : {0.0, run.height}) box.add(Vec2{o.x + run.dir.x * s + run.up.x * u, o.y + run.dir.y * s + run.up.y * u});
  }
  std::vector<rtree::Indexed> found;
  index.query(bgi::intersects(rtree::Box(rtree::Point(box.min_x, box.min_y), rtree::Point(box.max_x, box.max_y))),
              std::back_inserter(found));
  for (const auto& [unused, k] : found) {
    const Seg& seg = segs[k];
    const Vec2 d = sub(seg.b, seg.a);
    const double length = std::hypot(d.x, d.y);
    if (!(length > 0) || std::abs(dot(d, run.dir)) > kMaxCosine * length) continue;
    // Both ends in the run's frame: along the baseline from its first
    // glyph, and up from the baseline.
    const double sa = dot(sub(seg.a, o), run.dir), ua = dot(sub(seg.a, o), run.up);
    const double sb = dot(sub(seg.b, o), run.dir), ub = dot(sub(seg.b, o), run.up);
    if (std::min(ua, ub) > kBandLow * run.height || std::max(ua, ub) < kBandHigh * run.height) continue;
    // Where it crosses the middle of the text's height.
    const double um = 0.5 * run.height;
    const double sm = sa + (sb - sa) * (um - ua) / (ub - ua);
    for (std::size_t i = 1; i < m.size(); ++i) {
      if (m[i].start - m[i - 1].end < kMinGapForLine * run.em) continue;
      const double from = m[i - 1].end - kGlyphMargin * (m[i - 1].end - m[i - 1].start);
      const double to = m[i].start + kGlyphMargin * (m[i].end - m[i].start);
      if (sm >= from && sm <= to) {
        cuts.insert(i);
        break;
      }
    }
  }
  return cuts;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

void split_text_runs(std::vector<Entity>& entities, const std::vector<TextRun>& runs) {
  if (runs.empty()) return;
  const std::vector<Seg> segs = straight_segments(entities);
  std::vector<rtree::Indexed> boxes;
  boxes.reserve(segs.size());
  for (std::size_t k = 0; k < segs.size(); ++k) {
    const Seg& s = segs[k];
    boxes.emplace_back(rtree::Box(rtree::Point(std::min(s.a.x, s.b.x), std::min(s.a.y, s.b.y)),
                                  rtree::Point(std::max(s.a.x, s.b.x), std::max(s.a.y, s.b.y))),
                       k);
  }
  // Bulk loading packs the tree.
  const Index index(boxes.begin(), boxes.end());

  // The runs were recorded as their entities were made, in the same order;
  // an entity that is no run's is left as it is.
  std::vector<std::pair<std::size_t, std::vector<Entity>>> replacements;  // entity index, its parts
  std::size_t r = 0;
  for (std::size_t i = 0; i < entities.size() && r < runs.size(); ++i) {
    const auto* text = std::get_if<TextEnt>(&entities[i].geometry);
    if (!text) continue;
    const TextRun& run = runs[r];
    if (text->text != run.text || text->insert.x != run.insert.x || text->insert.y != run.insert.y) continue;
    ++r;
    if (run.marks.size() < 2) continue;
    const std::set<std::size_t> cuts = cuts_of(run, segs, index);
    if (cuts.empty()) continue;
    std::vector<Entity> parts;
    std::size_t from = 0;  // the first mark of the part
    auto add_part = [&](std::size_t first, std::size_t next) {
      const std::size_t begin = first == 0 ? 0 : run.marks[first].offset;
      const std::size_t end = next < run.marks.size() ? run.marks[next].offset : run.text.size();
      Entity part = entities[i];
      TextEnt& t = std::get<TextEnt>(part.geometry);
      t.text = trimmed(run.text.substr(begin, end - begin));
      if (first > 0) t.insert = {run.marks[first].origin.x, run.marks[first].origin.y, 0};
      if (!t.text.empty()) parts.push_back(std::move(part));
    };
    for (std::size_t cut : cuts) {
      add_part(from, cut);
      from = cut;
    }
    add_part(from, run.marks.size());
    replacements.emplace_back(i, std::move(parts));
  }
  if (replacements.empty()) return;
  std::vector<Entity> out;
  out.reserve(entities.size() + replacements.size() * 2);
  std::size_t next = 0;
  for (std::size_t i = 0; i < entities.size(); ++i) {
    if (next < replacements.size() && replacements[next].first == i) {
      for (Entity& part : replacements[next].second) out.push_back(std::move(part));
      ++next;
    } else {
      out.push_back(std::move(entities[i]));
    }
  }
  entities = std::move(out);
}

}  // namespace velloran::engine::pdfin
