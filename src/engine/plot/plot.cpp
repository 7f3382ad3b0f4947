#include "engine/plot/plot.h"

#include "engine/errors.h"
#include "engine/messages.h"

namespace velloran::engine::plot {

// Placeholder until the plot stage lands.
bool paper_size_from_name(const std::string&, double&, double&) { return false; }
void plot_drawing(const Drawing&, const PlotOptions&, Device&) { throw ConversionError(std::string(msg::NOT_BUILT)); }

}  // namespace velloran::engine::plot
