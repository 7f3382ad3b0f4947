// The engine's two conversions, each one call with no shared state, so that
// a batch may run several at once on different threads. Both throw
// engine::ConversionError with the user's message for a file they cannot
// convert; the target is then left untouched or removed.
#pragma once

#include <string>

#include "engine/errors.h"
#include "engine/pdfin/import.h"
#include "engine/plot/plot.h"

namespace velloran::engine {

// A DXF drawing to a one-page PDF at `target`.
void convert_cad_to_pdf(const std::string& source, const std::string& target, const plot::PlotOptions& options);

// One page of a PDF to a DXF drawing at `target`; raster images are written
// beside it.
void convert_pdf_to_dxf(const std::string& source, const std::string& target, const pdfin::ImportOptions& options);

}  // namespace velloran::engine
