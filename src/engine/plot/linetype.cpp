// Linetype dashes along flattened paths.
#include <algorithm>
#include <cmath>

#include "engine/plot/plot_internal.h"

namespace velloran::engine::plot {

namespace {

struct Subpath {
  std::size_t begin, end;  // [begin, end) in the path
  double length;
};

std::vector<Subpath> split(const Path& lines) {
  std::vector<Subpath> out;
  std::size_t i = 0;
  while (i < lines.size()) {
    std::size_t begin = i;
    double len = 0;
    Point cur = lines[i].p[0];
    ++i;
    while (i < lines.size() && lines[i].op != PathCommand::Op::Move) {
      if (lines[i].op == PathCommand::Op::Line) {
        len += std::hypot(lines[i].p[0].x - cur.x, lines[i].p[0].y - cur.y);
        cur = lines[i].p[0];
      }
      ++i;
    }
    out.push_back({begin, i, len});
  }
  return out;
}

}  // namespace

Path dash_path(const Path& lines, const DashPattern& pattern, double dot_length, std::size_t max_dashes) {
  if (pattern.empty()) return lines;
  std::vector<Subpath> subs = split(lines);
  // A pattern so fine that it would make an absurd number of dashes looks
  // continuous on paper anyway, and stays cheap that way.
  double estimate = 0;
  for (const auto& s : subs) estimate += s.length / pattern.length * static_cast<double>(pattern.elements.size());
  if (!(estimate <= static_cast<double>(max_dashes))) return lines;

  Path out;
  const auto& el = pattern.elements;
  const bool starts_with_dash = el[0] > 0;
  for (const auto& s : subs) {
    if (s.length < pattern.length || s.end - s.begin < 2) {
      out.insert(out.end(), lines.begin() + static_cast<long>(s.begin), lines.begin() + static_cast<long>(s.end));
      continue;
    }
    // A subpath starts and ends with a dash, as CAD programs draw it: the
    // whole patterns that fit after the first dash are laid out and what is
    // left over lengthens the first and the last dash equally.
    double extra = 0;
    if (starts_with_dash) {
      double n = std::floor((s.length - el[0]) / pattern.length);
      extra = (s.length - el[0] - n * pattern.length) / 2;
    }
    const double last_start = s.length - extra - el[0];  // where the final dash begins
    std::size_t index = 0;
    double left = std::fabs(el[0]) + extra;  // what remains of the current element
    double travelled = 0;                    // along the subpath
    bool down = false;
    auto next_element = [&] {
      index = (index + 1) % el.size();
      left = std::fabs(el[index]);
      if (starts_with_dash && el[index] > 0 && travelled >= last_start - 1e-9 * pattern.length) {
        // The final dash runs to the end; rounding may leave nothing, and
        // a negative length would walk backwards forever.
        left = std::max(s.length - travelled, 0.0);
      }
    };
    // Each step of the walk ends an element or a segment, so a walk longer
    // than this is a fault of the numbers: the subpath is drawn solid.
    std::size_t steps_left = 4 * max_dashes + 4 * (s.end - s.begin) + 16;
    const std::size_t out_before = out.size();
    bool gave_up = false;
    Point cur = lines[s.begin].p[0];
    for (std::size_t i = s.begin + 1; i < s.end; ++i) {
      if (lines[i].op != PathCommand::Op::Line) continue;
      Point next = lines[i].p[0];
      double seg = std::hypot(next.x - cur.x, next.y - cur.y);
      if (seg == 0) continue;
      double ux = (next.x - cur.x) / seg, uy = (next.y - cur.y) / seg;
      double pos = 0;
      while (pos < seg && !gave_up) {
        if (steps_left-- == 0) {
          gave_up = true;
          break;
        }
        double e = el[index];
        Point here{cur.x + ux * pos, cur.y + uy * pos};
        if (e == 0) {
          // A dot: a stroke so short it prints as a round dot.
          out.push_back({PathCommand::Op::Move, {here}});
          out.push_back({PathCommand::Op::Line, {{here.x + ux * dot_length, here.y + uy * dot_length}}});
          next_element();
          continue;
        }
        double take = std::max(std::min(left, seg - pos), 0.0);
        if (take == 0 && travelled >= s.length - 1e-9 * pattern.length) {
          // The subpath is used up but for rounding: nothing is left to draw.
          pos = seg;
          break;
        }
        if (e > 0) {
          if (!down) {
            out.push_back({PathCommand::Op::Move, {here}});
            down = true;
          }
          out.push_back({PathCommand::Op::Line, {{cur.x + ux * (pos + take), cur.y + uy * (pos + take)}}});
        }
        pos += take;
        travelled += take;
        left -= take;
        if (left <= 1e-12) {
          down = false;
          next_element();
        }
      }
      cur = next;
    }
    if (gave_up) {
      out.resize(out_before);
      out.insert(out.end(), lines.begin() + static_cast<long>(s.begin), lines.begin() + static_cast<long>(s.end));
    }
  }
  return out;
}

}  // namespace velloran::engine::plot
