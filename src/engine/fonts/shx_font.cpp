// Layouts read here (all numbers little-endian unless said otherwise):
// - Every file starts with a text line such as "AutoCAD-86 shapes 1.0"
//   ended by CR LF and 0x1A.
// - Shape fonts: first and last shape number and the count, an index of
//   (number, length) pairs, then the records in index order.
// - Unifonts: a 16-bit glyph count and the font record (number 0), then
//   records of (number, length, bytes).
// - Big fonts: index size, shape count and the count of escape ranges, the
//   ranges (first and last lead byte), then an index of (code, length,
//   file offset) with empty slots of zeros.
// - A record is a name ended by 0 and the shape bytes, which end at their
//   first end-of-shape 0 (the record may run on after it). Records without
//   the name's terminator (their only 0 is their last byte) are taken as
//   shape bytes only.
// - The font record (number 0): above, below, modes (and for unifonts the
//   encoding and embedding type). Big fonts write it in several ways
//   (127,0,2,0; 15,0,2,14,0; 0,64,2,0): the height is the first value, else
//   the second.
#include "engine/fonts/shx_font.h"

#include "engine/geom/geom.h"
#include "engine/io/files.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace velloran::engine::fonts {
namespace {

using geom::kPi;
constexpr double kOctant = kPi / 4;
// Arcs are drawn as polylines of this many segments per octant at most.
constexpr int kSegmentsPerOctant = 4;
constexpr std::size_t kMaxFileSize = 64u << 20;

struct Reader {
  std::span<const std::uint8_t> d;
  std::size_t p = 0;
  bool has(std::size_t n) const { return p <= d.size() && d.size() - p >= n; }
  std::uint16_t u16() {
    const std::uint16_t v = static_cast<std::uint16_t>(d[p] | (d[p + 1] << 8));
    p += 2;
    return v;
  }
  std::uint32_t u32() {
    const std::uint32_t v = std::uint32_t(d[p]) | (std::uint32_t(d[p + 1]) << 8) | (std::uint32_t(d[p + 2]) << 16) |
                            (std::uint32_t(d[p + 3]) << 24);
    p += 4;
    return v;
  }
};

// The shape bytes of a record: after the name, up to and with the first 0.
std::vector<std::uint8_t> shape_bytes(std::span<const std::uint8_t> record, std::string* name) {
  auto zero = std::find(record.begin(), record.end(), std::uint8_t{0});
  std::span<const std::uint8_t> body = record;
  // A record whose only 0 is its last byte has no name: that 0 ends the
  // shape.
  if (zero != record.end() && !(zero + 1 == record.end() && record.size() > 1)) {
    if (name) name->assign(record.begin(), zero);
    body = record.subspan(static_cast<std::size_t>(zero - record.begin()) + 1);
  }
  return {body.begin(), body.end()};
}

const double kDir[16][2] = {{1, 0},  {1, 0.5},   {1, 1},   {0.5, 1},  {0, 1},  {-0.5, 1}, {-1, 1}, {-1, 0.5},
                            {-1, 0}, {-1, -0.5}, {-1, -1}, {-0.5, -1}, {0, -1}, {0.5, -1}, {1, -1}, {1, -0.5}};

double signed_byte(std::uint8_t b) { return static_cast<std::int8_t>(b); }

}  // namespace

// One glyph's run: the pen, the scale, the stack and the bounds.
struct ShxFont::Run {
  const ShxFont& font;
  bool vertical;
  ShxGlyph out;
  double x = 0, y = 0;
  bool pen = true;
  bool open = false;  // the last stroke is still being drawn
  std::vector<ShxPoint> stack;
  std::size_t points = 0, steps = 0;

  void move_to(double nx, double ny) {
    if (pen) {
      if (!open) {
        out.strokes.push_back({{x, y}});
        open = true;
        ++points;
      }
      out.strokes.back().push_back({nx, ny});
      ++points;
    }
    x = nx, y = ny;
  }
  void pen_up() {
    pen = false;
    open = false;
  }
  void pen_down() {
    pen = true;
    open = false;
  }
  // A jump that draws nothing (pop): later drawing starts a new stroke.
  void jump(double nx, double ny) {
    x = nx, y = ny;
    open = false;
  }

  void arc(double cx, double cy, double r, double a0, double a1) {
    const double sweep = a1 - a0;
    const int n = std::clamp(static_cast<int>(std::ceil(std::fabs(sweep) / kOctant * kSegmentsPerOctant)), 1, 64);
    for (int i = 1; i <= n; ++i) {
      const double a = a0 + sweep * i / n;
      move_to(cx + r * std::cos(a), cy + r * std::sin(a));
    }
  }

  // A bulged segment to (x + dx, y + dy): bulge is tan(sweep / 4).
  void bulge(double dx, double dy, double b) {
    const double ex = x + dx, ey = y + dy;
    if (b == 0 || (dx == 0 && dy == 0)) {
      move_to(ex, ey);
      return;
    }
    const double chord = std::hypot(dx, dy);
    const double sweep = 4 * std::atan(b);
    // Radius and sagitta; the centre sits on the chord's bisector, on the
    // left of the chord for a counter-clockwise arc shorter than half a turn.
    const double r = chord * (1 + b * b) / (4 * std::fabs(b));
    const double s = std::fabs(b) * chord / 2;
    const double d = (r - s) * (b > 0 ? 1 : -1);
    const double cx = x + dx / 2 - dy / chord * d, cy = y + dy / 2 + dx / chord * d;
    const double a0 = std::atan2(y - cy, x - cx);
    arc(cx, cy, r, a0, a0 + sweep);
    x = ex, y = ey;
    if (pen && open) out.strokes.back().back() = {ex, ey};
  }

  bool limited() {
    if (++steps > kMaxSteps || points > kMaxPoints) {
      out.truncated = true;
      return true;
    }
    return false;
  }

  // Bytes taken by the command at `p` (for code 14's skipping).
  std::size_t command_length(const std::vector<std::uint8_t>& b, std::size_t p) const {
    const std::size_t n = b.size();
    if (p >= n) return 1;
    const std::uint8_t c = b[p];
    if (c > 14) return 1;
    switch (c) {
      case 3: case 4: return 2;
      case 7:
        if (font.kind_ == ShxKind::Unifont) return 3;
        if (font.kind_ == ShxKind::BigFont && p + 1 < n && b[p + 1] == 0) return 8;
        return 2;
      case 8: return 3;
      case 10: return 3;
      case 11: return 6;
      case 12: return 4;
      case 9: {
        std::size_t q = p + 1;
        while (q + 1 < n && !(b[q] == 0 && b[q + 1] == 0)) q += 2;
        return q + 2 - p;
      }
      case 13: {
        std::size_t q = p + 1;
        while (q + 1 < n && !(b[q] == 0 && b[q + 1] == 0)) q += 3;
        return q + 2 - p;
      }
      default: return 1;
    }
  }

  // Runs a shape's bytes from the current state.
  void shape(std::uint32_t code, int depth, double sx, double sy) {
    auto it = font.glyphs_.find(code);
    if (it == font.glyphs_.end()) return;
    if (depth > kMaxSubshapeDepth) {
      out.truncated = true;
      return;
    }
    const std::vector<std::uint8_t>& b = it->second;
    const std::size_t n = b.size();
    double scale = 1;
    std::size_t p = 0;
    auto need = [&](std::size_t k) {
      if (p + k > n) {
        out.truncated = true;
        return false;
      }
      return true;
    };
    while (p < n) {
      if (limited()) return;
      const std::uint8_t c = b[p];
      if (c > 14) {
        const double len = c >> 4;
        const int dir = c & 0x0F;
        move_to(x + kDir[dir][0] * len * scale * sx, y + kDir[dir][1] * len * scale * sy);
        ++p;
        continue;
      }
      switch (c) {
        case 0:
          return;
        case 1:
          pen_down();
          ++p;
          break;
        case 2:
          pen_up();
          ++p;
          break;
        case 3:
        case 4: {
          if (!need(2)) return;
          const std::uint8_t f = b[p + 1];
          if (f != 0) scale = c == 3 ? scale / f : scale * f;
          if (!(scale > 1e-9 && scale < 1e9)) {
            out.truncated = true;
            return;
          }
          p += 2;
          break;
        }
        case 5:
          if (stack.size() >= std::size_t(kMaxStackDepth)) {
            out.truncated = true;
          } else {
            stack.push_back({x, y});
          }
          ++p;
          break;
        case 6:
          if (!stack.empty()) {
            jump(stack.back().x, stack.back().y);
            stack.pop_back();
          }
          ++p;
          break;
        case 7: {
          if (font.kind_ == ShxKind::Unifont) {
            if (!need(3)) return;
            const std::uint32_t sub = (std::uint32_t(b[p + 1]) << 8) | b[p + 2];
            p += 3;
            shape(sub, depth + 1, sx * scale, sy * scale);
          } else if (font.kind_ == ShxKind::BigFont && p + 1 < n && b[p + 1] == 0) {
            // An extended sub-shape: the shape drawn from an origin in a
            // box of its own width and height.
            if (!need(8)) return;
            const std::uint32_t sub = (std::uint32_t(b[p + 2]) << 8) | b[p + 3];
            const double ox = b[p + 4], oy = b[p + 5], w = b[p + 6], h = b[p + 7];
            p += 8;
            const double unit = font.above_ > 0 ? font.above_ : 1;
            jump(x + ox * scale * sx, y + oy * scale * sy);
            shape(sub, depth + 1, sx * scale * w / unit, sy * scale * h / unit);
          } else {
            if (!need(2)) return;
            const std::uint32_t sub = b[p + 1];
            p += 2;
            shape(sub, depth + 1, sx * scale, sy * scale);
          }
          if (out.truncated && (steps > kMaxSteps || points > kMaxPoints)) return;
          break;
        }
        case 8:
          if (!need(3)) return;
          move_to(x + signed_byte(b[p + 1]) * scale * sx, y + signed_byte(b[p + 2]) * scale * sy);
          p += 3;
          break;
        case 9:
          ++p;
          while (true) {
            if (!need(2)) return;
            const std::uint8_t dx = b[p], dy = b[p + 1];
            p += 2;
            if (dx == 0 && dy == 0) break;
            if (limited()) return;
            move_to(x + signed_byte(dx) * scale * sx, y + signed_byte(dy) * scale * sy);
          }
          break;
        case 10:
        case 11: {
          const bool fractional = c == 11;
          if (!need(fractional ? 6 : 3)) return;
          double r;
          std::uint8_t oct;
          double start_off = 0, end_off = 0;
          if (fractional) {
            start_off = b[p + 1];
            end_off = b[p + 2];
            r = b[p + 3] * 256.0 + b[p + 4];
            oct = b[p + 5];
            p += 6;
          } else {
            r = b[p + 1];
            oct = b[p + 2];
            p += 3;
          }
          const bool cw = (oct & 0x80) != 0;
          const int first = (oct >> 4) & 7;
          int count = oct & 0x0F;
          if (count == 0) count = 8;
          count = std::min(count, 8);
          const double sign = cw ? -1 : 1;
          double a0 = first * kOctant + sign * start_off * kOctant / 256;
          double a1;
          if (fractional && end_off != 0) {
            a1 = (first + sign * (count - 1)) * kOctant + sign * end_off * kOctant / 256;
          } else {
            a1 = (first + sign * count) * kOctant;
          }
          r *= scale;
          // The circle in font units, then stretched by the sub-shape's box.
          const double cx = x - r * std::cos(a0) * sx, cy = y - r * std::sin(a0) * sy;
          const double sweep = a1 - a0;
          const int segs =
              std::clamp(static_cast<int>(std::ceil(std::fabs(sweep) / kOctant * kSegmentsPerOctant)), 1, 64);
          for (int i = 1; i <= segs; ++i) {
            const double a = a0 + sweep * i / segs;
            move_to(cx + r * std::cos(a) * sx, cy + r * std::sin(a) * sy);
          }
          break;
        }
        case 12:
          if (!need(4)) return;
          if (sx == sy) {
            bulge(signed_byte(b[p + 1]) * scale * sx, signed_byte(b[p + 2]) * scale * sy, signed_byte(b[p + 3]) / 127.0);
          } else {
            move_to(x + signed_byte(b[p + 1]) * scale * sx, y + signed_byte(b[p + 2]) * scale * sy);
          }
          p += 4;
          break;
        case 13:
          ++p;
          while (true) {
            if (!need(2)) return;
            const std::uint8_t dx = b[p], dy = b[p + 1];
            if (dx == 0 && dy == 0) {
              p += 2;
              break;
            }
            if (!need(3)) return;
            if (limited()) return;
            if (sx == sy) {
              bulge(signed_byte(dx) * scale * sx, signed_byte(dy) * scale * sy, signed_byte(b[p + 2]) / 127.0);
            } else {
              move_to(x + signed_byte(dx) * scale * sx, y + signed_byte(dy) * scale * sy);
            }
            p += 3;
          }
          break;
        case 14:
          ++p;
          if (!vertical) p += command_length(b, p);
          break;
      }
    }
  }
};

std::unique_ptr<ShxFont> ShxFont::parse(std::span<const std::uint8_t> bytes, std::string* error) {
  auto fail = [&](const char* why) -> std::unique_ptr<ShxFont> {
    if (error) *error = why;
    return nullptr;
  };
  const std::size_t head_end =
      static_cast<std::size_t>(std::find(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 64), 0x1A) -
                               bytes.begin());
  if (head_end >= bytes.size()) return fail("no shape-font header");
  const std::string head(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(head_end));
  std::unique_ptr<ShxFont> f(new ShxFont);
  if (head.rfind("AutoCAD-86 shapes", 0) == 0) {
    f->kind_ = ShxKind::Shapes;
  } else if (head.rfind("AutoCAD-86 unifont", 0) == 0) {
    f->kind_ = ShxKind::Unifont;
  } else if (head.rfind("AutoCAD-86 bigfont", 0) == 0) {
    f->kind_ = ShxKind::BigFont;
  } else {
    return fail("not a compiled shape font");
  }
  Reader r{bytes, head_end + 1};
  auto add = [&](std::uint32_t code, std::span<const std::uint8_t> record) {
    std::string name;
    std::vector<std::uint8_t> body = shape_bytes(record, &name);
    if (code == 0) {
      f->name_ = name;
      if (f->kind_ == ShxKind::BigFont) {
        const double a = body.size() > 0 ? body[0] : 0, b = body.size() > 1 ? body[1] : 0;
        f->above_ = a > 0 ? a : b;
        f->below_ = 0;
      } else {
        f->above_ = body.size() > 0 ? body[0] : 0;
        f->below_ = body.size() > 1 ? body[1] : 0;
      }
      f->modes_ = body.size() > 2 ? body[2] : 0;
      return;
    }
    f->glyphs_.emplace(code, std::move(body));
  };
  // A record's bytes, cut at the file's end.
  auto record_at = [&](std::size_t offset, std::size_t length) {
    if (offset >= bytes.size()) return std::span<const std::uint8_t>{};
    return bytes.subspan(offset, std::min(length, bytes.size() - offset));
  };

  if (f->kind_ == ShxKind::Shapes) {
    if (!r.has(6)) return fail("truncated header");
    r.u16();
    r.u16();
    const std::size_t count = r.u16();
    std::vector<std::pair<std::uint32_t, std::size_t>> index;
    for (std::size_t i = 0; i < count && r.has(4); ++i) {
      const std::uint32_t code = r.u16();
      index.emplace_back(code, r.u16());
    }
    std::size_t offset = r.p;
    for (const auto& [code, length] : index) {
      add(code, record_at(offset, length));
      offset += length;
    }
  } else if (f->kind_ == ShxKind::Unifont) {
    if (!r.has(4)) return fail("truncated header");
    const std::size_t count = r.u16();
    // Records follow until the count or the file ends.
    for (std::size_t i = 0; i <= count && r.has(4); ++i) {
      const std::uint32_t code = r.u16();
      const std::size_t length = r.u16();
      add(code, record_at(r.p, length));
      r.p += length;
    }
  } else {
    if (!r.has(6)) return fail("truncated header");
    const std::size_t index_size = r.u16();
    const std::size_t shapes = r.u16();
    const std::size_t ranges = r.u16();
    for (std::size_t i = 0; i < ranges && r.has(4); ++i) {
      const std::uint16_t a = r.u16(), b = r.u16();
      f->escapes_.emplace_back(static_cast<std::uint8_t>(a & 0xFF), static_cast<std::uint8_t>(b & 0xFF));
    }
    const std::size_t entries = std::max(index_size, shapes);
    for (std::size_t i = 0; i < entries && r.has(8); ++i) {
      const std::uint32_t code = r.u16();
      const std::size_t length = r.u16();
      const std::size_t offset = r.u32();
      if (code == 0 && length == 0 && offset == 0) continue;  // an empty slot
      if (code == 0 && f->above_ > 0) continue;
      add(code, record_at(offset, length));
    }
  }
  if (f->glyphs_.empty()) return fail("no shapes");
  if (!(f->above_ > 0)) f->above_ = 1;
  return f;
}

std::unique_ptr<ShxFont> ShxFont::load(const std::string& path, std::string* error) {
  std::string data;
  switch (io::read_file(io::path_of(path), data, kMaxFileSize)) {
    case io::ReadStatus::Ok:
      break;
    case io::ReadStatus::TooLarge:
      if (error) *error = "too large";
      return nullptr;
    case io::ReadStatus::CannotOpen:
    case io::ReadStatus::OutOfMemory:
      if (error) *error = "cannot be read";
      return nullptr;
  }
  return parse(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), error);
}

std::vector<std::uint32_t> ShxFont::codes() const {
  std::vector<std::uint32_t> out;
  out.reserve(glyphs_.size());
  for (const auto& g : glyphs_) out.push_back(g.first);
  return out;
}

bool ShxFont::is_lead_byte(std::uint8_t byte) const {
  for (const auto& [a, b] : escapes_) {
    if (byte >= a && byte <= b) return true;
  }
  return false;
}

std::optional<ShxGlyph> ShxFont::glyph(std::uint32_t code, bool vertical) const {
  if (!has(code)) return std::nullopt;
  Run run{.font = *this, .vertical = vertical, .out = {}, .stack = {}};
  run.shape(code, 0, 1, 1);
  run.out.end = {run.x, run.y};
  // Strokes of a single point draw nothing.
  std::erase_if(run.out.strokes, [](const auto& s) { return s.size() < 2; });
  return std::move(run.out);
}

}  // namespace velloran::engine::fonts
