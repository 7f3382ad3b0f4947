/*
 * Decodes a proxy entity's graphics stream into model entities that the plot stage can draw.
 * decode_proxy_graphics runs a Decoder: run walks the header and each record, and record
 * dispatches by type. Attribute records change the current EntityProps, matrix records change the
 * current transform, and geometry records become entities through emit, which stamps them with the
 * current props. Bytes and Bits read little-endian and DWG bit-coded data, throwing Bad on any
 * overrun or non-finite number; Bad or running out of memory marks the whole stream bad. Caps on
 * size, record count, items and transform depth bound the work.
 */
#include "engine/model/proxy_graphics.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>

#include "engine/model/utf8.h"

namespace velloran::engine {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kRadToDeg = 180.0 / std::numbers::pi;

// Record types.
enum : std::uint32_t {
  // Type numbers as stored in each record's header; any type not handled in record falls to its
  // default case and is skipped.
  kExtents = 1,
  kCircle = 2,
  kCircle3P = 3,
  kArc = 4,
  kArc3P = 5,
  kPolyline = 6,
  kPolygon = 7,
  kMesh = 8,
  kShell = 9,
  kText = 10,
  kText2 = 11,
  kXLine = 12,
  kRay = 13,
  kColor = 14,
  kLayer = 16,
  kLinetype = 18,
  kMarker = 19,
  kFill = 20,
  kTrueColor = 22,
  kLineweight = 23,
  kLtscale = 24,
  kThickness = 25,
  kPlotStyle = 26,
  kPushClip = 27,
  kPopClip = 28,
  kPushMatrix = 29,
  kPushMatrix2 = 30,
  kPopMatrix = 31,
  kPolylineNormals = 32,
  kLwPolyline = 33,
  kMaterial = 34,
  kMapper = 35,
  kUnicodeText = 36,
  kUnicodeText2 = 38,
};

struct Bad {};  // thrown inside the decoder: the stream is unusable

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double len(Vec3 a) { return std::sqrt(dot(a, a)); }
// A zero vector yields the z axis rather than NaNs, so an Ocs built from it stays defined.
Vec3 unit(Vec3 a) {
  const double l = len(a);
  return l > 0 ? a * (1 / l) : Vec3{0, 0, 1};
}
bool finite(Vec3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

// The object coordinate system of a normal (the arbitrary axis algorithm).
struct Ocs {
  Vec3 ax, ay, az;
  // Example: normal (0,0,1) has |x| and |y| under 1/64, so ax = unit((0,1,0) × (0,0,1)) = (1,0,0)
  // and ay = (0,1,0); normal (1,0,0) takes the other branch, giving ax = (0,1,0) and ay = (0,0,1).
  explicit Ocs(Vec3 n) : az(unit(n)) {
    const double k = 1.0 / 64;
    ax = unit(std::fabs(az.x) < k && std::fabs(az.y) < k ? cross(Vec3{0, 1, 0}, az) : cross(Vec3{0, 0, 1}, az));
    ay = cross(az, ax);
  }
  // The axes are orthonormal, so the dot products are the point's OCS coordinates; z is its
  // elevation along the normal.
  Vec3 from_wcs(Vec3 p) const { return {dot(p, ax), dot(p, ay), dot(p, az)}; }
};

// An affine map of points: the upper three rows of a 4x4 matrix, row-major.
struct Affine {
  // Starts as the identity; m[3], m[7] and m[11] hold the translation.
  std::array<double, 12> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  Vec3 point(Vec3 p) const {
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
  }
  // Ignores the translation, for directions and axis vectors.
  Vec3 vector(Vec3 v) const {
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
            m[8] * v.x + m[9] * v.y + m[10] * v.z};
  }
  // This map applied after `inner`: p -> this(inner(p)).
  Affine times(const Affine& inner) const {
    Affine r;
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 4; ++col) {
        // A 4x4 product whose implied fourth rows are 0 0 0 1: only the translation column adds
        // this map's own offset.
        double s = col == 3 ? m[row * 4 + 3] : 0;
        for (int k = 0; k < 3; ++k) s += m[row * 4 + k] * inner.m[k * 4 + col];
        r.m[row * 4 + col] = s;
      }
    }
    return r;
  }
  // Exact comparison, so that lwpolyline keeps an untransformed polyline as it was read.
  bool identity() const {
    static const Affine id;
    return m == id.m;
  }
};

// Reads one record's data, little-endian, each read checked against its end.
class Bytes {
 public:
  // Sees only [p, p + n), so a record's reads cannot spill into the next record.
  Bytes(const unsigned char* p, std::size_t n) : p_(p), n_(n) {}
  std::size_t left() const { return n_ - at_; }
  void need(std::size_t k) const {
    if (k > left()) throw Bad{};
  }
  std::uint32_t u32() {
    need(4);
    std::uint32_t v = 0;
    // Little-endian: the byte at at_ + 3 ends up most significant.
    for (int i = 3; i >= 0; --i) v = (v << 8) | p_[at_ + i];
    at_ += 4;
    return v;
  }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  double f64() {
    need(8);
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p_[at_ + i];
    at_ += 8;
    double d;
    std::memcpy(&d, &v, 8);
    // NaN and infinity stop here, so no geometry built from the stream holds them.
    if (!std::isfinite(d)) throw Bad{};
    return d;
  }
  Vec3 point() {
    const double x = f64(), y = f64(), z = f64();
    return {x, y, z};
  }
  // A count of items of `item_size` bytes each that must fit in what is left.
  std::size_t count(std::size_t item_size) {
    const std::uint32_t c = u32();
    // The 64-bit product cannot overflow for a 32-bit count; item_size 0 skips the check. Example:
    // a count of 10 points of 24 bytes needs 240 bytes left.
    if (item_size && static_cast<std::uint64_t>(c) * item_size > left()) throw Bad{};
    return c;
  }
  // A zero-terminated string padded to a multiple of four bytes.
  std::string_view padded() {
    // The view points into the caller's bytes; each caller here turns it into a std::string before
    // those go away. Example: "AB" and its zero end at offset 3, so the next read starts at 4.
    const std::size_t from = at_;
    while (at_ < n_ && p_[at_] != 0) ++at_;
    // No terminator before the end is a bad stream.
    if (at_ >= n_) throw Bad{};
    const std::string_view s(reinterpret_cast<const char*>(p_ + from), at_ - from);
    skip_to_pad(at_ + 1);
    return s;
  }
  // A UTF-16LE string ended by a zero unit, padded to four bytes; as UTF-8.
  std::string padded_unicode() {
    std::string out;
    // A high surrogate waits for the next unit; a low one without it becomes U+FFFD, and a high
    // one followed by anything else is dropped. Example: D83D then DE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600.
    std::uint32_t high = 0;
    for (;;) {
      need(2);
      const std::uint32_t u = p_[at_] | (p_[at_ + 1] << 8);
      at_ += 2;
      if (u == 0) break;
      if (u >= 0xD800 && u < 0xDC00) {
        high = u;
        continue;
      }
      std::uint32_t cp = u;
      if (u >= 0xDC00 && u < 0xE000) {
        cp = high ? 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00) : 0xFFFD;
      }
      high = 0;
      append_utf8(out, cp);
    }
    // Padding counts from the unit after the terminator, as in padded.
    skip_to_pad(at_);
    return out;
  }
  const unsigned char* here() const { return p_ + at_; }

 private:
  // Rounds up to a multiple of four, clamped to the end so left() never wraps. Example: to = 5
  // gives 8.
  void skip_to_pad(std::size_t to) { at_ = std::min(n_, (to + 3) & ~std::size_t{3}); }
  const unsigned char* p_;
  std::size_t n_;
  std::size_t at_ = 0;
};

// The DWG bit encoding of the lightweight polyline record.
class Bits {
 public:
  Bits(const unsigned char* p, std::size_t n) : p_(p), bits_(n * 8) {}
  unsigned bit() {
    if (at_ >= bits_) throw Bad{};
    // Most significant bit of each byte first.
    const unsigned b = (p_[at_ >> 3] >> (7 - (at_ & 7))) & 1u;
    ++at_;
    return b;
  }
  unsigned bits(int n) {
    unsigned v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | bit();
    return v;
  }
  unsigned char byte() { return static_cast<unsigned char>(bits(8)); }
  std::uint32_t raw_u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(byte()) << (8 * i);
    return v;
  }
  double raw_double() {
    std::array<unsigned char, 8> b{};
    for (auto& c : b) c = byte();
    return from_bytes(b);
  }
  // Two-bit prefix: 0 a little-endian 16-bit value, 1 one byte, 2 zero without data, 3 the value
  // 256 without data.
  unsigned bs() {
    switch (bits(2)) {
      case 0: return byte() | (byte() << 8);
      case 1: return byte();
      case 2: return 0;
      default: return 256;
    }
  }
  std::uint32_t bl() {
    // As bs, but 0 reads 32 bits and prefix 3 is a bad stream.
    switch (bits(2)) {
      case 0: return raw_u32();
      case 1: return byte();
      case 2: return 0;
      default: throw Bad{};
    }
  }
  double bd() {
    // Prefixes 1 and 2 stand for 1.0 and 0.0 with no data following.
    switch (bits(2)) {
      case 0: return raw_double();
      case 1: return 1.0;
      case 2: return 0.0;
      default: throw Bad{};
    }
  }
  // A double stored as a change of `def`.
  double dd(double def) {
    // Starts from the bytes of def: prefix 0 keeps def, 1 replaces its four low bytes, 2 replaces
    // bytes 4 and 5 and then the four low bytes, 3 reads a whole new double.
    std::array<unsigned char, 8> b{};
    std::memcpy(b.data(), &def, 8);
    switch (bits(2)) {
      case 0: return def;
      case 1:
        for (int i = 0; i < 4; ++i) b[i] = byte();
        return from_bytes(b);
      case 2:
        b[4] = byte();
        b[5] = byte();
        for (int i = 0; i < 4; ++i) b[i] = byte();
        return from_bytes(b);
      default: return raw_double();
    }
  }
  std::size_t bits_left() const { return bits_ - at_; }

 private:
  static double from_bytes(const std::array<unsigned char, 8>& b) {
    double d;
    std::memcpy(&d, b.data(), 8);  // little-endian hosts
    if (!std::isfinite(d)) throw Bad{};
    return d;
  }
  const unsigned char* p_;
  std::size_t bits_;
  std::size_t at_ = 0;
};

class Decoder {
 public:
  // base_ keeps the entity's own props, which kLtscale scales from; props_ is the state that
  // attribute records change and emit copies into each entity.
  Decoder(const EntityProps& props, const ProxyTables& tables) : base_(props), props_(props), tables_(tables) {}

  void run(std::string_view bytes) {
    // Under eight bytes there is no header; the upper cap bounds memory before any parsing.
    if (bytes.size() < 8 || bytes.size() > kProxyMaxBytes) throw Bad{};
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    Bytes head(p, bytes.size());
    // Header: the stream's total size, then its record count. Bytes past total are ignored.
    const std::uint32_t total = head.u32();
    const std::uint32_t count = head.u32();
    if (total < 8 || total > bytes.size() || count > kProxyMaxRecords) throw Bad{};
    std::size_t at = 8;
    for (std::uint32_t i = 0; i < count; ++i) {
      // Each record holds its own size (header included) and type, then size - 8 bytes of data.
      // The data gets its own Bytes, and the next record is found by at += size, so a record read
      // only in part does not shift the rest. Example: at 8 with size 40, the data spans 16..48
      // and the next record starts at 48.
      if (at + 8 > total) throw Bad{};
      Bytes rec(p + at, total - at);
      const std::uint32_t size = rec.u32();
      const std::uint32_t type = rec.u32();
      // Checked before size - 8 is taken, so that cannot wrap, and the record must fit in what
      // total leaves.
      if (size < 8 || size > total - at) throw Bad{};
      Bytes data(p + at + 8, size - 8);
      record(type, data);
      at += size;
    }
  }

  std::vector<Entity> take() { return std::move(out_); }

 private:
  void record(std::uint32_t type, Bytes& d) {
    switch (type) {
      case kCircle: {
        // Centre, radius, normal: a full turn in the plane of the normal.
        const Vec3 c = d.point();
        const double r = d.f64();
        const Vec3 n = d.point();
        circle(c, r, n, 0, kTwoPi, true);
        break;
      }
      case kCircle3P:
      case kArc3P: {
        const Vec3 a = d.point(), b = d.point(), c = d.point();
        // A circle through the three points, or the arc from the first point to the third.
        three_point(a, b, c, type == kCircle3P);
        break;
      }
      case kArc: {
        const Vec3 c = d.point();
        const double r = d.f64();
        const Vec3 n = d.point();
        // The start value is used as a direction from the centre, projected into the plane; sweep
        // is in radians, its sign the direction about the normal.
        const Vec3 start = d.point();
        const double sweep = d.f64();
        arc(c, r, n, start, sweep);
        break;
      }
      case kPolyline:
      case kPolygon:
      case kPolylineNormals: {
        // 24 bytes a point; count rejects a count that cannot fit before anything is reserved.
        // kPolygon closes the outline.
        const std::size_t n = d.count(24);
        std::vector<Vec3> pts;
        pts.reserve(n);
        items(n);
        for (std::size_t i = 0; i < n; ++i) pts.push_back(d.point());
        polyline(std::move(pts), type == kPolygon);
        break;
      }
      case kMesh: mesh(d); break;
      case kShell: shell(d); break;
      case kText:
      case kUnicodeText: {
        // Position, normal and baseline direction in stream coordinates; oblique is in radians.
        // Eight-bit strings go through ansi.
        const Vec3 at = d.point(), normal = d.point(), dir = d.point();
        const double height = d.f64(), width = d.f64(), oblique = d.f64();
        std::string s = type == kText ? ansi(d.padded()) : d.padded_unicode();
        text(std::move(s), at, normal, dir, height, width, oblique, {}, false, false);
        break;
      }
      case kText2:
      case kUnicodeText2: {
        const bool wide = type == kUnicodeText2;
        const Vec3 at = d.point(), normal = d.point(), dir = d.point();
        std::string s = wide ? d.padded_unicode() : ansi(d.padded());
        d.i32();  // length
        d.i32();  // raw
        const double height = d.f64(), width = d.f64(), oblique = d.f64();
        d.f64();  // tracking
        // Mirroring flags; the other fields are read only to reach the font name.
        const bool backwards = d.u32() != 0, upside_down = d.u32() != 0;
        d.u32();  // vertical
        d.u32();  // underline
        d.u32();  // overline
        std::string font;
        // Wide form: four flag fields and a skipped typeface name come before the font name used
        // for the style.
        if (wide) {
          for (int i = 0; i < 4; ++i) d.u32();  // bold, italic, charset, pitch
          d.padded_unicode();                   // typeface
          font = d.padded_unicode();
        } else {
          font = std::string(d.padded());
        }
        text(std::move(s), at, normal, dir, height, width, oblique, font, backwards, upside_down);
        break;
      }
      case kXLine:
      case kRay: {
        // Both points are transformed before the direction is taken; coincident points give no
        // line.
        const Vec3 a = t_.point(d.point()), b = t_.point(d.point());
        if (len(b - a) == 0) break;
        emit(XLineEnt{a, unit(b - a), type == kRay});
        break;
      }
      case kColor: {
        const std::uint32_t aci = d.u32();
        // Numbers above 256 fall back to BYLAYER.
        props_.color = Color{aci <= 256 ? static_cast<int>(aci) : Color::kByLayer, {}};
        break;
      }
      case kTrueColor: {
        const std::uint32_t raw = d.u32();
        Color c;
        // The top byte says how the rest is read: 0xC1 gives BYBLOCK, 0xC2 an RGB in the low 24
        // bits with index 7, 0xC3 a palette index in the low byte, anything else BYLAYER.
        switch (raw >> 24) {
          case 0xC1: c.aci = Color::kByBlock; break;
          case 0xC2: c.aci = 7; c.rgb = raw & 0xFFFFFF; break;
          case 0xC3: c.aci = static_cast<int>(raw & 0xFF); break;
          default: c.aci = Color::kByLayer; break;
        }
        props_.color = c;
        break;
      }
      case kLayer: {
        const std::uint32_t i = d.u32();
        // An index into the reader's layer names; out of range keeps the current layer.
        if (i < tables_.layers.size()) props_.layer = tables_.layers[i];
        break;
      }
      case kLinetype: {
        const std::uint32_t i = d.u32();
        // 0x7FFF and 0x7FFE select BYLAYER and BYBLOCK; any other index past the table keeps the
        // current linetype.
        if (i == 0x7FFF) props_.linetype = "BYLAYER";
        else if (i == 0x7FFE) props_.linetype = "BYBLOCK";
        else if (i < tables_.linetypes.size()) props_.linetype = tables_.linetypes[i];
        break;
      }
      case kLineweight: {
        const std::int32_t w = d.i32();
        // Accepts 0..211 hundredths of a millimetre or the codes -3..-1; any other value is
        // ignored.
        if (w >= 0 && w <= 211) props_.lineweight = w;
        else if (w >= kLineweightDefault && w < 0) props_.lineweight = w;
        break;
      }
      case kLtscale: {
        const double s = d.f64();
        // Scales the entity's own scale, not the current one: two records of 2 leave 2 × base, not
        // 4 × base. Zero, negative or NaN is ignored.
        if (s > 0) props_.linetype_scale = base_.linetype_scale * s;
        break;
      }
      // Governs whether later closed polygons are filled (see polyline).
      case kFill: fill_ = d.u32() != 0; break;
      case kPushMatrix: {
        // All sixteen doubles are read to consume the record; only the upper three rows are kept.
        std::array<double, 16> v{};
        for (double& x : v) x = d.f64();
        Affine a;
        std::copy(v.begin(), v.begin() + 12, a.m.begin());
        push(a);
        break;
      }
      case kPushMatrix2: {
        // A plane's normal: its object coordinate system.
        const Vec3 n = d.point();
        if (len(n) == 0) throw Bad{};
        const Ocs o(n);
        Affine a;
        // The columns are the OCS axes, so the map takes OCS coordinates of that plane to world
        // coordinates.
        a.m = {o.ax.x, o.ay.x, o.az.x, 0, o.ax.y, o.ay.y, o.az.y, 0, o.ax.z, o.ay.z, o.az.z, 0};
        push(a);
        break;
      }
      case kPopMatrix:
        // A pop without a push is a bad stream.
        if (stack_.empty()) throw Bad{};
        t_ = stack_.back();
        stack_.pop_back();
        break;
      case kLwPolyline: lwpolyline(d); break;
      // Read for their place only: bounds, markers, thickness, plot
      // styles, clipping, materials and mappers do not change a plot's lines.
      case kExtents:
      case kMarker:
      case kThickness:
      case kPlotStyle:
      case kPushClip:
      case kPopClip:
      case kMaterial:
      case kMapper:
      default:
        break;
    }
  }

  void push(const Affine& a) {
    // The depth cap bounds the stack; non-finite entries are rejected before composing.
    if (stack_.size() >= kProxyMaxTransformDepth) throw Bad{};
    for (double x : a.m) {
      if (!std::isfinite(x)) throw Bad{};
    }
    stack_.push_back(t_);
    // The new matrix applies first, then the current one: p maps to old(a(p)).
    t_ = t_.times(a);
  }

  void items(std::size_t n) {
    // A running total over the whole stream, so many small records are bounded like one large one.
    items_ += n;
    if (items_ > kProxyMaxItems) throw Bad{};
  }

  std::string ansi(std::string_view s) const {
    // Without a decoding callback the bytes are kept as they are.
    return tables_.decode_text ? tables_.decode_text(s) : std::string(s);
  }

  template <class G>
  void emit(G&& g) {
    // Each entity counts towards the item cap. Extrusion is reset to the world z axis; the
    // overload below then sets a plane's normal.
    items(1);
    Entity e;
    e.props = props_;
    e.props.extrusion = Vec3{0, 0, 1};
    e.geometry = std::forward<G>(g);
    out_.push_back(std::move(e));
  }
  template <class G>
  void emit(G&& g, Vec3 normal) {
    emit(std::forward<G>(g));
    out_.back().props.extrusion = normal;
  }

  // The conic c + u cos t + v sin t for t from t0 to t1 (counter-clockwise
  // about u x v), in the stream's coordinates: a circle or arc where the
  // transform keeps it round, else an ellipse.
  void conic(Vec3 c, Vec3 u, Vec3 v, double t0, double t1, bool full) {
    // Centre and both semi-axes go through the transform first, so a circle under a non-uniform
    // scale arrives as unequal or skewed axes.
    c = t_.point(c);
    u = t_.vector(u);
    v = t_.vector(v);
    const Vec3 n = cross(u, v);
    const double lu = len(u), lv = len(v);
    // Zero or NaN axes, parallel axes or a non-finite centre draw nothing.
    if (!finite(c) || !(lu > 0) || !(lv > 0) || len(n) <= 1e-12 * lu * lv) return;
    const Vec3 normal = unit(n);
    auto at = [&](double t) { return u * std::cos(t) + v * std::sin(t); };
    // Equal lengths and perpendicular within 1e-9: the image is round, so a CircleEnt or ArcEnt in
    // the OCS of its normal. The start angle comes from the start point's direction in that OCS
    // and the sweep is kept, so the end is start + (t1 - t0) in degrees.
    if (std::fabs(lu - lv) <= 1e-9 * lu && std::fabs(dot(u, v)) <= 1e-9 * lu * lv) {
      const Ocs o(normal);
      const Vec3 center = o.from_wcs(c);
      if (full) {
        emit(CircleEnt{center, lu}, normal);
        return;
      }
      const Vec3 s = o.from_wcs(at(t0));
      const double start = std::atan2(s.y, s.x) * kRadToDeg;
      emit(ArcEnt{center, lu, start, start + (t1 - t0) * kRadToDeg}, normal);
      return;
    }
    // Else the parameter where |at(t)| is extreme: for u cos t + v sin t, tm = ½ atan2(2u·v, u·u −
    // v·v). That is the major or the minor axis; a quarter turn on gives the other. Example: u =
    // (2,0,0), v = (1,1,0) gives u·v = 2, u·u − v·v = 2, tm = π/8.
    double tm = 0.5 * std::atan2(2 * dot(u, v), dot(u, u) - dot(v, v));
    Vec3 major = at(tm), minor = at(tm + std::numbers::pi / 2);
    if (len(minor) > len(major)) {
      tm += std::numbers::pi / 2;
      major = at(tm);
      minor = at(tm + std::numbers::pi / 2);
    }
    EllipseEnt el;
    el.center = c;
    el.major_axis = major;
    el.ratio = len(minor) / len(major);
    // Parameters are shifted to count from the major axis: t measured from u becomes t - tm.
    el.start_param = full ? 0 : t0 - tm;
    el.end_param = full ? kTwoPi : t1 - tm;
    emit(std::move(el), normal);
  }

  void circle(Vec3 c, double r, Vec3 n, double t0, double t1, bool full) {
    // Radius not above zero (NaN too) or a zero normal draws nothing; the OCS axes scaled by r
    // become the conic's u and v.
    if (!(r > 0) || len(n) == 0) return;
    const Ocs o(n);
    conic(c, o.ax * r, o.ay * r, t0, t1, full);
  }

  void arc(Vec3 c, double r, Vec3 n, Vec3 start, double sweep) {
    if (!(r > 0) || len(n) == 0) return;
    const Vec3 z = unit(n);
    // Start projected into the plane; when it lies along the normal, the OCS x axis stands in.
    Vec3 x = start - z * dot(start, z);
    if (len(x) == 0) x = Ocs(z).ax;
    x = unit(x);
    const Vec3 y = cross(z, x);
    // A sweep of a full turn or more is a circle. A negative sweep runs t from sweep to 0, the
    // same arc traced the other way. Example: sweep -π/2 draws t from -π/2 to 0.
    if (std::fabs(sweep) >= kTwoPi) {
      conic(c, x * r, y * r, 0, kTwoPi, true);
    } else if (sweep >= 0) {
      conic(c, x * r, y * r, 0, sweep, false);
    } else {
      conic(c, x * r, y * r, sweep, 0, false);
    }
  }

  void three_point(Vec3 a, Vec3 b, Vec3 c, bool full) {
    const Vec3 ab = b - a, ac = c - a;
    const Vec3 n = cross(ab, ac);
    const double nn = dot(n, n);
    // Collinear or coincident points (|n|² tiny against |ab|²·|ac|²) become a polyline through the
    // three.
    if (!(nn > 1e-24 * dot(ab, ab) * dot(ac, ac))) {
      polyline({a, b, c}, false);  // on one line
      return;
    }
    // Circumcentre: a + (|ac|²(n × ab) + |ab|²(ac × n)) / (2|n|²). Example: a = (1,0,0), b =
    // (0,1,0), c = (-1,0,0) give n = (0,0,2), |n|² = 4, and centre (0,0,0), radius 1.
    const Vec3 center = a + (cross(n, ab) * dot(ac, ac) + cross(ac, n) * dot(ab, ab)) * (1 / (2 * nn));
    const Vec3 z = unit(n);
    const Vec3 u = a - center;
    const double r = len(u);
    const Vec3 x = unit(u), y = cross(z, x);
    if (full) {
      conic(center, x * r, y * r, 0, kTwoPi, true);
      return;
    }
    // The angle from a to c counter-clockwise about n; a non-positive result adds a full turn, so
    // the arc goes forward. Example continued: x = (1,0,0), y = (0,1,0), e = (-1,0,0) gives sweep
    // π, passing b at π/2.
    const Vec3 e = c - center;
    double sweep = std::atan2(dot(e, y), dot(e, x));
    if (sweep <= 0) sweep += kTwoPi;
    conic(center, x * r, y * r, 0, sweep, false);
  }

  void polyline(std::vector<Vec3> pts, bool closed) {
    // Points are transformed first. One point becomes a PointEnt, two open ones a LineEnt; a
    // closed filled outline becomes a solid hatch when it is planar, and any other outline a 3D
    // polyline.
    for (Vec3& p : pts) p = t_.point(p);
    if (pts.empty()) return;
    if (pts.size() == 1) {
      emit(PointEnt{pts[0]});
      return;
    }
    if (pts.size() == 2 && !closed) {
      emit(LineEnt{pts[0], pts[1]});
      return;
    }
    if (closed && fill_ && pts.size() >= 3 && filled(pts)) return;
    PolylineEnt pl;
    pl.kind = PolylineEnt::Kind::Polyline3D;
    pl.points = std::move(pts);
    pl.closed = closed;
    emit(std::move(pl));
  }

  // A filled polygon: a solid hatch in the polygon's plane; false when the
  // points do not lie in one plane.
  bool filled(const std::vector<Vec3>& pts) {
    // Newell's sum gives the plane's normal for non-convex outlines too, its length twice the
    // area.
    Vec3 n{};  // Newell's normal
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const Vec3& a = pts[i];
      const Vec3& b = pts[(i + 1) % pts.size()];
      n = n + Vec3{(a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y)};
    }
    if (!(len(n) > 0)) return false;
    // Where z dominates, the normal is flipped to point up, so plan outlines keep the world z as
    // their extrusion.
    if (n.z < 0 && std::fabs(n.z) >= std::fabs(n.x) && std::fabs(n.z) >= std::fabs(n.y)) n = n * -1;
    const Ocs o(n);
    const double elevation = dot(pts[0], o.az);
    HatchPath path;
    // Bits 1 and 2 of HatchPath::flags: an external polyline path.
    path.flags = 1 | 2;
    path.is_polyline = true;
    double extent = 0;
    for (const Vec3& p : pts) extent = std::max({extent, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    for (const Vec3& p : pts) {
      const Vec3 q = o.from_wcs(p);
      // Tolerance relative to the largest coordinate, at least 1e-9; one vertex off the plane
      // means no fill, and the caller draws the outline instead.
      if (std::fabs(q.z - elevation) > 1e-9 * std::max(1.0, extent)) return false;
      path.vertices.push_back(PolyVertex{{q.x, q.y}, 0, 0, 0});
    }
    HatchEnt h;
    h.pattern_name = "SOLID";
    h.solid = true;
    h.elevation = elevation;
    h.paths.push_back(std::move(path));
    emit(std::move(h), o.az);
    return true;
  }

  void mesh(Bytes& d) {
    const std::uint32_t rows = d.u32(), cols = d.u32();
    const std::uint64_t n = static_cast<std::uint64_t>(rows) * cols;
    // Rows × columns in 64 bits, checked against the bytes left at 24 per point.
    if (n * 24 > d.left()) throw Bad{};
    items(static_cast<std::size_t>(n));
    PolylineEnt m;
    m.kind = PolylineEnt::Kind::PolygonMesh;
    m.mesh_m = static_cast<int>(rows);
    m.mesh_n = static_cast<int>(cols);
    for (std::uint64_t i = 0; i < n; ++i) m.points.push_back(t_.point(d.point()));
    // Edge, face and vertex traits follow; a plot's wires do not use them.
    if (rows == 0 || cols == 0) return;
    emit(std::move(m));
  }

  void shell(Bytes& d) {
    // Vertices, then a list of integers holding faces: each face is its side count followed by
    // that many 0-based vertex indices. Faces are stored 1-based, as PolylineEnt expects. Example:
    // entries 3, 0, 1, 2 make one triangle and advance read by 4.
    const std::size_t nv = d.count(24);
    items(nv);
    PolylineEnt m;
    m.kind = PolylineEnt::Kind::PolyfaceMesh;
    m.subdivision_mesh = true;  // faces of any number of sides
    m.points.reserve(nv);
    for (std::size_t i = 0; i < nv; ++i) m.points.push_back(t_.point(d.point()));
    const std::size_t entries = d.count(4);
    items(entries);
    std::size_t read = 0;
    while (read < entries) {
      const std::int32_t k = d.i32();
      // A negative count is taken by its magnitude; 0u - k avoids overflow at the most negative
      // value.
      const std::uint32_t sides = k < 0 ? 0u - static_cast<std::uint32_t>(k) : static_cast<std::uint32_t>(k);
      // A face must fit in the entries and the bytes left; an index past the vertex list is a bad
      // stream.
      if (sides > entries - read - 1 || static_cast<std::uint64_t>(sides) * 4 > d.left()) throw Bad{};
      std::vector<int> face;
      face.reserve(sides);
      for (std::uint32_t i = 0; i < sides; ++i) {
        const std::uint32_t v = d.u32();
        if (v >= nv) throw Bad{};
        face.push_back(static_cast<int>(v) + 1);
      }
      read += 1 + sides;
      // A face of fewer than two vertices has no edge and is dropped.
      if (face.size() >= 2) m.faces.push_back(std::move(face));
    }
    if (m.faces.empty()) return;
    emit(std::move(m));
  }

  void text(std::string s, Vec3 at, Vec3 normal, Vec3 dir, double height, double width, double oblique,
            const std::string& font, bool backwards, bool upside_down) {
    // Empty text, a height not above zero or a zero normal or direction draws nothing.
    if (s.empty() || !(height > 0) || len(normal) == 0 || len(dir) == 0) return;
    const Vec3 z = unit(normal);
    // The direction projected into the normal's plane is the baseline; y is the up direction.
    Vec3 x = dir - z * dot(dir, z);
    if (len(x) == 0) return;
    x = unit(x);
    const Vec3 y = cross(z, x);
    // Map the text's frame through the transform.
    const Vec3 p = t_.point(at);
    // The new height h2 is the part of the mapped up vector perpendicular to the mapped baseline.
    const Vec3 xs = t_.vector(x), ys = t_.vector(y * height);
    const Vec3 n2 = cross(xs, ys);
    if (!(len(xs) > 0) || !(len(n2) > 0)) return;
    const Vec3 nz = unit(n2);
    const Vec3 xu = unit(xs);
    const double h2 = len(ys - xu * dot(ys, xu));
    if (!(h2 > 0)) return;
    const Ocs o(nz);
    const Vec3 xo = o.from_wcs(xu);
    TextEnt t;
    t.text = std::move(s);
    t.insert = o.from_wcs(p);
    t.height = h2;
    t.rotation_deg = std::atan2(xo.y, xo.x) * kRadToDeg;
    // Stored width factor (1 when not positive) times the baseline's stretch over the height's
    // stretch. Example: a uniform scale of 2 gives len(xs) = 2 and h2 / height = 2, leaving the
    // factor unchanged.
    t.width_factor = (width > 0 ? width : 1.0) * len(xs) / (h2 / height);
    // Read in radians, stored in degrees.
    t.oblique_deg = oblique * kRadToDeg;
    t.mirror_x = backwards;
    t.mirror_y = upside_down;
    // The font name becomes a style through the reader's callback; no callback or an empty answer
    // keeps STANDARD.
    if (!font.empty() && tables_.style_for_font) {
      std::string style = tables_.style_for_font(font);
      if (!style.empty()) t.style = std::move(style);
    }
    emit(std::move(t), nz);
  }

  void lwpolyline(Bytes& d) {
    // A byte count, then that many bytes of DWG bit data that Bits reads within.
    const std::size_t size = d.count(1);
    Bits b(d.here(), size);
    // Flag bits choose the optional fields, in this order: 4 width, 8 elevation, 2 thickness
    // (skipped), 1 normal; 16 and 32 add bulge and width counts, and 512 closes the polyline.
    const unsigned flags = b.bs();
    LwPolylineEnt pl;
    Vec3 normal{0, 0, 1};
    if (flags & 4) pl.constant_width = b.bd();
    if (flags & 8) pl.elevation = b.bd();
    if (flags & 2) b.bd();  // thickness
    if (flags & 1) normal = Vec3{b.bd(), b.bd(), b.bd()};
    const std::uint32_t points = b.bl();
    const std::uint32_t bulges = (flags & 16) ? b.bl() : 0;
    const std::uint32_t widths = (flags & 32) ? b.bl() : 0;
    // At least two bits a number: counts past that cannot be real.
    const std::uint64_t room = b.bits_left() / 2;
    if (points > room || bulges > room || widths > room || bulges > points || widths > points) throw Bad{};
    items(points);
    Vec2 prev{};
    for (std::uint32_t i = 0; i < points; ++i) {
      Vec2 v;
      // From R2000 on, each point after the first is stored as a change of the one before.
      if (i == 0 || !tables_.r2000_or_later) {
        v.x = b.raw_double();
        v.y = b.raw_double();
      } else {
        v.x = b.dd(prev.x);
        v.y = b.dd(prev.y);
      }
      pl.vertices.push_back(PolyVertex{v, 0, 0, 0});
      prev = v;
    }
    // Bulges and widths go to the first vertices in order; both counts were checked not to exceed
    // points.
    for (std::uint32_t i = 0; i < bulges; ++i) pl.vertices[i].bulge = b.bd();
    for (std::uint32_t i = 0; i < widths; ++i) {
      pl.vertices[i].start_width = b.bd();
      pl.vertices[i].end_width = b.bd();
    }
    pl.closed = (flags & 512) != 0;
    // An empty polyline or a zero normal draws nothing. Without a transform the polyline is kept
    // as read, in its own OCS.
    if (pl.vertices.empty() || len(normal) == 0) return;
    if (t_.identity()) {
      emit(std::move(pl), unit(normal));
      return;
    }
    // Under a transform: the vertices, their arcs kept where the map is a
    // similarity (uniform scale, turn, mirror).
    const Ocs from(normal);
    auto world = [&](Vec2 v) { return from.ax * v.x + from.ay * v.y + from.az * pl.elevation; };
    const Vec3 ex = t_.vector(from.ax), ey = t_.vector(from.ay);
    const double sx = len(ex), sy = len(ey);
    // Similar when the mapped OCS axes have equal lengths and are perpendicular within 1e-9.
    // Otherwise arcs and widths cannot be kept, and the vertices go out as a 3D polyline without
    // bulges.
    const bool similar = sx > 0 && std::fabs(sx - sy) <= 1e-9 * sx && std::fabs(dot(ex, ey)) <= 1e-9 * sx * sy;
    if (!similar) {
      std::vector<Vec3> pts;
      for (const PolyVertex& v : pl.vertices) pts.push_back(world(v.point));
      polyline(std::move(pts), pl.closed);
      return;
    }
    const Vec3 nz = unit(cross(ex, ey));
    const Ocs to(nz);
    LwPolylineEnt out = pl;
    // Widths scale by the uniform factor. Each vertex goes to world, through the transform, then
    // into the OCS of the new normal; a mirror flips nz, so bulges keep their sense. out.elevation
    // takes the last vertex's z, the same for every vertex of the mapped plane.
    out.constant_width *= sx;
    for (PolyVertex& v : out.vertices) {
      const Vec3 q = to.from_wcs(t_.point(world(v.point)));
      v.point = Vec2{q.x, q.y};
      out.elevation = q.z;
      v.start_width *= sx;
      v.end_width *= sx;
    }
    emit(std::move(out), nz);
  }

  EntityProps base_;
  EntityProps props_;
  const ProxyTables& tables_;
  // Current map from stream to world coordinates; stack_ holds the ones each push saved.
  Affine t_;
  std::vector<Affine> stack_;
  // Set by kFill records.
  bool fill_ = false;
  // Items counted so far against kProxyMaxItems.
  std::size_t items_ = 0;
  std::vector<Entity> out_;
};

// -1 for any character that is not a hexadecimal digit.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Bad or bad_alloc gives status bad with no entities, even where some were decoded; otherwise
// drawn when at least one entity came out, empty when none did.
ProxyGraphicsResult decode_proxy_graphics(std::string_view bytes, const EntityProps& props,
                                          const ProxyTables& tables) {
  ProxyGraphicsResult r;
  Decoder dec(props, tables);
  try {
    dec.run(bytes);
  } catch (const Bad&) {
    r.status = ProxyGraphicsStatus::bad;
    return r;
  } catch (const std::bad_alloc&) {
    r.status = ProxyGraphicsStatus::bad;
    return r;
  }
  r.entities = dec.take();
  r.status = r.entities.empty() ? ProxyGraphicsStatus::empty : ProxyGraphicsStatus::drawn;
  return r;
}

// Appends the bytes one line of hex text stands for, two digits a byte, high digit first. Trailing
// spaces, tabs and carriage returns are trimmed. An odd count or a non-hex character returns
// false, leaving earlier pairs appended. Example: "1Fa0\r" appends 0x1F and 0xA0.
bool append_hex_chunk(std::string& out, std::string_view hex) {
  while (!hex.empty() && (hex.back() == ' ' || hex.back() == '\r' || hex.back() == '\t')) hex.remove_suffix(1);
  if (hex.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

}  // namespace velloran::engine
