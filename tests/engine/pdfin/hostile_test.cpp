// Hostile PDFs, small and made here: each must end within a small budget
// with its message and leave nothing at the target, or convert with the
// report naming what was left out.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include <gtest/gtest.h>

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>

#include <atomic>
#include <memory>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

#include "engine/budget.h"
#include "engine/convert.h"
#include "engine/errors.h"
#include "engine/messages.h"
#include "engine/pdfin/decoding.h"
#include "engine/pdfin/import.h"
#include "engine/model/drawing.h"
#include "engine/support/external_tool.h"
#include "engine/support/pdf_fixture.h"

namespace velloran::engine::pdfin {
namespace {

namespace fs = std::filesystem;
using test::PageSpec;
using test::PdfBuilder;

// `n` bytes of `fill` through Flate, written a megabyte at a time so that
// the fixture never holds what it inflates to.
std::string deflated(std::uint64_t n, char fill = ' ', const std::string& tail = {}, const std::string& head = {}) {
  // Pl_Flate in deflate mode compresses into Pl_String, which appends to out. head is written
  // before the fill and tail after it, so object_stream_pdf can put its object index at the start
  // of the inflated data.
  std::string out;
  Pl_String sink("fixture", nullptr, out);
  Pl_Flate flate("fixture", &sink, Pl_Flate::a_deflate);
  if (!head.empty()) flate.write(reinterpret_cast<const unsigned char*>(head.data()), head.size());
  // A single 1 MiB chunk is reused. Traced for n = 24 MiB: 24 full writes. When n is not a whole
  // number of chunks, the last take is n - done, so exactly n fill bytes are written.
  const std::string chunk(std::size_t{1} << 20, fill);
  for (std::uint64_t done = 0; done < n;) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), n - done));
    flate.write(reinterpret_cast<const unsigned char*>(chunk.data()), take);
    done += take;
  }
  if (!tail.empty()) flate.write(reinterpret_cast<const unsigned char*>(tail.data()), tail.size());
  // finish flushes the deflater's remaining output into out; without it the stream would end
  // early.
  flate.finish();
  return out;
}

std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A single stroked line, giving the page something to convert besides the hostile part.
constexpr const char* kLine = "0 0 m 50 50 l S\n";

// Content that draws the images /I0 ... /I<count - 1>, each in a square of
// 10 points.
std::string image_uses(int count) {
  std::string content;
  // Each use saves the state, maps the image's unit square to 10 × 10 points, draws /I<i> and
  // restores. A count of 0 gives empty content.
  for (int i = 0; i < count; ++i) content += "q 10 0 0 10 0 0 cm /I" + std::to_string(i) + " Do Q ";
  return content;
}

struct Outcome {
  std::optional<ConversionError> error;
  Report report;
  bool target_written = false;
  std::vector<std::string> files;  // what the target's folder holds
};

Outcome convert(const std::string& pdf, std::int64_t page = 1, BudgetLimits limits = {}) {
  test::TempPdf source(pdf);
  const fs::path folder = fs::path(source.path()).parent_path() / "out";
  fs::create_directories(folder);
  const std::string target = (folder / "drawing.dxf").string();
  // A zero memory or time limit counts as unset and becomes 64 MiB or 5 s, so a case whose limits
  // are {} runs under these defaults.
  if (limits.memory == 0) limits.memory = std::uint64_t{64} << 20;
  if (limits.time.count() == 0) limits.time = std::chrono::seconds(5);
  ImportOptions options;
  options.page = page;
  Outcome out;
  try {
    // Only ConversionError is caught; any other exception escapes and fails the test.
    convert_pdf_to_dxf(source.path(), target, options, &out.report, limits);
  } catch (const ConversionError& e) {
    out.error = e;
  }
  out.target_written = fs::exists(target);
  // Every entry left in the out folder is listed, so the loop over the cases can require a failed
  // conversion to leave nothing behind, not even a temporary file.
  for (const auto& entry : fs::directory_iterator(folder)) out.files.push_back(entry.path().filename().string());
  return out;
}

// Small enough that a stream of 24 MB passes it.
const BudgetLimits kSmall{.time = std::chrono::seconds(5), .memory = std::uint64_t{16} << 20};

// A case with code set must fail with that code and text, and its detail must contain detail. A
// case without one must write the target, and either report at least one entry of the kind in
// reported or, when reported is empty, report nothing.
struct HostileCase {
  const char* what;
  std::function<std::string()> pdf;
  // Either the file ends with this code and text...
  std::optional<ErrorCode> code;
  std::string text;
  // ... or it converts, and the report holds this kind.
  std::string reported;
  std::int64_t page = 1;
  // Left at zero, convert fills in its defaults.
  BudgetLimits limits;
  // What the error's technical detail holds (a library's own words).
  std::string detail;
};

std::string form_tree() {
  // Ten forms, each using the next ten times: 10^10 uses if expanded.
  PdfBuilder b;
  // Form i draws /N, bound to object i + 1, ten times, and the tenth form draws only q Q. Over ten
  // levels this multiplies to 10^10 uses. The object numbers follow the builder's order, which the
  // page's /F 1 0 R also relies on.
  for (int i = 1; i <= 10; ++i) {
    const std::string use = i < 10 ? repeated("/N Do ", 10) : "q Q";
    b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /N " +
                     std::to_string(i + 1) + " 0 R >> >>",
                 use);
  }
  return test::one_page_pdf(PageSpec{std::string(kLine) + "/F Do", "<< /XObject << /F 1 0 R >> >>"}, b);
}

std::string image_bomb() {
  // An image and its soft mask that claim 20,000 × 20,000 pixels, their
  // data a stream of zeros: a gigabyte of samples if decoded.
  PdfBuilder b;
  // About a megabyte of zeros compresses to very little, yet each image claims 20,000 × 20,000
  // pixels: 400 million gray bytes and 1.2 billion RGB bytes. The RGB image (object 2) takes the
  // gray one (object 1) as its soft mask, and only object 2 is drawn.
  const std::string zeros = deflated(1 << 20, '\0');
  b.add_stream("/Type /XObject /Subtype /Image /Width 20000 /Height 20000 /ColorSpace /DeviceGray "
               "/BitsPerComponent 8 /Filter /FlateDecode",
               zeros);
  b.add_stream("/Type /XObject /Subtype /Image /Width 20000 /Height 20000 /ColorSpace /DeviceRGB "
               "/BitsPerComponent 8 /Filter /FlateDecode /SMask 1 0 R",
               zeros);
  return test::one_page_pdf(PageSpec{std::string(kLine) + image_uses(1), "<< /XObject << /I0 2 0 R >> >>"}, b);
}

std::string soft_mask_bomb() {
  // A small image whose soft mask inflates past the memory budget: only
  // its pixels are read.
  PdfBuilder b;
  // A 4 × 4 gray mask needs 16 bytes, but its stream inflates to 24 MiB, past kSmall's 16 MiB. The
  // case expects success with an empty report, so only the bytes the pixels need may be read. The
  // colour image's 48 raw bytes are exactly 4 × 4 × 3.
  b.add_stream("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8 "
               "/Filter /FlateDecode",
               deflated(std::uint64_t{24} << 20, '\x80'));
  b.add_stream("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
               "/SMask 1 0 R",
               std::string(48, '\x40'));
  return test::one_page_pdf(PageSpec{image_uses(1), "<< /XObject << /I0 2 0 R >> >>"}, b);
}

std::string thousand_images() {
  // 1,001 images, each used twice.
  PdfBuilder b;
  std::string xobjects;
  // One more image than DecodeLimits::page_images, each a 4-byte 2 × 2 gray image and each drawn
  // twice; the page is expected to report pdf.image_limit.
  const int count = DecodeLimits::page_images + 1;
  for (int i = 0; i < count; ++i) {
    const int n = b.add_stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                               "/BitsPerComponent 8",
                               "\x10\x20\x30\x40");
    xobjects += "/I" + std::to_string(i) + " " + std::to_string(n) + " 0 R ";
  }
  return test::one_page_pdf(
      PageSpec{image_uses(count) + image_uses(count), "<< /XObject << " + xobjects + ">> >>"}, b);
}

// A file whose page resources lie in an object stream that inflates to
// `size` bytes (the objects, then white space), indexed by an xref stream.
std::string object_stream_pdf(std::uint64_t size) {
  // The file is built by hand because the xref stream needs each object's byte offset. offsets has
  // slots 0 to 7, with slot 0 unused for the free entry.
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets(8, 0);
  auto object = [&](int n, const std::string& body) {
    offsets[static_cast<std::size_t>(n)] = out.size();
    out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  };
  auto stream = [](const std::string& dict, const std::string& data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources 5 0 R >>");
  object(4, stream("", kLine));
  // The object stream's index "5 0 " places object 5 at offset 0 after /First, which is 4. The
  // empty dictionary follows, then spaces. The inflated length is head + objects + padding = size;
  // for size = 1 MiB the padding is 1,048,576 − 4 − 5 bytes.
  const std::string head = "5 0 ";
  const std::string objects = "<< >>";
  object(6, stream("/Type /ObjStm /N 1 /First " + std::to_string(head.size()) + " /Filter /FlateDecode",
                   deflated(size - head.size() - objects.size(), ' ', "", head + objects)));
  // The cross-reference stream: type, offset or object stream, index.
  offsets[7] = out.size();
  std::string xref;
  // Entries follow W [1 4 2]: one type byte, a 4-byte big-endian second field and a 2-byte third
  // field.
  auto entry = [&](int type, std::uint32_t field2, std::uint16_t field3) {
    xref.push_back(static_cast<char>(type));
    for (int shift = 24; shift >= 0; shift -= 8) xref.push_back(static_cast<char>((field2 >> shift) & 0xFF));
    xref.push_back(static_cast<char>(field3 >> 8));
    xref.push_back(static_cast<char>(field3 & 0xFF));
  };
  // Entry 0 is the head of the free list, with generation 65535.
  entry(0, 0, 65535);
  for (int n = 1; n <= 7; ++n) {
    // Object 5 is type 2, the first object in object stream 6, so the reader must inflate object 6
    // to find the page resources. The other objects are type 1 at their byte offsets; offsets[7]
    // is already set above, so object 7 lists itself.
    if (n == 5) entry(2, 6, 0);
    else entry(1, static_cast<std::uint32_t>(offsets[static_cast<std::size_t>(n)]), 0);
  }
  out += "7 0 obj\n" + stream("/Type /XRef /Size 8 /W [1 4 2] /Root 1 0 R", xref) + "\nendobj\n";
  // The file has no trailer dictionary: startxref points straight at the xref stream, whose /Root
  // names the catalog.
  out += "startxref\n" + std::to_string(offsets[7]) + "\n%%EOF\n";
  return out;
}

std::string page_tree_loop() {
  PdfBuilder b;
  const int catalog = b.add("<< /Type /Catalog /Pages 2 0 R >>");
  // The Pages node lists itself, object 2, among its own kids, which makes the page tree a cycle.
  b.add("<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
  return b.finish(catalog);
}

// Limits whose clock reads a millisecond later at every reading.
BudgetLimits ticking(std::chrono::seconds time) {
  // The shared_ptr lets every copy of the clock advance one counter, and each reading adds 1 ms.
  // Time therefore grows with the number of readings, not wall time: a 5 s budget runs out after
  // 5,000 readings on any machine.
  auto ms = std::make_shared<std::atomic<long>>(0);
  return BudgetLimits{.time = time, .clock = [ms] {
                        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(*ms += 1));
                      }};
}

TEST(PdfHostile, EachEndsWithinItsBudgetOrIsReported) {
  // Among the cases written inline: 100,001 rectangles added to one path before a single fill; an
  // object stream 1 MiB past DecodeLimits::object_stream_bytes, whose detail must name object
  // stream 6; a page number beyond the 32-bit range, which must report the page count and not
  // wrap; and 20,000 stroked lines, which pass the 5,000 readings of the ticking clock.
  const HostileCase cases[] = {
      {"a content stream that inflates past the memory budget",
       [] {
         PdfBuilder b;
         // The form inflates to 24 MiB of spaces before its line, past kSmall's 16 MiB, so the
         // conversion must stop with the memory message for 16 MiB.
         b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Filter /FlateDecode",
                      deflated(std::uint64_t{24} << 20, ' ', kLine));
         return test::one_page_pdf(PageSpec{"/F Do", "<< /XObject << /F 1 0 R >> >>"}, b);
       },
       ErrorCode::too_complex, memory_budget_message(std::uint64_t{16} << 20), "", 1, kSmall},
      {"an image and soft mask of gigabytes", image_bomb, std::nullopt, "", "pdf.image_large"},
      {"an image within its bound but past the memory left",
       [] {
         PdfBuilder b;
         // 6000 × 6000 × 3 bytes is 108 million, more than the default 64 MiB budget leaves, so
         // this image is reported as too large rather than decoded.
         b.add_stream("/Type /XObject /Subtype /Image /Width 6000 /Height 6000 /ColorSpace /DeviceRGB "
                      "/BitsPerComponent 8 /Filter /FlateDecode",
                      deflated(1 << 20, '\0'));
         return test::one_page_pdf(
             PageSpec{std::string(kLine) + image_uses(1), "<< /XObject << /I0 1 0 R >> >>"}, b);
       },
       std::nullopt, "", "pdf.image_large"},
      {"a soft mask that inflates far past its image", soft_mask_bomb, std::nullopt, "", "", 1, kSmall},
      {"a tree of forms of 10^10 uses", form_tree, std::nullopt, "", "pdf.form_uses"},
      {"a form padded to 8 MB used a thousand times",
       [] {
         PdfBuilder b;
         b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Filter /FlateDecode",
                      deflated(std::uint64_t{8} << 20, ' ', kLine));
         // A thousand uses of an 8 MiB form must stay within the default 64 MiB and 5 s and
         // produce an empty report.
         return test::one_page_pdf(PageSpec{repeated("/F Do ", 1000), "<< /XObject << /F 1 0 R >> >>"}, b);
       },
       std::nullopt, "", ""},
      {"a path of more subpaths than a path holds",
       [] { return test::one_page_pdf(PageSpec{std::string(kLine) + repeated("0 0 1 1 re ", 100'001) + "f"}); },
       std::nullopt, "", "pdf.path_large"},
      {"more images than a page decodes", thousand_images, std::nullopt, "", "pdf.image_limit"},
      {"an object stream that inflates past its bound",
       [] { return object_stream_pdf(DecodeLimits::object_stream_bytes + (1 << 20)); }, ErrorCode::too_complex,
       "文件过于复杂：PDF 的对象流解压后超出上限（64 MB），已停止转换。", "", 1, {},
       "object stream 6"},
      {"an object stream within its bound", [] { return object_stream_pdf(1 << 20); }, std::nullopt, "", ""},
      {"a page tree that loops", page_tree_loop, ErrorCode::damaged, std::string(msg::PDF_DAMAGED), "", 1, {},
       "Loop detected"},
      {"a page number past the 32-bit range",
       [] { return test::one_page_pdf(PageSpec{kLine}); }, ErrorCode::page_out_of_range,
       "PDF 只有 1 页，无法导入第 99999999999 页。", "", 99'999'999'999},
      {"a page of endless operators, past the time budget",
       [] { return test::one_page_pdf(PageSpec{repeated(kLine, 20000)}); }, ErrorCode::too_complex,
       time_budget_message(std::chrono::seconds(5)), "", 1, ticking(std::chrono::seconds(5))},
      {"a stroke cut by a clip of tens of thousands of edges, past the time budget",
       [] {
         // Wiggles that each flatten into hundreds of pieces: a few hundred
         // operators, some billions of edge visits.
         auto wiggles = [](int x0) {
           // Each of the 300 curves climbs from y 2500 to 4500 and back down to 500 within 3
           // points of x, so it flattens into many short pieces.
           std::string out = std::to_string(x0) + " 2500 m ";
           for (int i = 0; i < 300; ++i) {
             const int x = x0 + 3 * i;
             out += std::to_string(x + 1) + " 4500 " + std::to_string(x + 2) + " 500 " + std::to_string(x + 3) +
                    " 2500 c ";
           }
           return out;
         };
         // The first set of wiggles is closed and set as the clip (h W n), and the second, shifted
         // one point right, is stroked inside it.
         PageSpec page{"q " + wiggles(0) + "h W n " + wiggles(1) + "S Q"};
         page.media_box = "[0 0 5000 5000]";
         return test::one_page_pdf(page);
       },
       ErrorCode::too_complex, time_budget_message(std::chrono::seconds(5)), "", 1,
       ticking(std::chrono::seconds(5))},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome out = convert(c.pdf(), c.page, c.limits);
    if (c.code) {
      ASSERT_TRUE(out.error.has_value());
      EXPECT_EQ(out.error->code(), *c.code);
      EXPECT_EQ(out.error->text(), c.text);
      // find with an empty detail returns 0, so cases with no detail always pass this check.
      EXPECT_NE(out.error->detail().find(c.detail), std::string::npos) << out.error->detail();
      EXPECT_TRUE(out.files.empty()) << out.files.size() << " files left at the target";
    } else {
      // The streamed what() is evaluated only when the assertion fails, that is, only when an
      // error is present.
      ASSERT_FALSE(out.error.has_value()) << out.error->what();
      EXPECT_TRUE(out.target_written);
      if (!c.reported.empty()) EXPECT_GE(out.report.count(c.reported), 1u) << out.report.summary_line();
      else EXPECT_TRUE(out.report.empty()) << out.report.summary_line();
    }
  }
}

TEST(PdfHostile, AnImageUsedAgainIsDecodedAndWrittenOnce) {
  PdfBuilder b;
  b.add_stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
               "\x10\x20\x30\x40");
  test::TempPdf file(test::one_page_pdf(PageSpec{repeated("q 10 0 0 10 0 0 cm /I0 Do Q ", 500),
                                                 "<< /XObject << /I0 1 0 R >> >>"},
                                        b));
  Report report;
  // 500 uses of one image must give one decoded image and 500 placed ImageEnt entities, each
  // pointing at that one image's file name.
  const ImportedPage page = import_pdf_page(file.path(), {}, &report);
  EXPECT_TRUE(report.empty()) << report.summary_line();
  ASSERT_EQ(page.images.size(), 1u);
  std::size_t placed = 0;
  for (const auto& e : page.drawing.model_space()->entities) {
    if (const auto* image = std::get_if<ImageEnt>(&e.geometry)) {
      ++placed;
      EXPECT_EQ(image->file_path, page.images[0].file_name);
    }
  }
  EXPECT_EQ(placed, 500u);
}

TEST(PdfHostile, AStreamIsReadNoFurtherThanItsBound) {
  QPDF pdf;
  pdf.emptyPDF();
  auto stream = QPDFObjectHandle::newStream(&pdf, deflated(std::uint64_t{8} << 20, 'x'));
  stream.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
  Budget budget(BudgetLimits{.time = std::chrono::seconds(5), .memory = std::uint64_t{64} << 20});
  BudgetScope scope(&budget);
  {
    // With a bound of 1000, read_stream returns the first 1000 inflated bytes, marked cut but not
    // damaged; without a bound it returns all 8 MiB.
    auto cut = read_stream(stream, qpdf_dl_generalized, 1000);
    EXPECT_TRUE(cut->cut());
    EXPECT_FALSE(cut->damaged());
    EXPECT_EQ(cut->bytes(), std::string(1000, 'x'));
    auto whole = read_stream(stream, qpdf_dl_generalized);
    EXPECT_FALSE(whole->cut());
    EXPECT_EQ(whole->size(), std::size_t{8} << 20);
    // What is held is charged, and given back with the data.
    EXPECT_GE(budget.charged(), std::uint64_t{8} << 20);
  }
  EXPECT_EQ(budget.charged(), 0u);
  // Past the memory budget the file ends, before the memory is spent.
  Budget small(BudgetLimits{.time = std::chrono::seconds(5), .memory = std::uint64_t{1} << 20});
  // The newer scope's 1 MiB budget is the one the read is charged to, so reading the 8 MiB stream
  // must throw too_complex; ADD_FAILURE records the case where it returns.
  BudgetScope small_scope(&small);
  try {
    read_stream(stream, qpdf_dl_generalized);
    ADD_FAILURE() << "no error";
  } catch (const ConversionError& e) {
    EXPECT_EQ(e.code(), ErrorCode::too_complex);
    EXPECT_EQ(e.text(), memory_budget_message(std::uint64_t{1} << 20));
  }
}

}  // namespace
}  // namespace velloran::engine::pdfin

namespace velloran::engine::pdfin {
namespace {

// A file whose only cross-reference stream holds `inflated` bytes of zeros
// in `compressed` form (zlib).
std::string xref_stream_file(std::size_t inflated, std::string_view key = "/Type /XRef") {
  std::vector<unsigned char> zeros(inflated, 0);
  // compressBound gives the largest size compress2 can produce, and the buffer is then trimmed to
  // the real compressed length.
  uLongf size = compressBound(static_cast<uLong>(zeros.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, zeros.data(), static_cast<uLong>(zeros.size()), 9);
  packed.resize(size);
  // The header "%PDF-1.5\n" is 9 bytes, so object 1 starts at offset 9, where startxref points. W
  // [1 2 1] makes each entry 4 bytes, all of them zero.
  return "%PDF-1.5\n1 0 obj\n<< " + std::string(key) + " /Size 1 /W [1 2 1] /Filter /FlateDecode /Length " +
         std::to_string(packed.size()) + " >>\nstream\n" + packed + "\nendstream\nendobj\nstartxref\n9\n%%EOF\n";
}

TEST(PdfHostile, CrossReferenceStreamsAreMeasuredBeforeTheFileIsOpened) {
  const std::uint64_t mb = std::uint64_t{1} << 20;
  EXPECT_NO_THROW(check_xref_streams(xref_stream_file(1000), mb));
  // This 2 MiB stream's dictionary mentions /XRefStm but has /Type /ObjStm, so it is not checked
  // as a cross-reference stream and passes.
  EXPECT_NO_THROW(check_xref_streams(xref_stream_file(2 * mb, "/XRefStm 9 /Type /ObjStm"), mb));
  try {
    // A true xref stream inflating to 2 MiB against a 1 MiB bound must be refused with
    // too_complex.
    check_xref_streams(xref_stream_file(2 * mb), mb);
    ADD_FAILURE() << "a stream past its bound was not refused";
  } catch (const ConversionError& e) {
    EXPECT_EQ(e.code(), ErrorCode::too_complex);
    EXPECT_EQ(e.text(), "文件过于复杂：PDF 的交叉引用流解压后超出上限（1 MB），已停止转换。");
  }
  // Through the import, at the bound of the real reader.
  testing::ScratchFolder dir;
  const std::string source =
      dir.write("xref.pdf", xref_stream_file(static_cast<std::size_t>(DecodeLimits::xref_stream_bytes + mb)));
  try {
    convert_pdf_to_dxf(source, dir.path("xref.dxf"), ImportOptions{});
    ADD_FAILURE() << "the file was read";
  } catch (const ConversionError& e) {
    EXPECT_EQ(e.code(), ErrorCode::too_complex);
  }
  EXPECT_FALSE(fs::exists(dir.path("xref.dxf")));
}

}  // namespace
}  // namespace velloran::engine::pdfin
