// Colour spaces and raster images of a PDF page: colour values to RGB, and
// image streams to PNG (or JPEG passed through) for the drawing's IMAGE
// entities.
#pragma once

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "engine/pdfin/builder.h"

namespace velloran::engine::pdfin {

// A name object's text without its slash; "" for anything else.
inline std::string name_of(QPDFObjectHandle h) {
  if (!h.isName()) return {};
  std::string n = h.getName();
  return n.empty() ? n : n.substr(1);
}

struct ColorSpace {
  enum class Kind { Gray, RGB, CMYK, Indexed, Pattern, Tint, Lab };
  Kind kind = Kind::Gray;
  int n = 1;  // components of one colour value
  // Indexed: the base space, the highest index and the lookup table.
  Kind base = Kind::RGB;
  int base_n = 3;
  int hival = 0;
  std::string lookup;
};

// A colour space from its name or array; names not built in are looked up
// in the resources' /ColorSpace. Unknown spaces fall back by component count.
ColorSpace parse_color_space(QPDFObjectHandle cs, QPDFObjectHandle resources, int depth = 0);
// Colour components (0..1; Indexed: the index) to 0xRRGGBB.
std::uint32_t to_rgb(const ColorSpace& cs, const double* values, int count);

// PNG bytes of 8-bit samples: 1 (grey), 3 (RGB) or 4 (RGBA) channels.
std::vector<std::uint8_t> encode_png(const std::vector<std::uint8_t>& samples, int width, int height, int channels);

// Why an image was not decoded.
enum class ImageFault {
  None,
  Unreadable,  // damaged, or in a form we do not decode
  TooLarge,    // past DecodeLimits::image_side or image_bytes, or the memory left
  PageFull,    // past the page's image pixels
};

// An image XObject or inline image (as a stream) ready to be written
// beside the drawing; null when it is not decoded, and `fault` says why.
// Its size is checked against the bounds (engine/pdfin/decoding.h) and the
// memory left before anything is decoded. Stencil masks are painted in
// `mask_rgb` over transparency.
std::shared_ptr<const DecodedImage> decode_image(QPDFObjectHandle stream, QPDFObjectHandle resources,
                                                 std::uint32_t mask_rgb, ImageFault* fault = nullptr);

}  // namespace velloran::engine::pdfin
