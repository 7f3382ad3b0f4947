// Group tags of a DXF file, read one at a time over the file's bytes without
// copying: ASCII files as pairs of lines, binary files as typed values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/errors.h"

namespace velloran::engine::dxf {

// The sentinel that opens a binary DXF file.
inline constexpr std::string_view kBinarySentinel{"AutoCAD Binary DXF\r\n\x1a\0", 22};

enum class ValueType { String, Double, Int16, Int32, Int64, Bool, Binary };
// The value type of a group code, as the DXF reference assigns them.
ValueType value_type(int code);

// One group tag. `text` points into the file (strings, and every value of
// an ASCII file); binary numbers are decoded into `number`/`integer`.
struct Token {
  int code = 0;
  std::string_view text;
  double number = 0;
  std::int64_t integer = 0;
  bool binary_number = false;
  bool from_binary = false;
  std::size_t where = 0;  // ASCII: line of the group code (1-based); binary: byte offset

  std::string_view str() const { return text; }
  double dbl() const;        // throws ConversionError naming the place
  std::int64_t i64() const;  // throws ConversionError naming the place
  int i32() const;           // clamped to the int range
  bool is(int c, std::string_view v) const { return code == c && text == v; }
};

class Tokenizer {
 public:
  // Checks the start of the file; throws ConversionError if it is not DXF.
  explicit Tokenizer(std::string_view bytes);

  bool binary() const { return binary_; }
  // Reads the next tag; false at the end of the data.
  bool next(Token& out);
  // The place of the end of the data, for "truncated" errors.
  std::size_t end_place() const { return binary_ ? data_.size() : line_; }

  // The message prefix for a place: "DXF 图纸读取失败：第 N 行：".
  static std::string where_text(bool binary, std::size_t where);
  [[noreturn]] void fail(std::size_t where, std::string_view what,
                         ErrorCode code = ErrorCode::damaged) const;

 private:
  bool next_ascii(Token& out);
  bool next_binary(Token& out);
  std::string_view line();

  std::string_view data_;
  std::size_t pos_ = 0;
  std::size_t line_ = 0;  // lines consumed
  bool binary_ = false;
  bool r12_codes_ = false;  // binary: one-byte group codes with a 255 escape
};

}  // namespace velloran::engine::dxf
