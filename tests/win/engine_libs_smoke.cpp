// Smoke check of the engine's cross-built libraries (scripts/build-engine-win.sh):
// each library does one real piece of work, statically linked, under Wine.
//
//   engine_libs_smoke.exe FONT.ttf
//
// Prints one line per library and exits 0 when every check passed, 1 when
// one failed (the line says which).
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <hb-subset.h>
#include <hb.h>
#include <png.h>
#include <polyclipping/clipper.hpp>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <zlib.h>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace {

// Each failed check throws with its message, and main turns that into a single FAILED line with
// exit code 1.
void require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// A flat 2x2 RGB image: JPEG keeps a flat colour nearly exactly.
constexpr unsigned char kPixel[3] = {200, 40, 90};

// Four copies of kPixel make 12 bytes: two rows of 6 bytes, each row holding two pixels of three
// channels.
std::vector<unsigned char> flat_rgb_2x2() {
  std::vector<unsigned char> rgb;
  for (int i = 0; i < 4; ++i) rgb.insert(rgb.end(), kPixel, kPixel + 3);
  return rgb;
}

// Encodes to memory. jpeg_mem_dest allocates out, and it is freed after its bytes are copied into
// the returned string.
std::string encode_jpeg() {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = 2;
  c.image_height = 2;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so the colour space must be set before this call.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  auto rgb = flat_rgb_2x2();
  while (c.next_scanline < c.image_height) {
    // Rows are 6 bytes apart: row 0 starts at byte 0 and row 1 at byte 6.
    JSAMPROW row = rgb.data() + c.next_scanline * 6;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string jpeg(reinterpret_cast<char*>(out), size);
  std::free(out);
  return jpeg;
}

// Allows up to 6 per channel for JPEG loss: a red channel of 200 that decodes to 197 passes, while
// 207 fails.
bool near_pixel(const unsigned char* p) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(int(p[i]) - int(kPixel[i])) > 6) return false;
  }
  return true;
}

void check_jpeg(const std::string& jpeg) {
  // FF D8 are the two leading bytes every JPEG stream starts with.
  require(jpeg.size() > 4 && static_cast<unsigned char>(jpeg[0]) == 0xFF &&
              static_cast<unsigned char>(jpeg[1]) == 0xD8,
          "jpeg: no SOI marker");
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  require(d.output_width == 2 && d.output_height == 2 && d.output_components == 3,
          "jpeg: decoded size differs");
  // 2 x 2 pixels x 3 channels = 12 bytes, filled one 6-byte row per pass.
  std::vector<unsigned char> rgb(12);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = rgb.data() + d.output_scanline * 6;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  for (int i = 0; i < 4; ++i) require(near_pixel(&rgb[i * 3]), "jpeg: decoded colour differs");
  std::printf("libjpeg: %zu-byte 2x2 JPEG encoded and decoded\n", jpeg.size());
}

// Uses libpng's simplified API. The first write, with a null buffer, only reports the needed size;
// the second call fills a buffer of that size. A row stride of 0 lets libpng compute it from the
// width and format.
void check_png() {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 2;
  image.height = 2;
  image.format = PNG_FORMAT_RGB;
  // Distinct pixels: PNG is lossless.
  const unsigned char rgb[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
  png_alloc_size_t size = 0;
  require(png_image_write_to_memory(&image, nullptr, &size, 0, rgb, 0, nullptr) && size > 0,
          "png: size query failed");
  std::vector<unsigned char> png(size);
  require(png_image_write_to_memory(&image, png.data(), &size, 0, rgb, 0, nullptr),
          "png: encoding failed");
  // Checks the 8-byte PNG signature at the head of the output.
  require(png_sig_cmp(png.data(), 0, 8) == 0, "png: no PNG signature");

  png_image back{};
  back.version = PNG_IMAGE_VERSION;
  require(png_image_begin_read_from_memory(&back, png.data(), size), "png: header not read");
  // The format is set after the header is read, so decoding yields RGB whatever the file stores.
  back.format = PNG_FORMAT_RGB;
  unsigned char decoded[12] = {};
  require(png_image_finish_read(&back, nullptr, decoded, 0, nullptr), "png: decoding failed");
  // Exact equality is required, since PNG is lossless.
  require(back.width == 2 && back.height == 2 && std::equal(rgb, rgb + 12, decoded),
          "png: decoded pixels differ");
  std::printf("libpng: %zu-byte 2x2 PNG encoded and decoded\n", static_cast<size_t>(size));
}

// One page that draws a JPEG image; xref offsets computed as written.
std::string make_pdf(const std::string& jpeg, const std::string& content) {
  // The header comes first, so the first object's offset is the header's length.
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  // Records each object's offset before writing it, and numbers it by call order; that is why the
  // references such as 2 0 R and 5 0 R depend on the order of the calls below.
  auto object = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 20 20] /Contents 4 0 R"
         " /Resources << /XObject << /Im0 5 0 R >> >> >>");
  // /Length counts only the content; the newline before endstream is not part of the stream.
  object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
         "\nendstream");
  object("<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB"
         " /BitsPerComponent 8 /Filter /DCTDecode /Length " +
         std::to_string(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream");
  // Each xref entry is exactly 20 bytes (10-digit offset, space, 5-digit generation, space, n,
  // space, newline), and line[24] leaves room for the terminator.
  size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  // /Size counts object 0 as well, so here it is 5 + 1 = 6.
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

void check_qpdf(const std::string& jpeg) {
  // The matrix scales the unit image square to 20 x 20, the size of the MediaBox.
  const std::string content = "q 20 0 0 20 0 0 cm /Im0 Do Q";
  const std::string source = make_pdf(jpeg, content);
  QPDF in;
  in.processMemoryFile("smoke.pdf", source.data(), source.size());
  // A wrong xref offset or /Length in make_pdf would surface here as a warning.
  require(!in.anyWarnings(), "qpdf: warnings reading the page");
  require(QPDFPageDocumentHelper(in).getAllPages().size() == 1, "qpdf: page count differs");

  // Rewritten with compressed streams (zlib) and AES-256 (native crypto and
  // the system's random source), then read back with the password.
  QPDFWriter writer(in);
  writer.setOutputMemory();
  writer.setCompressStreams(true);
  writer.setR6EncryptionParameters("user", "owner", true, true, true, true, true, true,
                                   qpdf_r3p_full, true);
  writer.write();
  auto written = writer.getBufferSharedPointer();
  QPDF back;
  back.processMemoryFile("smoke-aes.pdf", reinterpret_cast<const char*>(written->getBuffer()),
                         written->getSize(), "user");
  require(back.isEncrypted(), "qpdf: rewritten file is not encrypted");
  auto pages = QPDFPageDocumentHelper(back).getAllPages();
  require(pages.size() == 1, "qpdf: rewritten page count differs");
  auto page = pages.front().getObjectHandle();
  // qpdf_dl_all removes every filter, so the compressed and encrypted content must come back as
  // the original text.
  auto data = page.getKey("/Contents").getStreamData(qpdf_dl_all);
  require(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()) ==
              content,
          "qpdf: content stream differs after a round trip");
  // The image decoded through qpdf's own DCT filter (libjpeg).
  auto image = page.getKey("/Resources").getKey("/XObject").getKey("/Im0");
  // Decoding through the DCT filter gives raw RGB: 2 x 2 x 3 = 12 bytes.
  auto pixels = image.getStreamData(qpdf_dl_all);
  require(pixels->getSize() == 12, "qpdf: decoded image size differs");
  for (int i = 0; i < 4; ++i) require(near_pixel(pixels->getBuffer() + i * 3), "qpdf: image pixels differ");
  std::printf("qpdf %s: %zu-byte page read, AES-256 copy of %zu bytes read back\n",
              QPDF::QPDFVersion().c_str(), source.size(), written->getSize());
}

// All of the text's glyphs are found (none is glyph 0, .notdef).
unsigned shaped_glyphs(hb_face_t* face, const char* text) {
  // A length of -1 means the text is NUL-terminated. Guessing the segment properties sets script,
  // direction and language from the text before shaping. After hb_shape, codepoint holds a glyph
  // id, and 0 would mean the font has no glyph for it.
  hb_font_t* font = hb_font_create(face);
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, text, -1, 0, -1);
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(font, buffer, nullptr, 0);
  unsigned count = 0;
  hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  for (unsigned i = 0; i < count; ++i) require(info[i].codepoint != 0, "harfbuzz: a glyph is missing");
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  return count;
}

void check_harfbuzz(const char* font_path) {
  const char* text = "Velloran 2x2";
  // The _or_fail variant returns null on a read failure instead of an empty blob, so the require
  // below can catch it.
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(font_path);
  require(blob != nullptr, std::string("harfbuzz: cannot read ") + font_path);
  hb_face_t* face = hb_face_create(blob, 0);
  require(hb_face_get_glyph_count(face) > 0, "harfbuzz: font has no glyphs");
  unsigned glyphs = shaped_glyphs(face, text);
  // The caller expects one glyph per byte of this 12-character ASCII text.
  require(glyphs == std::string(text).size(), "harfbuzz: glyph count differs");

  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  require(input != nullptr, "harfbuzz: no subset input");
  hb_set_t* unicodes = hb_subset_input_unicode_set(input);
  // The text is ASCII, so each byte is its own Unicode codepoint.
  for (const char* p = text; *p; ++p) hb_set_add(unicodes, static_cast<unsigned char>(*p));
  hb_face_t* subset = hb_subset_or_fail(face, input);
  require(subset != nullptr, "harfbuzz: subset failed");
  hb_blob_t* subset_blob = hb_face_reference_blob(subset);
  unsigned subset_size = hb_blob_get_length(subset_blob);
  // The subset must be non-empty and smaller than the whole font.
  require(subset_size > 0 && subset_size < hb_blob_get_length(blob),
          "harfbuzz: subset is not smaller than the font");
  // The subset is a font of its own that still shapes the text.
  hb_face_t* reread = hb_face_create(subset_blob, 0);
  require(shaped_glyphs(reread, text) == glyphs, "harfbuzz: subset shapes differently");
  std::printf("harfbuzz %s: %u glyphs shaped, subset of %u of %u bytes\n", hb_version_string(),
              glyphs, subset_size, hb_blob_get_length(blob));
  hb_face_destroy(reread);
  hb_blob_destroy(subset_blob);
  hb_face_destroy(subset);
  hb_subset_input_destroy(input);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
}

// Two overlapping squares united under the nonzero rule: one ring of 7 units².
void check_clipper() {
  using ClipperLib::IntPoint;
  // Each square has an area of 4 and they overlap in a 1 x 1 square, so the union has 4 + 4 - 1 =
  // 7.
  ClipperLib::Paths squares{{IntPoint(0, 0), IntPoint(2, 0), IntPoint(2, 2), IntPoint(0, 2)},
                            {IntPoint(1, 1), IntPoint(3, 1), IntPoint(3, 3), IntPoint(1, 3)}};
  ClipperLib::Clipper clipper;
  clipper.AddPaths(squares, ClipperLib::ptSubject, true);
  ClipperLib::Paths out;
  // Execute returns false when the operation fails.
  require(clipper.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero), "clipper union");
  // Area is signed by orientation, so its absolute value is compared.
  require(out.size() == 1 && std::abs(ClipperLib::Area(out[0])) == 7, "clipper: the union is not one ring of 7");
  std::printf("clipper: union of two squares is one ring\n");
}

}  // namespace

// A wrong argument count exits with 2, apart from the 1 of a failed check. One JPEG is encoded and
// then used by both the libjpeg and the qpdf checks.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: engine_libs_smoke FONT.ttf\n");
    return 2;
  }
  try {
    // zlib is only reported here; it is exercised through qpdf's stream compression.
    std::printf("zlib %s\n", zlibVersion());
    check_png();
    const std::string jpeg = encode_jpeg();
    check_jpeg(jpeg);
    check_qpdf(jpeg);
    check_harfbuzz(argv[1]);
    check_clipper();
  } catch (const std::exception& e) {
    std::printf("FAILED: %s\n", e.what());
    return 1;
  }
  std::printf("engine libraries: all checks passed\n");
  return 0;
}
