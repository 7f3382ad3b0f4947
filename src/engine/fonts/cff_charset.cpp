#include "engine/fonts/cff_charset.h"

#include <optional>

namespace velloran::engine::fonts {
namespace {

// Every read is checked against the table's end: the table comes from a
// font file, which may be damaged.
class Reader {
 public:
  explicit Reader(std::string_view d) : d_(d) {}
  bool has(std::size_t at, std::size_t n) const { return at <= d_.size() && n <= d_.size() - at; }
  unsigned u8(std::size_t at) const { return static_cast<unsigned char>(d_[at]); }
  unsigned u16(std::size_t at) const { return (u8(at) << 8) | u8(at + 1); }
  std::optional<std::size_t> offset(std::size_t at, unsigned size) const {
    if (size < 1 || size > 4 || !has(at, size)) return std::nullopt;
    std::size_t v = 0;
    for (unsigned i = 0; i < size; ++i) v = (v << 8) | u8(at + i);
    return v;
  }
  std::size_t size() const { return d_.size(); }

 private:
  std::string_view d_;
};

struct Index {
  unsigned count = 0;
  std::size_t end = 0;  // first byte after the INDEX
  std::size_t first_start = 0, first_end = 0;  // data of the first element
};

std::optional<Index> read_index(const Reader& r, std::size_t at) {
  if (!r.has(at, 2)) return std::nullopt;
  Index ix{.count = r.u16(at)};
  if (ix.count == 0) {
    ix.end = at + 2;
    return ix;
  }
  if (!r.has(at + 2, 1)) return std::nullopt;
  const unsigned off_size = r.u8(at + 2);
  const std::size_t offsets = at + 3;
  const std::size_t data = offsets + (static_cast<std::size_t>(ix.count) + 1) * off_size - 1;
  auto first = r.offset(offsets, off_size);
  auto second = r.offset(offsets + off_size, off_size);
  auto last = r.offset(offsets + static_cast<std::size_t>(ix.count) * off_size, off_size);
  if (!first || !second || !last || *first > *second || !r.has(data, *last)) return std::nullopt;
  ix.first_start = data + *first;
  ix.first_end = data + *second;
  ix.end = data + *last;
  return ix;
}

struct TopDict {
  bool ros = false;
  std::optional<std::size_t> charset;
};

std::optional<TopDict> read_top_dict(const Reader& r, std::size_t start, std::size_t end) {
  TopDict top;
  std::vector<double> operands;
  for (std::size_t i = start; i < end;) {
    const unsigned b = r.u8(i);
    if (b <= 21) {
      unsigned op = b;
      if (b == 12) {
        if (i + 1 >= end) return std::nullopt;
        op = 1200 + r.u8(i + 1);
        ++i;
      }
      ++i;
      if (op == 1230) top.ros = true;
      if (op == 15 && !operands.empty() && operands.back() >= 0) top.charset = static_cast<std::size_t>(operands.back());
      operands.clear();
    } else if (b == 28) {
      if (i + 3 > end) return std::nullopt;
      operands.push_back(static_cast<std::int16_t>(r.u16(i + 1)));
      i += 3;
    } else if (b == 29) {
      if (i + 5 > end) return std::nullopt;
      operands.push_back(static_cast<std::int32_t>((r.u16(i + 1) << 16) | r.u16(i + 3)));
      i += 5;
    } else if (b == 30) {
      // Real numbers: nibbles up to an 0xF nibble; their value is not needed.
      ++i;
      while (i < end && (r.u8(i) & 0x0F) != 0x0F && (r.u8(i) & 0xF0) != 0xF0) ++i;
      ++i;
      operands.push_back(0);
    } else if (b >= 32 && b <= 246) {
      operands.push_back(static_cast<int>(b) - 139);
      ++i;
    } else if (b >= 247 && b <= 250) {
      if (i + 2 > end) return std::nullopt;
      operands.push_back((static_cast<int>(b) - 247) * 256 + static_cast<int>(r.u8(i + 1)) + 108);
      i += 2;
    } else if (b >= 251 && b <= 254) {
      if (i + 2 > end) return std::nullopt;
      operands.push_back(-(static_cast<int>(b) - 251) * 256 - static_cast<int>(r.u8(i + 1)) - 108);
      i += 2;
    } else {
      return std::nullopt;
    }
    if (operands.size() > 48) return std::nullopt;
  }
  return top;
}

std::optional<TopDict> read_top(const Reader& r) {
  if (!r.has(0, 4)) return std::nullopt;
  auto names = read_index(r, r.u8(2));
  if (!names) return std::nullopt;
  auto tops = read_index(r, names->end);
  if (!tops || tops->count == 0) return std::nullopt;
  return read_top_dict(r, tops->first_start, tops->first_end);
}

}  // namespace

bool cff_is_cid_keyed(std::string_view cff) {
  auto top = read_top(Reader(cff));
  return top && top->ros;
}

std::vector<std::uint32_t> cff_cids(std::string_view cff, unsigned glyph_count) {
  const Reader r(cff);
  if (glyph_count == 0) return {};
  auto top = read_top(r);
  if (!top || !top->ros || !top->charset || *top->charset < 3) return {};

  std::vector<std::uint32_t> cids{0};  // glyph 0 is CID 0
  cids.reserve(glyph_count);
  std::size_t at = *top->charset;
  if (!r.has(at, 1)) return {};
  const unsigned format = r.u8(at++);
  while (cids.size() < glyph_count) {
    if (format == 0) {
      if (!r.has(at, 2)) return {};
      cids.push_back(r.u16(at));
      at += 2;
    } else if (format == 1 || format == 2) {
      const std::size_t len = format == 1 ? 3 : 4;
      if (!r.has(at, len)) return {};
      const unsigned first = r.u16(at);
      const unsigned left = format == 1 ? r.u8(at + 2) : r.u16(at + 2);
      for (unsigned k = 0; k <= left && cids.size() < glyph_count; ++k) cids.push_back(first + k);
      at += len;
    } else {
      return {};
    }
  }
  return cids;
}

}  // namespace velloran::engine::fonts
