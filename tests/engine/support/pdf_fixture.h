// Small PDF files assembled in tests: numbered objects, a correct
// cross-reference table, and one-page files from content-stream text, so
// that each test states exactly the operators it exercises.
#pragma once

#include <string>
#include <vector>

namespace velloran::test {

class PdfBuilder {
 public:
  // Adds an object (the text between "obj" and "endobj"); returns its number.
  int add(const std::string& body);
  // Adds a stream object; `dict_entries` go inside << >> beside /Length.
  int add_stream(const std::string& dict_entries, const std::string& data);
  // The next object number `add` will return.
  int next() const { return static_cast<int>(objects_.size()) + 1; }
  // The whole file with /Root `catalog`.
  std::string finish(int catalog) const;

 private:
  std::vector<std::string> objects_;
};

struct PageSpec {
  std::string content;                  // the page's content stream
  std::string resources = "<<>>";       // the page's /Resources
  std::string page_extra;               // more page entries, e.g. "/Rotate 90"
  std::string media_box = "[0 0 200 100]";
};

// A one-page PDF; `extra` lets a test add its own objects first (their
// numbers start at 1, the page's objects follow).
std::string one_page_pdf(const PageSpec& page, PdfBuilder extra = {});

// A file in a fresh temporary folder, removed with the object.
class TempPdf {
 public:
  explicit TempPdf(const std::string& bytes, const std::string& name = "test.pdf");
  ~TempPdf();
  TempPdf(const TempPdf&) = delete;
  TempPdf& operator=(const TempPdf&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string dir_, path_;
};

}  // namespace velloran::test
