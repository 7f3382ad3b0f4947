// What one page of a PDF may make us decode, and the reading of stream data
// within those bounds. A few kilobytes of Flate can stand for gigabytes, and
// a few objects used again and again for a page of billions: every stream
// the import reads (content, forms, glyph procedures, images, soft masks,
// font programs) is decoded through read_stream(), which stops at its
// bound before the memory is spent, charges what it keeps to the
// conversion's budget (engine/budget.h) and counts it towards the page.
#pragma once

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <qpdf/QPDFObjectHandle.hh>

#include "engine/pdfin/report_kinds.h"

namespace velloran::engine::pdfin {

// The bounds on the decoding of one page. qpdf 11 has no limits of its own
// on what a filter may inflate to, so these are checked in our own
// pipeline as the data arrives.
struct DecodeLimits {
  // The inflated size of one stream (a page's streams together). A page
  // interprets at most InterpreterLimits::max_operators (3 million)
  // operators, a line or a move some 20 bytes with its operands and a
  // curve some 50: content past 128 MB could not be read to its end
  // anyway. qpdf's parser holds a second copy while it reads, and reads
  // some 50 MB a second: a stream at its bound costs a few seconds and a
  // quarter of the default memory budget.
  static constexpr std::uint64_t stream_bytes = std::uint64_t{128} << 20;
  // The inflated size of everything the page decodes, each stream counted
  // once (forms and images are cached), plus the content interpreted at
  // each use of a form or glyph (its tokens: the white space between them
  // is dropped when it is cached). Room for images at page_image_pixels in
  // RGB (768 MB) beside content at its bound; a page of content alone
  // reaches it after some twenty seconds of parsing, well before the
  // default time budget.
  static constexpr std::uint64_t page_bytes = std::uint64_t{1} << 30;
  // One image's samples, width × height × components at 8 bits: the
  // decoded samples, the RGB(A) pixels and the PNG are held at once, so
  // 256 MB (a 9000 × 9000 RGB scan) keeps an image under the default
  // memory budget. Images of more samples are left out and reported.
  static constexpr std::uint64_t image_bytes = std::uint64_t{256} << 20;
  // The longest side of an image: a 600 dpi scan of an A0 sheet is
  // 28,000 pixels long.
  static constexpr std::int64_t image_side = 30'000;
  // Image pixels of one page in all: an A0 sheet scanned at 300 dpi is
  // 140 million. What passes it is left out and reported.
  static constexpr std::uint64_t page_image_pixels = 256'000'000;
  // Images decoded for one page (each once, however often it is used):
  // a sheet of a thousand tiles is already a scan cut up.
  static constexpr int page_images = 1000;
  // Uses of forms (Do of a form XObject) on one page in all. Forms nest
  // at most InterpreterLimits::max_depth deep, but a tree of forms that
  // each use ten others expands to 10^12 uses; CAD plots use a form per
  // block reference, a few ten thousands at most.
  static constexpr long form_uses = 200'000;
  // An object stream (compressed objects of the file), which qpdf decodes
  // whole and holds when it reads one of its objects: qpdf writes 100
  // objects to one, a few KB to a few hundred KB. A file with one past
  // 64 MB is not read.
  static constexpr std::uint64_t object_stream_bytes = std::uint64_t{64} << 20;
  // A cross-reference stream, which qpdf decodes whole while it opens the
  // file, before any code of ours runs: five bytes or so an object, so
  // 64 MB is room for ten million objects.
  static constexpr std::uint64_t xref_stream_bytes = std::uint64_t{64} << 20;
};

// Measures every Flate-compressed cross-reference stream of the file
// `bytes` (each "/Type /XRef" dictionary followed by its stream) without
// keeping what it inflates, and throws ConversionError (too_complex) for
// one that inflates past `limit`. A stream it cannot find or read is left
// to qpdf, which reports the damage. Checks the budget's time as it goes.
void check_xref_streams(std::string_view bytes, std::uint64_t limit = DecodeLimits::xref_stream_bytes);

// Thrown when the page's work or decoding is used up; what was read so far
// stays, and `why` names the bound in the report.
struct WorkLimitReached {
  Skipped why = Skipped::Limit;
};

class StreamData;
// The data of `stream` decoded at `level`, at most `limit` bytes (and
// never more than DecodeLimits::stream_bytes). The decoding stops once the
// limit is passed. Counts towards the page's decoded bytes when a
// PageDecoding is current: throws WorkLimitReached{Skipped::Decoded} past
// DecodeLimits::page_bytes. Throws ConversionError when the conversion's
// time or memory runs out.
std::shared_ptr<StreamData> read_stream(QPDFObjectHandle stream, qpdf_stream_decode_level_e level,
                                        std::uint64_t limit = DecodeLimits::stream_bytes);

// Decoded stream data, its memory charged to the conversion's budget for
// as long as it lives.
class StreamData {
 public:
  StreamData() = default;
  ~StreamData();
  StreamData(const StreamData&) = delete;
  StreamData& operator=(const StreamData&) = delete;

  std::string_view bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  // The data was longer than the bound it was read to; what is here is its
  // beginning.
  bool cut() const { return cut_; }
  // The filters failed part way (damaged data) or are not supported: what
  // is here is what decoded before the fault.
  bool damaged() const { return damaged_; }

  // `bytes` whose memory of `charged` bytes has been charged already.
  static std::shared_ptr<StreamData> adopt(std::string bytes, std::uint64_t charged);

 private:
  friend std::shared_ptr<StreamData> read_stream(QPDFObjectHandle, qpdf_stream_decode_level_e, std::uint64_t);
  friend class BoundedSink;
  std::string bytes_;
  std::uint64_t charged_ = 0;
  bool cut_ = false;
  bool damaged_ = false;
};


// The size `stream` decodes to at `level`, decoded without being kept and
// counted no further than `limit` + 1. Throws ConversionError when the
// conversion's time runs out.
std::uint64_t decoded_size(QPDFObjectHandle stream, qpdf_stream_decode_level_e level, std::uint64_t limit);

// The decoding of one page: its totals, current on this thread for the
// object's lifetime (scopes nest; the previous one returns).
class PageDecoding {
 public:
  PageDecoding();
  ~PageDecoding();
  PageDecoding(const PageDecoding&) = delete;
  PageDecoding& operator=(const PageDecoding&) = delete;

  // This thread's page, or null.
  static PageDecoding* current();

  // Bytes decoded or interpreted: throws WorkLimitReached{Skipped::Decoded}
  // past DecodeLimits::page_bytes.
  void count_bytes(std::uint64_t bytes);
  // Whether an image of `pixels` still fits the page's image pixels; if it
  // does, they are counted.
  bool take_image_pixels(std::uint64_t pixels);

 private:
  PageDecoding* previous_;
  std::uint64_t bytes_ = 0;
  std::uint64_t image_pixels_ = 0;
};

}  // namespace velloran::engine::pdfin
