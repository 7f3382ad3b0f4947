// Plot-style pens: the ACI palette, what each plot style table prints for a
// colour, and lineweights in points.
#include <cmath>

#include "engine/model/aci_palette.h"
#include "engine/plot/plot_internal.h"

namespace velloran::engine::plot {

namespace {
std::array<Rgb, 256> make_palette() {
  std::array<Rgb, 256> table{};
  for (int i = 0; i < 256; ++i) {
    const std::uint32_t c = aci_rgb(i);
    table[static_cast<std::size_t>(i)] = Rgb{static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                             static_cast<std::uint8_t>(c)};
  }
  return table;
}
const std::array<Rgb, 256> kAci = make_palette();
}  // namespace

const std::array<Rgb, 256>& aci_palette() { return kAci; }

PlotStyle plot_style_from_name(std::string_view name) {
  std::string key = table_key(name);
  if (key == "ACAD.CTB") return PlotStyle::Acad;
  if (key == "GRAYSCALE.CTB") return PlotStyle::Grayscale;
  return PlotStyle::Monochrome;
}

Rgb plot_color(PlotStyle style, int aci, std::optional<std::uint32_t> rgb) {
  if (style == PlotStyle::Monochrome) return Rgb{0, 0, 0};
  Rgb c;
  if (rgb) {
    c = Rgb{static_cast<std::uint8_t>((*rgb >> 16) & 0xFF), static_cast<std::uint8_t>((*rgb >> 8) & 0xFF),
            static_cast<std::uint8_t>(*rgb & 0xFF)};
  } else {
    int index = std::abs(aci);
    // Colour 7 is "white on a dark screen, black on paper": the colour
    // tables print it black.
    if (index == 7 || index < 1 || index > 255) return Rgb{0, 0, 0};
    c = kAci[static_cast<std::size_t>(index)];
  }
  if (style == PlotStyle::Grayscale) {
    auto grey = static_cast<std::uint8_t>(std::lround(0.299 * c.r + 0.587 * c.g + 0.114 * c.b));
    return Rgb{grey, grey, grey};
  }
  return c;
}

double lineweight_points(int lineweight) {
  if (lineweight <= 0) return 0;
  return lineweight / 100.0 * 72.0 / 25.4;
}

}  // namespace velloran::engine::plot
