// The plane geometry the plot stage and the PDF import share: angle
// constants, the affine map of PDF (a b c d e f), an axis-aligned box, and
// the ASCII case-insensitive comparisons used for names (layers, linetypes,
// fonts).
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>

namespace velloran::engine::geom {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kDegToRad = kPi / 180.0;
inline constexpr double kRadToDeg = 180.0 / kPi;

// An affine map as in PDF: [x y 1] * [a b 0; c d 0; e f 1], that is
// x' = a x + c y + e, y' = b x + d y + f. Maps compose in reading order:
// `m.then(n)` is m first, then n (PDF's "cm": new CTM = M.then(CTM)).
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  template <class P>
  P apply(P p) const {
    return {a * p.x + c * p.y + e, b * p.x + d * p.y + f};
  }
  // The linear part only (directions, lengths).
  template <class P>
  P apply_linear(P p) const {
    return {a * p.x + c * p.y, b * p.x + d * p.y};
  }
  // This map followed by `n`.
  Matrix then(const Matrix& n) const {
    return {a * n.a + b * n.c,     a * n.b + b * n.d,     c * n.a + d * n.c,
            c * n.b + d * n.d,     e * n.a + f * n.c + n.e, e * n.b + f * n.d + n.f};
  }
  double det() const { return a * d - b * c; }

  static Matrix translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static Matrix scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  // Counter-clockwise by `radians`.
  static Matrix rotate(double radians) {
    const double c = std::cos(radians), s = std::sin(radians);
    return {c, s, -s, c, 0, 0};
  }
};

// An axis-aligned box; a default box is empty and grows by `add`.
struct Box {
  double min_x = 1e300, min_y = 1e300, max_x = -1e300, max_y = -1e300;

  bool empty() const { return min_x > max_x || min_y > max_y; }
  template <class P>
  void add(const P& p) {
    if (p.x < min_x) min_x = p.x;
    if (p.x > max_x) max_x = p.x;
    if (p.y < min_y) min_y = p.y;
    if (p.y > max_y) max_y = p.y;
  }
  void add(const Box& b) {
    if (b.empty()) return;
    if (b.min_x < min_x) min_x = b.min_x;
    if (b.max_x > max_x) max_x = b.max_x;
    if (b.min_y < min_y) min_y = b.min_y;
    if (b.max_y > max_y) max_y = b.max_y;
  }
  bool intersects(const Box& o) const {
    return !(o.min_x > max_x || o.max_x < min_x || o.min_y > max_y || o.max_y < min_y);
  }
  // The common part; empty when the boxes do not meet.
  Box intersect(const Box& o) const {
    return {std::max(min_x, o.min_x), std::max(min_y, o.min_y), std::min(max_x, o.max_x), std::min(max_y, o.max_y)};
  }
  bool contains(const Box& o) const {
    return o.min_x >= min_x && o.max_x <= max_x && o.min_y >= min_y && o.max_y <= max_y;
  }
};

// ASCII letters only: names in drawings and PDF fonts compare this way
// whatever the locale; other bytes (UTF-8) compare as they are.
inline char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower_ascii(c);
  return out;
}
inline bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}
inline bool iends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && iequals(s.substr(s.size() - tail.size()), tail);
}

}  // namespace velloran::engine::geom
