// MTEXT inline codes read into paragraphs of formatted pieces, before any
// measuring: the first half of text layout, kept apart so its rules can be
// tested without a measure.
#pragma once

#include "engine/model/utf8.h"

#include <string>
#include <string_view>
#include <vector>

#include "engine/plot/text_layout.h"

namespace velloran::engine::plot::mtext {

// The format of a piece: a run without text or position, plus the \A
// vertical alignment of the piece within its line.
struct Format {
  LaidOutRun run;
  int valign = 0;  // 0 bottom (baseline), 1 centre, 2 top
};
bool same_format(const Format& a, const Format& b);

struct Item {
  enum class Kind { Text, Tab, Stack };
  Kind kind = Kind::Text;
  std::size_t format = 0;  // index into Parsed::formats
  std::string text;        // Text: UTF-8; U+00A0 marks a non-breaking space
  std::string top, bottom; // Stack
  char stack = '/';        // '/' fraction, '#' diagonal, '^' tolerance
};

// Paragraph settings from \p; lengths are multiples of the MTEXT's own
// character height, as the text editor writes them.
struct ParagraphProps {
  double first = 0;  // first-line indent, relative to `left`
  double left = 0, right = 0;
  char align = 0;    // 0: from the attachment; 'l' 'c' 'r' 'j' 'd'
  std::vector<double> tabs;     // ascending
  std::vector<char> tab_kinds;  // per stop: 'l' left, 'c' centre, 'r' right, 'd' decimal
};

struct Paragraph {
  ParagraphProps props;
  std::vector<Item> items;
  std::size_t end_format = 0;  // the format in force where the paragraph ends
};

struct Parsed {
  std::vector<Format> formats;
  std::vector<Paragraph> paragraphs;
};

// Limits that keep hostile contents cheap.
inline constexpr int kMaxGroupDepth = 64;
inline constexpr std::size_t kMaxCodeArgument = 1024;
// Heights set by \H stay within this factor of the MTEXT's own height.
inline constexpr double kMaxHeightFactor = 1000;

// Reads `contents`. `initial` is the format the text starts with; heights
// in \H are absolute drawing units, relative with a trailing x.
Parsed parse(std::string_view contents, const Format& initial);

// UTF-8 of one code point (invalid ones become U+FFFD).
using engine::append_utf8;

}  // namespace velloran::engine::plot::mtext
