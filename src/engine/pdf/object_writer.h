// Writes numbered PDF objects and the cross-reference table around them.
// Objects may be written in any order once their numbers are reserved, so
// that a page can name its fonts before they are built.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velloran::engine::pdf {

class ObjectWriter {
 public:
  ObjectWriter();
  int reserve();
  // `body` is the object's value, e.g. "<< /Type /Page ... >>".
  void object(int id, std::string_view body);
  // A stream; `dict_entries` are the entries besides /Length and /Filter.
  // With `compress` the data is Flate-encoded.
  void stream(int id, std::string_view dict_entries, std::string_view data, bool compress);
  // The finished file. Every reserved object must have been written.
  std::string finish(int root, int info);

 private:
  std::string out_;
  std::vector<std::size_t> offsets_;  // by object number - 1; npos: not written
};

}  // namespace velloran::engine::pdf
