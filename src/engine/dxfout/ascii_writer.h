// Group-code/value pairs in ASCII DXF: one line for the code, one for the
// value, CR LF free (LF only, which every reader takes).
#pragma once

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "engine/model/drawing.h"

namespace velloran::engine::dxfout {

class AsciiWriter {
 public:
  AsciiWriter& tag(int code, std::string_view value) {
    code_line(code);
    for (char c : value) {
      const auto u = static_cast<unsigned char>(c);
      // A value is one line: line breaks and other control characters use
      // the caret notation of the format; a caret itself is "^ ".
      if (u < 0x20) {
        out_ += '^';
        out_ += static_cast<char>(u + 0x40);
      } else if (c == '^') {
        out_ += "^ ";
      } else {
        out_ += c;
      }
    }
    out_ += '\n';
    return *this;
  }
  AsciiWriter& tag(int code, const char* value) { return tag(code, std::string_view(value)); }
  AsciiWriter& tag(int code, const std::string& value) { return tag(code, std::string_view(value)); }
  AsciiWriter& tag(int code, int value) {
    code_line(code);
    out_ += std::to_string(value);
    out_ += '\n';
    return *this;
  }
  AsciiWriter& tag(int code, double value) {
    code_line(code);
    number(value);
    out_ += '\n';
    return *this;
  }
  AsciiWriter& point(int code, const Vec3& p) { return tag(code, p.x).tag(code + 10, p.y).tag(code + 20, p.z); }
  AsciiWriter& point2(int code, const Vec2& p) { return tag(code, p.x).tag(code + 10, p.y); }

  AsciiWriter& section(std::string_view name) { return tag(0, "SECTION").tag(2, name); }
  AsciiWriter& end_section() { return tag(0, "ENDSEC"); }
  AsciiWriter& var(std::string_view name) { return tag(9, name); }

  std::string take() { return std::move(out_); }

  // The shortest text that reads back to the same double; never NaN or an
  // infinity, which no reader takes.
  static void append_number(std::string& out, double value) {
    if (!std::isfinite(value)) value = 0;
    if (value == 0) value = 0;  // no "-0"
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    std::string_view text(buf, static_cast<std::size_t>(end - buf));
    out += text;
    // An integral value still reads as a real number.
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
  }

 private:
  void code_line(int code) {
    out_ += std::to_string(code);
    out_ += '\n';
  }
  void number(double value) { append_number(out_, value); }

  std::string out_;
};

}  // namespace velloran::engine::dxfout
