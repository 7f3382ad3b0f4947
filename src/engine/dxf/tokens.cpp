/*
 * Splits a DXF byte buffer into group tags, one per call to Tokenizer::next. Each tag's value type
 * comes from value_type. ASCII files are read as code and value line pairs, binary files as
 * fixed-width or terminated typed values. Token::text points into the buffer passed to the
 * Tokenizer, so that buffer must outlive every token. ASCII numbers stay as text until dbl() or
 * i64() parses them. All errors throw ConversionError with a prefix from where_text naming the
 * line or byte offset.
 */
#include "engine/dxf/tokens.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/errors.h"
#include "engine/messages.h"

namespace velloran::engine::dxf {

// Codes outside every listed range, negative codes among them, default to String; binary reading
// then expects a nul-terminated value for them.
ValueType value_type(int code) {
  if (code >= 0 && code <= 9) return ValueType::String;
  if (code >= 10 && code <= 59) return ValueType::Double;
  if (code >= 60 && code <= 79) return ValueType::Int16;
  if (code >= 90 && code <= 99) return ValueType::Int32;
  if (code >= 110 && code <= 149) return ValueType::Double;
  if (code >= 160 && code <= 169) return ValueType::Int64;
  if (code >= 170 && code <= 179) return ValueType::Int16;
  if (code >= 210 && code <= 239) return ValueType::Double;
  if (code >= 270 && code <= 289) return ValueType::Int16;
  if (code >= 290 && code <= 299) return ValueType::Bool;
  if (code >= 310 && code <= 319) return ValueType::Binary;
  if (code >= 370 && code <= 389) return ValueType::Int16;
  if (code >= 400 && code <= 409) return ValueType::Int16;
  if (code >= 420 && code <= 429) return ValueType::Int32;
  if (code >= 440 && code <= 459) return ValueType::Int32;
  if (code >= 460 && code <= 469) return ValueType::Double;
  // Binary codes (310 to 319 and 1004) are length-prefixed in binary files; in ASCII files they
  // are just text.
  if (code == 1004) return ValueType::Binary;
  if (code >= 1010 && code <= 1059) return ValueType::Double;
  if (code >= 1060 && code <= 1070) return ValueType::Int16;
  if (code == 1071) return ValueType::Int32;
  return ValueType::String;
}

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// std::from_chars rejects a leading '+', so it is removed first. The whole trimmed text must be
// consumed: "+1.5" parses, "1.5x" does not.
bool parse_double(std::string_view s, double& out) {
  s = trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

bool parse_int(std::string_view s, std::int64_t& out) {
  s = trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec == std::errc() && p == s.data() + s.size()) return true;
  // Some writers store integers as "1.0".
  double d = 0;
  // For example, "2.9" becomes 2 by truncation toward zero. The 9e18 bound keeps the cast inside
  // the int64_t range.
  if (!parse_double(s, d) || !std::isfinite(d) || std::fabs(d) > 9.0e18) return false;
  out = static_cast<std::int64_t>(d);
  return true;
}

template <class T>
T load_le(const char* p) {
  T v;
  // memcpy avoids unaligned reads from the buffer.
  std::memcpy(&v, p, sizeof v);  // all supported hosts are little-endian
  return v;
}

}  // namespace

std::string Tokenizer::where_text(bool binary, std::size_t where) {
  std::string s(msg::DXF_READ_FAILED);
  s += msg::DXF_AT;
  s += std::to_string(where);
  s += binary ? msg::DXF_BYTE : msg::DXF_LINE;
  return s;
}

void Tokenizer::fail(std::size_t where, std::string_view what, ErrorCode code) const {
  throw ConversionError(code, where_text(binary_, where) + std::string(what));
}

double Token::dbl() const {
  if (binary_number) return number;
  double d = 0;
  if (!parse_double(text, d) || !std::isfinite(d)) {
    // For ASCII tokens, where is the line of the group code, and the value sits on the next line,
    // hence where + 1.
    throw ConversionError(ErrorCode::damaged, Tokenizer::where_text(from_binary, from_binary ? where : where + 1) +
                          std::string(msg::DXF_BAD_NUMBER));
  }
  return d;
}

std::int64_t Token::i64() const {
  if (binary_number) return integer;
  std::int64_t v = 0;
  if (!parse_int(text, v)) {
    throw ConversionError(ErrorCode::damaged, Tokenizer::where_text(from_binary, from_binary ? where : where + 1) +
                          std::string(msg::DXF_BAD_NUMBER));
  }
  return v;
}

int Token::i32() const {
  std::int64_t v = i64();
  // For example, 3000000000 becomes INT_MAX instead of wrapping around.
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

Tokenizer::Tokenizer(std::string_view bytes) : data_(bytes) {
  if (data_.substr(0, kBinarySentinel.size()) == kBinarySentinel) {
    binary_ = true;
    pos_ = kBinarySentinel.size();
    // The first tag is (0, "SECTION"): R12 files store its code in one byte.
    if (data_.size() > pos_ + 1 && data_[pos_] == 0 && data_[pos_ + 1] != 0) r12_codes_ = true;
    return;
  }
  // Skips a UTF-8 byte-order mark in ASCII files.
  if (data_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

std::string_view Tokenizer::line() {
  const char* begin = data_.data() + pos_;
  const std::size_t left = data_.size() - pos_;
  const void* nl = std::memchr(begin, '\n', left);
  // A last line with no newline runs to the end of the data and leaves pos_ there. line_ becomes
  // the 1-based number of the line just read.
  std::size_t len = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - begin) : left;
  pos_ += nl ? len + 1 : len;
  ++line_;
  std::string_view s(begin, len);
  // CR LF, and the CR CR LF some converters leave behind.
  while (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return s;
}

bool Tokenizer::next(Token& out) { return binary_ ? next_binary(out) : next_ascii(out); }

bool Tokenizer::next_ascii(Token& out) {
  if (pos_ >= data_.size()) return false;
  std::string_view code_line = line();
  const std::size_t code_at = line_;
  std::int64_t code = 0;
  std::string_view c = trim(code_line);
  auto [p, ec] = std::from_chars(c.data(), c.data() + c.size(), code);
  // Codes outside -10 to 10000 are rejected like non-numbers.
  if (c.empty() || ec != std::errc() || p != c.data() + c.size() || code < -10 || code > 10000) {
    // Blank lines at the very end of a file are harmless.
    if (c.empty()) {
      // An empty code line counts as the end only if nothing but whitespace follows; otherwise it
      // is an error.
      std::size_t q = pos_;
      while (q < data_.size() && (data_[q] == '\r' || data_[q] == '\n' || data_[q] == ' ' || data_[q] == '\t')) ++q;
      if (q >= data_.size()) return false;
    }
    fail(code_at, msg::DXF_CODE_NOT_INTEGER);
  }
  // A code line with no value line after it means the file was cut short.
  if (pos_ >= data_.size()) fail(code_at, msg::DXF_TRUNCATED);
  out.code = static_cast<int>(code);
  // Value lines are not trimmed here, so ASCII strings keep their leading spaces; only number
  // parsing trims.
  out.text = line();
  out.binary_number = false;
  out.from_binary = false;
  out.where = code_at;
  return true;
}

bool Tokenizer::next_binary(Token& out) {
  const std::size_t size = data_.size();
  if (pos_ >= size) return false;
  const std::size_t at = pos_;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(data_[i]); };
  int code = 0;
  if (r12_codes_) {
    code = byte(pos_++);
    // In R12 files, byte 255 escapes to a two-byte little-endian code.
    if (code == 255) {
      if (pos_ + 2 > size) fail(at, msg::DXF_TRUNCATED);
      code = byte(pos_) | (byte(pos_ + 1) << 8);
      pos_ += 2;
    }
  } else {
    if (pos_ + 2 > size) fail(at, msg::DXF_TRUNCATED);
    // The 16-bit code is sign-extended, so negative group codes come through as negative.
    code = static_cast<std::int16_t>(byte(pos_) | (byte(pos_ + 1) << 8));
    pos_ += 2;
  }
  out.code = code;
  out.where = at;
  out.from_binary = true;
  out.binary_number = false;
  out.text = {};
  const char* p = data_.data() + pos_;
  const auto need = [&](std::size_t n) {
    // pos_ never exceeds size, so size - pos_ cannot wrap around.
    if (size - pos_ < n) fail(at, msg::DXF_TRUNCATED);
  };
  switch (value_type(code)) {
    case ValueType::String: {
      const void* z = std::memchr(p, 0, size - pos_);
      if (!z) fail(at, msg::DXF_TRUNCATED);
      std::size_t len = static_cast<std::size_t>(static_cast<const char*>(z) - p);
      out.text = std::string_view(p, len);
      pos_ += len + 1;
      // Strings return with binary_number false, so dbl() on them parses the text like an ASCII
      // value.
      return true;
    }
    case ValueType::Binary: {
      need(1);
      // A single length byte limits binary chunks to 255 bytes.
      std::size_t len = byte(pos_);
      need(1 + len);
      out.text = std::string_view(p + 1, len);
      pos_ += 1 + len;
      return true;
    }
    case ValueType::Double:
      need(8);
      out.number = load_le<double>(p);
      if (!std::isfinite(out.number)) fail(at, msg::DXF_BAD_NUMBER);
      // integer is filled with the truncated value so i64() works on doubles too; values beyond
      // the int64_t range give 0.
      out.integer = std::fabs(out.number) < 9.0e18 ? static_cast<std::int64_t>(out.number) : 0;
      pos_ += 8;
      break;
    case ValueType::Int16:
      need(2);
      out.integer = load_le<std::int16_t>(p);
      pos_ += 2;
      break;
    case ValueType::Int32:
      need(4);
      out.integer = load_le<std::int32_t>(p);
      pos_ += 4;
      break;
    case ValueType::Int64:
      need(8);
      out.integer = load_le<std::int64_t>(p);
      pos_ += 8;
      break;
    case ValueType::Bool:
      need(1);
      out.integer = byte(pos_);
      pos_ += 1;
      break;
  }
  // Integer and boolean values also fill number, so dbl() returns them without any parsing.
  if (value_type(code) != ValueType::Double) out.number = static_cast<double>(out.integer);
  out.binary_number = true;
  return true;
}

}  // namespace velloran::engine::dxf
