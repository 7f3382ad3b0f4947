#include "engine/support/shx_compiler.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace velloran::engine::testing {
namespace {

void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, unsigned v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

std::string record(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::string r = name;
  r += '\0';
  r.append(bytes.begin(), bytes.end());
  return r;
}

std::uint32_t parse_number(std::string_view t) {
  std::string s(t);
  const bool hex = s.size() > 1 && s[0] == '0';
  return static_cast<std::uint32_t>(std::strtoul(s.c_str(), nullptr, hex ? 16 : 10));
}

}  // namespace

std::vector<std::uint8_t> shp_bytes(std::string_view spec) {
  std::vector<std::uint8_t> out;
  std::string item;
  auto flush = [&] {
    std::string t;
    for (char c : item) {
      if (!std::isspace(static_cast<unsigned char>(c)) && c != '(' && c != ')') t += c;
    }
    item.clear();
    if (t.empty()) return;
    bool neg = t[0] == '-';
    if (neg || t[0] == '+') t.erase(0, 1);
    const bool hex = t.size() > 1 && t[0] == '0';
    long v = std::strtol(t.c_str(), nullptr, hex ? 16 : 10);
    if (neg) {
      // Hexadecimal bytes carry the sign in bit 7 (arc directions); decimal
      // ones are two's complement (displacements).
      v = hex ? (v | 0x80) : (256 - v) & 0xFF;
    }
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  };
  for (char c : spec) {
    if (c == ',') {
      flush();
    } else {
      item += c;
    }
  }
  flush();
  return out;
}

std::string compile_shapes(const std::string& name, int above, int below, int modes,
                           const std::vector<ShapeSource>& shapes) {
  std::vector<std::pair<unsigned, std::string>> recs;
  recs.emplace_back(0, record(name, {std::uint8_t(above), std::uint8_t(below), std::uint8_t(modes), 0}));
  unsigned first = 0xFFFF, last = 0;
  for (const auto& s : shapes) {
    recs.emplace_back(s.number, record(s.name, shp_bytes(s.bytes)));
    first = std::min(first, s.number);
    last = std::max(last, s.number);
  }
  std::string out = "AutoCAD-86 shapes 1.0\r\n\x1A";
  put16(out, first);
  put16(out, last);
  put16(out, static_cast<unsigned>(recs.size()));
  for (const auto& [n, r] : recs) {
    put16(out, n);
    put16(out, static_cast<unsigned>(r.size()));
  }
  for (const auto& [n, r] : recs) out += r;
  return out;
}

std::string compile_unifont(const std::string& name, int above, int below, int modes,
                            const std::vector<ShapeSource>& shapes) {
  std::string out = "AutoCAD-86 unifont 1.0\r\n\x1A";
  put16(out, static_cast<unsigned>(shapes.size() + 1));
  const std::string font =
      record(name, {std::uint8_t(above), std::uint8_t(below), std::uint8_t(modes), 0, 0, 0});
  put16(out, 0);
  put16(out, static_cast<unsigned>(font.size()));
  out += font;
  for (const auto& s : shapes) {
    const std::string r = record(s.name, shp_bytes(s.bytes));
    put16(out, s.number);
    put16(out, static_cast<unsigned>(r.size()));
    out += r;
  }
  return out;
}

std::string compile_bigfont(const std::string& name, int height, int width,
                            const std::vector<std::pair<int, int>>& ranges, const std::vector<ShapeSource>& shapes,
                            int empty_slots) {
  std::vector<std::pair<unsigned, std::string>> recs;
  recs.emplace_back(0, record(name, {std::uint8_t(height), 0, 2, std::uint8_t(width), 0}));
  for (const auto& s : shapes) recs.emplace_back(s.number, record(s.name, shp_bytes(s.bytes)));
  std::string out = "AutoCAD-86 bigfont 1.0\r\n\x1A";
  const unsigned entries = static_cast<unsigned>(recs.size()) + static_cast<unsigned>(empty_slots);
  put16(out, entries);
  put16(out, static_cast<unsigned>(recs.size()));
  put16(out, static_cast<unsigned>(ranges.size()));
  for (const auto& [a, b] : ranges) {
    put16(out, static_cast<unsigned>(a));
    put16(out, static_cast<unsigned>(b));
  }
  std::size_t offset = out.size() + std::size_t(entries) * 8;
  std::string data;
  for (int i = 0; i < empty_slots; ++i) {
    put16(out, 0);
    put16(out, 0);
    put32(out, 0);
  }
  for (const auto& [n, r] : recs) {
    put16(out, n);
    put16(out, static_cast<unsigned>(r.size()));
    put32(out, static_cast<unsigned>(offset + data.size()));
    data += r;
  }
  return out + data;
}

ShpFile parse_shp(std::string_view text) {
  ShpFile file;
  std::string header, body;
  bool in_record = false;
  auto finish = [&] {
    if (!in_record) return;
    in_record = false;
    // "*number,length,name"
    const std::size_t c1 = header.find(',');
    const std::size_t c2 = header.find(',', c1 + 1);
    const std::string num = header.substr(1, c1 - 1);
    const std::string name = c2 == std::string::npos ? std::string() : header.substr(c2 + 1);
    if (num == "UNIFONT" || num == "0") {
      file.unifont = num == "UNIFONT";
      file.name = name;
      file.record = shp_bytes(body);
    } else {
      file.shapes.push_back({parse_number(num), body, ""});
    }
    body.clear();
  };
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t e = text.find('\n', i);
    if (e == std::string_view::npos) e = text.size();
    std::string line(text.substr(i, e - i));
    i = e + 1;
    if (const auto semi = line.find(';'); semi != std::string::npos) line.resize(semi);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    if (line.empty()) {
      if (e >= text.size()) break;
      continue;
    }
    if (line[0] == '*') {
      finish();
      header = line;
      in_record = true;
    } else if (in_record) {
      if (!body.empty()) body += ',';
      body += line;
    }
    if (e >= text.size()) break;
  }
  finish();
  return file;
}

std::string compile(const ShpFile& file) {
  auto at = [&](std::size_t k) { return k < file.record.size() ? file.record[k] : 0; };
  if (file.unifont) return compile_unifont(file.name, at(0), at(1), at(2), file.shapes);
  return compile_shapes(file.name, at(0), at(1), at(2), file.shapes);
}

}  // namespace velloran::engine::testing
