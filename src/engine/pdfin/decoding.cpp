#include "engine/pdfin/decoding.h"

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>

#include <zlib.h>

#include <qpdf/Pipeline.hh>

#include "engine/budget.h"
#include "engine/errors.h"
#include "engine/messages.h"

namespace velloran::engine::pdfin {

namespace {

thread_local PageDecoding* g_page = nullptr;

// Ends qpdf's decoding from inside our pipeline. qpdf turns every
// std::exception of a pipeline into a warning and goes on; this is none.
struct StopDecoding {};

bool has_filters(QPDFObjectHandle stream) {
  auto filter = stream.getDict().getKey("/Filter");
  return filter.isName() || (filter.isArray() && filter.getArrayNItems() > 0);
}

}  // namespace

// The end of qpdf's decoding pipeline: keeps the data up to the limit,
// charging the budget before the string grows, and stops the decoding once
// the limit is passed, so that a stream that inflates without end costs no
// more than its bound.
class BoundedSink : public Pipeline {
 public:
  // With `keep` false the data is counted, not kept (nor charged).
  BoundedSink(StreamData& out, std::uint64_t limit, bool keep = true)
      : Pipeline("bounded", nullptr), out_(out), limit_(limit), keep_(keep) {}

  void write(unsigned char const* data, size_t len) override {
    try {
      budget::check();
      if (!keep_) {
        counted_ += len;
        out_.cut_ = counted_ > limit_;
      } else {
        keep(data, len);
      }
    } catch (...) {
      error_ = std::current_exception();
      throw StopDecoding{};
    }
    if (out_.cut_) throw StopDecoding{};
  }
  void finish() override {}

  std::exception_ptr error() const { return error_; }
  std::uint64_t counted() const { return counted_; }

 private:
  void keep(unsigned char const* data, size_t len) {
    std::string& s = out_.bytes_;
    std::size_t take = len;
    if (s.size() + len > limit_) {
      take = static_cast<std::size_t>(limit_ - s.size());
      out_.cut_ = true;
    }
    if (PageDecoding* page = PageDecoding::current()) page->count_bytes(take);
    if (s.size() + take > s.capacity()) {
      const std::uint64_t want = std::min<std::uint64_t>(std::max<std::uint64_t>(2 * s.capacity(), s.size() + take),
                                                         limit_);
      const std::uint64_t more = want - s.capacity();
      budget::charge(more);
      out_.charged_ += more;
      s.reserve(static_cast<std::size_t>(want));
    }
    s.append(reinterpret_cast<const char*>(data), take);
  }

  StreamData& out_;
  std::uint64_t limit_;
  bool keep_;
  std::uint64_t counted_ = 0;
  std::exception_ptr error_;
};

StreamData::~StreamData() { budget::release(charged_); }

std::shared_ptr<StreamData> StreamData::adopt(std::string bytes, std::uint64_t charged) {
  auto out = std::make_shared<StreamData>();
  out->bytes_ = std::move(bytes);
  out->charged_ = charged;
  return out;
}

std::shared_ptr<StreamData> read_stream(QPDFObjectHandle stream, qpdf_stream_decode_level_e level,
                                        std::uint64_t limit) {
  auto out = std::make_shared<StreamData>();
  if (!stream.isStream()) {
    out->damaged_ = true;
    return out;
  }
  BoundedSink sink(*out, std::min(limit, DecodeLimits::stream_bytes));
  bool attempted = false;
  bool ok = false;
  try {
    ok = stream.pipeStreamData(&sink, &attempted, 0, level, true, false);
  } catch (const StopDecoding&) {
    if (sink.error()) std::rethrow_exception(sink.error());
    ok = true;  // cut at the limit
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) out->damaged_ = true;
  if (level != qpdf_dl_none && !attempted && has_filters(stream)) {
    // Filters qpdf cannot decode at this level: the raw data is of no use.
    out->damaged_ = true;
    out->bytes_.clear();
  }
  return out;
}

std::uint64_t decoded_size(QPDFObjectHandle stream, qpdf_stream_decode_level_e level, std::uint64_t limit) {
  if (!stream.isStream()) return 0;
  StreamData nothing;
  BoundedSink sink(nothing, limit, false);
  try {
    stream.pipeStreamData(&sink, nullptr, 0, level, true, false);
  } catch (const StopDecoding&) {
    if (sink.error()) std::rethrow_exception(sink.error());
  } catch (const std::exception&) {
    // Damaged data: what decoded before the fault is its size.
  }
  return sink.counted();
}

PageDecoding::PageDecoding() : previous_(g_page) { g_page = this; }
PageDecoding::~PageDecoding() { g_page = previous_; }
PageDecoding* PageDecoding::current() { return g_page; }

void PageDecoding::count_bytes(std::uint64_t bytes) {
  bytes_ += bytes;
  if (bytes_ > DecodeLimits::page_bytes) throw WorkLimitReached{Skipped::Decoded};
}

bool PageDecoding::take_image_pixels(std::uint64_t pixels) {
  if (pixels > DecodeLimits::page_image_pixels - std::min(image_pixels_, DecodeLimits::page_image_pixels)) return false;
  image_pixels_ += pixels;
  return true;
}

namespace {

bool is_delimiter(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0' || c == '/' || c == '<' ||
         c == '>' || c == '[' || c == ']' || c == '(' || c == ')' || c == '%';
}

// How many bytes the zlib data at the start of `data` inflates to, counted
// no further than `limit` + 1; nothing kept.
std::uint64_t inflated_size(std::string_view data, std::uint64_t limit) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return 0;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), UINT32_MAX));
  std::uint64_t total = 0;
  unsigned char out[64 * 1024];
  for (int rounds = 0;; ++rounds) {
    z.next_out = out;
    z.avail_out = sizeof out;
    const int rc = inflate(&z, Z_NO_FLUSH);
    total += sizeof out - z.avail_out;
    if (total > limit || rc != Z_OK) break;
    if (rounds % 64 == 0) budget::check();
  }
  inflateEnd(&z);
  return total;
}

}  // namespace

void check_xref_streams(std::string_view bytes, std::uint64_t limit) {
  constexpr std::string_view kType = "/XRef";
  // A dictionary is a few hundred bytes: its stream follows soon after.
  constexpr std::size_t kReach = 4096;
  for (std::size_t at = bytes.find(kType); at != std::string_view::npos; at = bytes.find(kType, at + 1)) {
    const std::size_t end = at + kType.size();
    if (end < bytes.size() && !is_delimiter(bytes[end])) continue;  // /XRefStm
    const std::string_view after = bytes.substr(end, kReach);
    const std::size_t close = after.find(">>");
    const std::size_t keyword = after.find("stream");
    if (close == std::string_view::npos || keyword == std::string_view::npos || keyword < close) continue;
    // The dictionary must ask for Flate: other filters are left to qpdf.
    const std::size_t open = bytes.rfind("obj", at);
    if (open == std::string_view::npos || at - open > kReach) continue;
    const std::string_view dict = bytes.substr(open, end + close - open);
    if (dict.find("/FlateDecode") == std::string_view::npos && dict.find("/Fl") == std::string_view::npos) continue;
    std::size_t data = end + keyword + 6;
    if (data < bytes.size() && bytes[data] == '\r') ++data;
    if (data < bytes.size() && bytes[data] == '\n') ++data;
    if (data >= bytes.size()) continue;
    if (inflated_size(bytes.substr(data), limit) > limit) {
      throw ConversionError(ErrorCode::too_complex, msg::pdf_xref_stream_too_large(budget_size_text(limit)),
                            "cross-reference stream at byte " + std::to_string(open));
    }
  }
}

}  // namespace velloran::engine::pdfin
