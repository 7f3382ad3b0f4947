// Line breaking for the window's explanatory texts. Chinese text has no
// spaces, so the toolkit's own wrapping (which breaks at spaces only) puts
// its breaks into the few spaces there are, which sit inside names and
// terms ("DWG To PDF.pc3", "矢量 PDF"), and cuts the long runs of Chinese
// anywhere. Here a line may end between two Chinese characters, never
// before closing or after opening punctuation, and never at a space or
// inside a run of Latin letters, digits and signs, unless one such run is
// wider than the line by itself.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velloran {

// Width of a text in pixels (the toolkit's "font measure").
using TextMeasure = std::function<int(std::string_view text)>;

// `text` (UTF-8) with line breaks inserted so that no line is wider than
// `width`; the line breaks it holds already stay.
std::string break_lines(std::string_view text, int width, const TextMeasure& measure);

}  // namespace velloran
