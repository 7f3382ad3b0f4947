/*
 * Assembles small classic PDF files in memory and writes them to temporary folders for tests.
 * PdfBuilder keeps object bodies in the order they are added, numbering them from 1, and finish
 * writes the header, every object, an xref table of byte offsets and a trailer naming the catalog.
 * one_page_pdf adds a content stream, a page, a Pages node and a catalog to its own copy of a
 * builder. TempPdf writes the given bytes into a fresh folder and deletes that folder when it is
 * destroyed.
 */
#include "engine/support/pdf_fixture.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace velloran::test {

int PdfBuilder::add(const std::string& body) {
  objects_.push_back(body);
  // The returned object number is the new count, so the first add returns 1.
  return static_cast<int>(objects_.size());
}

int PdfBuilder::add_stream(const std::string& dict_entries, const std::string& data) {
  // /Length counts only the data; the newline before endstream is not part of it.
  return add("<< /Length " + std::to_string(data.size()) + " " + dict_entries + " >>\nstream\n" + data +
             "\nendstream");
}

std::string PdfBuilder::finish(int catalog) const {
  // The second line's bytes are above 127, which marks the file as containing binary data.
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects_.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects_[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  // Entry 0 is the head of the free list with generation 65535; each entry is exactly 20 bytes: a
  // ten-digit offset, a five-digit generation and a type letter.
  out += "xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects_.size() + 1) + " /Root " + std::to_string(catalog) +
         " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string one_page_pdf(const PageSpec& page, PdfBuilder b) {
  const int content = b.add_stream("", page.content);
  // The page names its Parent before the Pages object exists, so the page must be added next and
  // the Pages dictionary right after it, landing at one past b.next().
  const int pages = b.next() + 1;
  const int page_obj = b.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox " + page.media_box +
                             " /Resources " + page.resources + " /Contents " + std::to_string(content) + " 0 R " +
                             page.page_extra + " >>");
  b.add("<< /Type /Pages /Kids [" + std::to_string(page_obj) + " 0 R] /Count 1 >>");
  const int catalog = b.add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  return b.finish(catalog);
}

TempPdf::TempPdf(const std::string& bytes, const std::string& name) {
  // The shared counter keeps folder names distinct within one process even if random_device
  // returns the same number twice.
  static std::atomic<int> counter{0};
  std::random_device rd;
  const auto base = std::filesystem::temp_directory_path() /
                    ("velloran-pdfin-" + std::to_string(rd()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(base);
  dir_ = base.string();
  path_ = (base / name).string();
  std::ofstream out(path_, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TempPdf::~TempPdf() {
  std::error_code ec;
  // Removes the whole folder, so anything else written into it goes with it; errors are swallowed.
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace velloran::test
