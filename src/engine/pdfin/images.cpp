/*
 * Turns a PDF image stream into file bytes a drawing can reference: a non-CMYK JPEG with a single
 * filter is kept as it is, and anything else is decoded sample by sample to 8-bit pixels and
 * written as PNG through libpng. parse_color_space reduces a PDF colour space to a ColorSpace kind
 * and component count, and to_rgb maps one pixel's component values to a packed 0xRRGGBB.
 * decode_image checks the size limits, the memory budget and the page's pixel allowance before
 * reading any data. It then picks the image-mask, grey, plain RGB or general path, adds a soft
 * mask as alpha, and calls encode_png. The ImageFault out-parameter starts as Unreadable and
 * becomes None only on success.
 */
#include "engine/pdfin/images.h"

#include <png.h>

#include <algorithm>
#include <cmath>

#include <qpdf/Buffer.hh>

#include "engine/budget.h"
#include "engine/pdfin/decoding.h"

namespace velloran::engine::pdfin {

namespace {


// Clamps a 0..1 component to 0..255; the !(v > 0) test also sends NaN to 0. For example, 0.5 gives
// lround(127.5) = 128.
std::uint8_t to_byte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<std::uint8_t>(std::lround(v * 255));
}

// Packs three components as 0xRRGGBB, so (1, 0.5, 0) gives 0xFF8000.
std::uint32_t pack(double r, double g, double b) {
  return (std::uint32_t(to_byte(r)) << 16) | (std::uint32_t(to_byte(g)) << 8) | to_byte(b);
}

// Any count other than 3 or 4 yields the default-constructed ColorSpace, the same one returned for
// DeviceGray.
ColorSpace by_components(int n) {
  ColorSpace cs;
  if (n == 3) {
    cs.kind = ColorSpace::Kind::RGB;
    cs.n = 3;
  } else if (n == 4) {
    cs.kind = ColorSpace::Kind::CMYK;
    cs.n = 4;
  }
  return cs;
}

// Device and calibrated names, including the inline-image abbreviations, map directly. For any
// other name, known is cleared so the caller can look the name up in the resources, and the
// one-component default is returned meanwhile.
ColorSpace from_name(const std::string& n, bool& known) {
  known = true;
  if (n == "DeviceGray" || n == "G" || n == "CalGray") return by_components(1);
  if (n == "DeviceRGB" || n == "RGB" || n == "CalRGB") return by_components(3);
  if (n == "DeviceCMYK" || n == "CMYK") return by_components(4);
  if (n == "Pattern") {
    ColorSpace cs;
    cs.kind = ColorSpace::Kind::Pattern;
    cs.n = 0;
    return cs;
  }
  known = false;
  return by_components(1);
}

// An 8-bit grey soft mask of the image's own size, read no further than
// that; other sizes are not resampled and leave the image opaque.
std::shared_ptr<StreamData> soft_mask(QPDFObjectHandle smask, int width, int height) {
  if (!smask.isStream()) return nullptr;
  auto dict = smask.getDict();
  auto w = dict.getKey("/Width"), h = dict.getKey("/Height"), bpc = dict.getKey("/BitsPerComponent");
  if (!w.isInteger() || !h.isInteger() || w.getIntValue() != width || h.getIntValue() != height) return nullptr;
  if (bpc.isInteger() && bpc.getIntValue() != 8) return nullptr;
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  auto data = read_stream(smask, qpdf_dl_all, pixels);
  if (data->damaged() || data->size() < pixels) return nullptr;
  return data;
}

}  // namespace

// Resolves names, resource entries and array families recursively. Past a depth of 8 it gives up
// with the one-component default, which also ends cycles between resource entries and Indexed
// bases.
ColorSpace parse_color_space(QPDFObjectHandle cs, QPDFObjectHandle resources, int depth) {
  if (depth > 8) return by_components(1);
  if (cs.isName()) {
    bool known = false;
    ColorSpace r = from_name(name_of(cs), known);
    if (known) return r;
    if (resources.isDictionary()) {
      auto table = resources.getKey("/ColorSpace");
      // The entry is resolved with a null resources handle, so a named entry that names another
      // resource entry falls back to the default rather than chaining.
      if (table.isDictionary() && table.hasKey(cs.getName()))
        return parse_color_space(table.getKey(cs.getName()), QPDFObjectHandle::newNull(), depth + 1);
    }
    return r;
  }
  if (!cs.isArray() || cs.getArrayNItems() < 1) return by_components(1);
  const std::string family = name_of(cs.getArrayItem(0));
  const int items = cs.getArrayNItems();
  // ICCBased prefers its /Alternate, then its /N component count, and otherwise assumes 3
  // components.
  if (family == "ICCBased" && items >= 2) {
    auto stream = cs.getArrayItem(1);
    if (stream.isStream()) {
      auto dict = stream.getDict();
      auto alt = dict.getKey("/Alternate");
      if (!alt.isNull()) return parse_color_space(alt, resources, depth + 1);
      auto n = dict.getKey("/N");
      if (n.isInteger()) return by_components(static_cast<int>(n.getIntValue()));
    }
    return by_components(3);
  }
  // Indexed: an Indexed base is read as RGB, base_n is at least 1, hival is clamped to 0..255, and
  // the lookup table comes from a string or from a stream read up to 4096 bytes. With fewer than
  // four items, the lookup stays empty.
  if (family == "Indexed" || family == "I") {
    ColorSpace r;
    r.kind = ColorSpace::Kind::Indexed;
    r.n = 1;
    if (items >= 4) {
      const ColorSpace base = parse_color_space(cs.getArrayItem(1), resources, depth + 1);
      r.base = base.kind == ColorSpace::Kind::Indexed ? ColorSpace::Kind::RGB : base.kind;
      r.base_n = std::max(1, base.n);
      auto hival = cs.getArrayItem(2);
      r.hival = hival.isNumber() ? std::clamp(static_cast<int>(hival.getNumericValue()), 0, 255) : 0;
      auto lookup = cs.getArrayItem(3);
      if (lookup.isString()) {
        r.lookup = lookup.getStringValue();
      } else if (lookup.isStream()) {
        auto data = read_stream(lookup, qpdf_dl_generalized, 4096);
        if (!data->damaged()) r.lookup = std::string(data->bytes());
      }
    }
    return r;
  }
  // The tint transform is not evaluated: the value is one component, or DeviceN's colorant count,
  // and to_rgb draws only the first as a darkness.
  if (family == "Separation" || family == "DeviceN") {
    ColorSpace r;
    r.kind = ColorSpace::Kind::Tint;
    r.n = 1;
    if (family == "DeviceN" && items >= 2 && cs.getArrayItem(1).isArray())
      r.n = std::max(1, cs.getArrayItem(1).getArrayNItems());
    return r;
  }
  // Only L* is used later, so Lab shows as grey.
  if (family == "Lab") {
    ColorSpace r;
    r.kind = ColorSpace::Kind::Lab;
    r.n = 3;
    return r;
  }
  if (family == "Pattern") {
    ColorSpace r;
    r.kind = ColorSpace::Kind::Pattern;
    r.n = 0;
    return r;
  }
  // Any other array, such as one whose first item is a device name, goes through from_name; an
  // unknown family gives one-component grey.
  bool known = false;
  return from_name(family, known);
}

// Missing components read as 0. The result is always packed RGB with no alpha.
std::uint32_t to_rgb(const ColorSpace& cs, const double* v, int count) {
  auto at = [&](int i) { return i < count ? v[i] : 0.0; };
  switch (cs.kind) {
    case ColorSpace::Kind::Gray: return pack(at(0), at(0), at(0));
    case ColorSpace::Kind::RGB: return pack(at(0), at(1), at(2));
    // CMYK uses the plain complement formula. For example, C = M = Y = 0 and K = 0.5 gives 0.5 per
    // channel, which is 0x808080.
    case ColorSpace::Kind::CMYK: {
      const double k = at(3);
      return pack((1 - at(0)) * (1 - k), (1 - at(1)) * (1 - k), (1 - at(2)) * (1 - k));
    }
    // A full tint of 1 draws black, and a tint of 0 draws white.
    case ColorSpace::Kind::Tint: return pack(1 - at(0), 1 - at(0), 1 - at(0));
    // L* of 50 maps to 0.5 per channel, giving 0x808080.
    case ColorSpace::Kind::Lab: return pack(at(0) / 100, at(0) / 100, at(0) / 100);
    case ColorSpace::Kind::Indexed: {
      // The index is rounded and clamped to 0..hival, and its entry starts at index × base_n. With
      // an RGB base, index 2 reads bytes 6..8. A table too short for the entry yields black.
      const int index = std::clamp(static_cast<int>(std::lround(at(0))), 0, cs.hival);
      const std::size_t off = static_cast<std::size_t>(index) * static_cast<std::size_t>(cs.base_n);
      if (off + static_cast<std::size_t>(cs.base_n) > cs.lookup.size()) return 0;
      double c[4] = {};
      for (int i = 0; i < cs.base_n && i < 4; ++i)
        c[i] = static_cast<unsigned char>(cs.lookup[off + static_cast<std::size_t>(i)]) / 255.0;
      ColorSpace base;
      base.kind = cs.base;
      base.n = cs.base_n;
      return to_rgb(base, c, std::min(cs.base_n, 4));
    }
    // Pattern colours have no single value and show as mid-grey.
    case ColorSpace::Kind::Pattern: return 0x808080;
  }
  return 0;
}

// samples must hold height rows of width × channels bytes. A channel count of 1 writes grey, 3
// writes RGB, and any other count writes RGBA. Any libpng error returns an empty vector, which
// callers treat as failure.
std::vector<std::uint8_t> encode_png(const std::vector<std::uint8_t>& samples, int width, int height, int channels) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return out;
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp back to this point. Its state is freed and an empty result is
  // returned.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    out.clear();
    return out;
  }
  // Output is appended to out by the write callback; no flush callback is set.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t length) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        v->insert(v->end(), data, data + length);
      },
      nullptr);
  const int type = channels == 1   ? PNG_COLOR_TYPE_GRAY
                   : channels == 3 ? PNG_COLOR_TYPE_RGB
                                   : PNG_COLOR_TYPE_RGB_ALPHA;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Plotted rasters are mostly flat colour: the fastest level already
  // compresses them well, and large pages stay quick.
  png_set_compression_level(png, 1);
  // Only the Sub filter is tried per row, which keeps encoding cheap.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  // (y & 63) == 0 runs the budget check on rows 0, 64, 128 and so on. A C++ exception does not
  // pass through the setjmp handler, hence the explicit destroy.
  for (int y = 0; y < height; ++y) {
    // A time budget spent here leaves libpng's state to be destroyed.
    if (Budget* b = current_budget(); b != nullptr && (y & 63) == 0) {
      try {
        b->check();
      } catch (...) {
        png_destroy_write_struct(&png, &info);
        throw;
      }
    }
    png_write_row(png, const_cast<png_bytep>(samples.data() + stride * static_cast<std::size_t>(y)));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

namespace {

// The size a JPEG's own frame header gives (the first SOFn marker), which
// its decoder allocates by, whatever the image's dictionary says.
std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_size(std::string_view d) {
  // Needs the FFD8 start marker. It walks the segments, skipping 0xFF fill bytes, and returns
  // (width, height) from the first SOF marker in C0..CF other than C4, C8 and CC. The i + 9 bound
  // keeps every byte read in range. A segment length includes its own two bytes, so the next
  // marker is at i + 2 + length. A length under 2, or a non-marker byte such as entropy data
  // reached before any SOF, ends the search.
  std::size_t i = 2;
  if (d.size() < 4 || static_cast<unsigned char>(d[0]) != 0xFF || static_cast<unsigned char>(d[1]) != 0xD8)
    return std::nullopt;
  auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(d[k])); };
  while (i + 9 < d.size()) {
    if (byte(i) != 0xFF) return std::nullopt;
    const std::uint32_t marker = byte(i + 1);
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    const std::size_t length = (byte(i + 2) << 8) | byte(i + 3);
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) return std::make_pair((byte(i + 7) << 8) | byte(i + 8), (byte(i + 5) << 8) | byte(i + 6));
    if (length < 2) return std::nullopt;
    i += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

std::shared_ptr<const DecodedImage> decode_image(QPDFObjectHandle stream, QPDFObjectHandle resources,
                                                 std::uint32_t mask_rgb, ImageFault* fault) {
  ImageFault ignored;
  ImageFault& why = fault != nullptr ? *fault : ignored;
  // Preset so that every early return without its own fault, including unsupported filters and bit
  // depths, reports Unreadable.
  why = ImageFault::Unreadable;
  if (!stream.isStream()) return nullptr;
  auto dict = stream.getDict();
  // Tries the full key, then the inline-image abbreviation, then the fallback.
  auto num = [&](const char* a, const char* b, double fallback) {
    auto v = dict.getKey(a);
    if (!v.isNumber() && b != nullptr) v = dict.getKey(b);
    return v.isNumber() ? v.getNumericValue() : fallback;
  };
  const double wd = num("/Width", "/W", 0), hd = num("/Height", "/H", 0);
  // Rejects NaN, missing and sub-pixel sizes; fractional sizes are later truncated.
  if (!(wd >= 1 && hd >= 1)) return nullptr;
  constexpr double side = static_cast<double>(DecodeLimits::image_side);
  if (wd > side || hd > side) {
    why = ImageFault::TooLarge;
    return nullptr;
  }
  const int width = static_cast<int>(wd), height = static_cast<int>(hd);
  auto mask_obj = dict.getKey("/ImageMask");
  if (mask_obj.isNull()) mask_obj = dict.getKey("/IM");
  const bool mask = mask_obj.isBool() && mask_obj.getBoolValue();

  std::vector<std::string> filters;
  auto filter = dict.getKey("/Filter");
  if (filter.isNull()) filter = dict.getKey("/F");
  if (filter.isName()) filters.push_back(name_of(filter));
  if (filter.isArray()) {
    for (int i = 0; i < filter.getArrayNItems() && i < 16; ++i) filters.push_back(name_of(filter.getArrayItem(i)));
  }
  for (const auto& f : filters) {
    // These filters are not decoded here.
    if (f == "JPXDecode" || f == "JBIG2Decode" || f == "CCITTFaxDecode" || f == "CCF") return nullptr;
  }
  // Image masks are always 1 bit per sample, whatever the dictionary says.
  int bpc = mask ? 1 : static_cast<int>(num("/BitsPerComponent", "/BPC", 8));
  if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) return nullptr;
  ColorSpace cs;
  if (!mask) {
    auto cs_obj = dict.getKey("/ColorSpace");
    if (cs_obj.isNull()) cs_obj = dict.getKey("/CS");
    cs = parse_color_space(cs_obj, resources);
    // Counts outside 1..32 are rejected, which keeps the 32-entry component buffer below in range.
    if (cs.kind == ColorSpace::Kind::Pattern || cs.n < 1 || cs.n > 32) return nullptr;
  }
  const int comps = mask ? 1 : cs.n;

  // The bounds, before anything is decoded: the image's samples, the
  // memory its decoding holds at once (the samples, the pixels with alpha,
  // a soft mask and the PNG), and the page's image pixels.
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  // Rows are padded to whole bytes. A 10-pixel RGB row at 8 bits needs (240 + 7) / 8 = 30 bytes,
  // and a 10-pixel mask row needs (10 + 7) / 8 = 2.
  const std::uint64_t row_bytes = (static_cast<std::uint64_t>(width) * comps * bpc + 7) / 8;
  const std::uint64_t data_bytes = row_bytes * static_cast<std::uint64_t>(height);
  if (pixels * static_cast<std::uint64_t>(comps) > DecodeLimits::image_bytes ||
      !budget::affords(data_bytes + pixels * 9)) {
    why = ImageFault::TooLarge;
    return nullptr;
  }
  // The page allowance is taken here, before any data is read.
  if (PageDecoding* page = PageDecoding::current(); page != nullptr && !page->take_image_pixels(pixels)) {
    why = ImageFault::PageFull;
    return nullptr;
  }

  auto out = std::make_shared<DecodedImage>();
  out->width = width;
  out->height = height;
  // Only the last filter decides whether the data is JPEG.
  const bool jpeg = !filters.empty() && (filters.back() == "DCTDecode" || filters.back() == "DCT");
  bool adobe_cmyk = false;
  if (!mask && jpeg) {
    const bool cmyk = cs.kind == ColorSpace::Kind::CMYK;
    // The stream is read undecoded; cut() means the read stopped at its limit.
    auto raw_data = read_stream(stream, qpdf_dl_none);
    if (raw_data->cut()) {
      why = ImageFault::TooLarge;
      return nullptr;
    }
    const std::string_view raw = raw_data->bytes();
    if (filters.size() == 1 && !cmyk) {
      // Grey and RGB JPEG data is written as it is.
      out->bytes.assign(raw.begin(), raw.end());
      out->extension = ".jpg";
      why = ImageFault::None;
      return out;
    }
    // CMYK JPEGs, which CAD programs rarely show, are decoded to RGB below;
    // Adobe's writers store their CMYK inverted. The decoder allocates by
    // the JPEG's own size: one larger than the image's is not decoded.
    if (filters.size() == 1) {
      auto size = jpeg_size(raw);
      // The JPEG's own frame size is checked only for a single filter, since otherwise raw does
      // not start with JPEG data. A 4000×4000 JPEG inside a 100×100 image is refused.
      if (!size || static_cast<std::uint64_t>(size->first) * size->second > pixels) return nullptr;
    }
    // The text is searched for in the first 4096 bytes only; when found, it marks the CMYK samples
    // as stored inverted.
    adobe_cmyk = cmyk && raw.substr(0, std::min<std::size_t>(raw.size(), 4096)).find("Adobe") != std::string_view::npos;
  }
  // Decoding is capped at data_bytes. Data shorter than one row is refused, and missing later
  // bytes read as 0 through sample.
  auto data = read_stream(stream, qpdf_dl_all, data_bytes);
  if (data->damaged()) return nullptr;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data->bytes().data());
  const std::size_t size = data->size();
  if (size < row_bytes) return nullptr;
  bool invert = false;
  auto decode = dict.getKey("/Decode");
  if (decode.isNull()) decode = dict.getKey("/D");
  // A Decode array whose first value exceeds its second, such as [1 0], inverts the samples.
  if (decode.isArray() && decode.getArrayNItems() >= 2 && decode.getArrayItem(0).isNumber() &&
      decode.getArrayItem(1).isNumber())
    invert = decode.getArrayItem(0).getNumericValue() > decode.getArrayItem(1).getNumericValue();

  // Returns sample `index` of `row`, or 0 past the end of the data. At 16 bits only the high byte
  // is kept. Smaller depths count from the high bit: at 4 bits, index 3 is bit 12, byte 1, shift 8
  // − 4 − 4 = 0, the low nibble.
  auto sample = [&](std::size_t row, std::size_t index) -> unsigned {
    const std::size_t bit = index * static_cast<std::size_t>(bpc);
    const std::size_t off = row * row_bytes + bit / 8;
    if (off >= size) return 0;
    if (bpc == 8) return p[off];
    if (bpc == 16) return off + 1 < size ? p[off] : 0;  // the high byte
    const unsigned shift = static_cast<unsigned>(8 - bpc - static_cast<int>(bit % 8));
    return (p[off] >> shift) & ((1u << bpc) - 1);
  };
  // 16-bit samples scale by 255 because only their high byte is read.
  const double maxv = bpc == 16 ? 255.0 : double((1u << bpc) - 1);
  std::vector<std::uint8_t> px;
  // Inverted grey leaves the one-channel path and goes through the general path as RGB.
  int channels = mask ? 4 : (cs.kind == ColorSpace::Kind::Gray && !invert) ? 1 : 3;
  BudgetCharge px_memory(pixels * static_cast<std::uint64_t>(channels));
  if (mask) {
    px.resize(pixels * 4);
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
      budget::check();
      for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
        // Under the default decoding a 0 sample paints. Painted pixels become opaque mask_rgb, and
        // the others become fully transparent.
        const bool paint = (sample(y, x) == 0) != invert;
        std::uint8_t* q = &px[(y * static_cast<std::size_t>(width) + x) * 4];
        q[0] = static_cast<std::uint8_t>(mask_rgb >> 16);
        q[1] = static_cast<std::uint8_t>(mask_rgb >> 8);
        q[2] = static_cast<std::uint8_t>(mask_rgb);
        q[3] = paint ? 255 : 0;
      }
    }
  } else if (channels == 1) {
    px.resize(pixels);
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
      budget::check();
      for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x)
        px[y * static_cast<std::size_t>(width) + x] = static_cast<std::uint8_t>(std::lround(sample(y, x) * 255.0 / maxv));
    }
  } else if (cs.kind == ColorSpace::Kind::RGB && bpc == 8 && !invert && size >= data_bytes) {
    // Plain 8-bit RGB rows are already what the PNG holds.
    px.assign(p, p + pixels * 3);
  } else {
    // The general path normalises each component, applies the inversions and converts through
    // to_rgb.
    px.resize(pixels * 3);
    double v[32];
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
      budget::check();
      for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
        for (int c = 0; c < comps; ++c) {
          const unsigned s = sample(y, x * static_cast<std::size_t>(comps) + static_cast<std::size_t>(c));
          // Indexed samples stay raw palette indices, and inversion is never applied to them.
          v[c] = cs.kind == ColorSpace::Kind::Indexed ? double(s) : s / maxv;
          // Decode inversion and Adobe's CMYK inversion cancel when both apply.
          if ((invert != adobe_cmyk) && cs.kind != ColorSpace::Kind::Indexed) v[c] = 1 - v[c];
        }
        const std::uint32_t rgb = to_rgb(cs, v, comps);
        std::uint8_t* q = &px[(y * static_cast<std::size_t>(width) + x) * 3];
        q[0] = static_cast<std::uint8_t>(rgb >> 16);
        q[1] = static_cast<std::uint8_t>(rgb >> 8);
        q[2] = static_cast<std::uint8_t>(rgb);
      }
    }
  }
  // The decoded stream is released before the soft mask and the PNG take memory.
  data.reset();
  std::optional<BudgetCharge> rgba_memory;
  if (!mask) {
    // Image masks carry their own alpha, so only other images take a soft mask.
    if (auto alpha = soft_mask(dict.getKey("/SMask"), width, height)) {
      // The soft mask becomes the PNG's alpha channel.
      rgba_memory.emplace(pixels * 4);
      std::vector<std::uint8_t> rgba(pixels * 4);
      const std::string_view a = alpha->bytes();
      for (std::size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < 3; ++c)
          rgba[i * 4 + static_cast<std::size_t>(c)] = channels == 1 ? px[i] : px[i * 3 + static_cast<std::size_t>(c)];
        rgba[i * 4 + 3] = static_cast<std::uint8_t>(a[i]);
      }
      px = std::move(rgba);
      channels = 4;
    }
  }
  // An empty PNG means libpng failed, and the fault stays Unreadable.
  out->bytes = encode_png(px, width, height, channels);
  if (out->bytes.empty()) return nullptr;
  out->extension = ".png";
  why = ImageFault::None;
  return out;
}

}  // namespace velloran::engine::pdfin
