#include "engine/plot/hatch.h"

namespace velloran::engine::plot {

// Placeholder until hatch geometry lands: polyline paths without bulges only.
std::vector<Loop> hatch_loops(const HatchEnt& hatch, double) {
  std::vector<Loop> loops;
  for (const auto& path : hatch.paths) {
    Loop loop;
    for (const auto& v : path.vertices) loop.push_back(v.point);
    for (const auto& e : path.edges) {
      if (e.type == HatchEdge::Type::Line) loop.push_back(e.start);
    }
    if (loop.size() >= 3) loops.push_back(std::move(loop));
  }
  return loops;
}

std::vector<Segment> hatch_pattern_segments(const HatchEnt&, const std::vector<Loop>&, std::size_t, bool& truncated) {
  truncated = false;
  return {};
}

}  // namespace velloran::engine::plot
