#include "engine/pdf/object_writer.h"

#include <cstdio>
#include <stdexcept>

#include "engine/pdf/pdf_syntax.h"

namespace velloran::engine::pdf {

ObjectWriter::ObjectWriter() {
  // Binary comment: tells transfer tools the file is binary.
  out_ = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
}

int ObjectWriter::reserve() {
  offsets_.push_back(std::string::npos);
  return static_cast<int>(offsets_.size());
}

void ObjectWriter::object(int id, std::string_view body) {
  offsets_.at(id - 1) = out_.size();
  out_ += std::to_string(id);
  out_ += " 0 obj\n";
  out_ += body;
  out_ += "\nendobj\n";
}

void ObjectWriter::stream(int id, std::string_view dict_entries, std::string_view data, bool compress) {
  offsets_.at(id - 1) = out_.size();
  out_ += std::to_string(id);
  out_ += " 0 obj\n<< ";
  out_ += dict_entries;
  if (compress) {
    // Compressed straight into the file: the length is written over a
    // blank field once known (a large page's content would otherwise be
    // held twice more, packed and copied).
    const std::size_t header = out_.size();
    out_ += " /Filter /FlateDecode /Length                     >>\nstream\n";
    const std::size_t body = out_.size();
    if (deflate_append(out_, data)) {
      const std::string length = std::to_string(out_.size() - body);
      out_.replace(header + std::string_view(" /Filter /FlateDecode /Length ").size(), length.size(), length);
      out_ += "\nendstream\nendobj\n";
      return;
    }
    out_.resize(header);
  }
  out_ += " /Length ";
  out_ += std::to_string(data.size());
  out_ += " >>\nstream\n";
  out_ += data;
  out_ += "\nendstream\nendobj\n";
}

std::string ObjectWriter::finish(int root, int info) {
  const std::size_t xref = out_.size();
  out_ += "xref\n0 ";
  out_ += std::to_string(offsets_.size() + 1);
  out_ += "\n0000000000 65535 f \n";
  char line[24];
  for (std::size_t off : offsets_) {
    if (off == std::string::npos) throw std::logic_error("PDF object reserved but not written");
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out_ += line;
  }
  out_ += "trailer\n<< /Size ";
  out_ += std::to_string(offsets_.size() + 1);
  out_ += " /Root ";
  out_ += std::to_string(root);
  out_ += " 0 R /Info ";
  out_ += std::to_string(info);
  out_ += " 0 R >>\nstartxref\n";
  out_ += std::to_string(xref);
  out_ += "\n%%EOF\n";
  return std::move(out_);
}

}  // namespace velloran::engine::pdf
