// The engine's two conversions, each one call with no shared state, so that
// a batch may run several at once on different threads. Both throw
// engine::ConversionError (a code, the user's text and the detail) for a
// file they cannot convert; the target is then left untouched or removed.
// A file converted with something left out (entities of kinds not drawn,
// proxies, missing images, damaged content) has it counted in `report`,
// when given: the file still counts as converted.
#pragma once

#include <string>
#include <vector>

#include "engine/budget.h"
#include "engine/errors.h"
#include "engine/pdfin/import.h"
#include "engine/plot/pages.h"
#include "engine/plot/plot.h"
#include "engine/report.h"

namespace velloran::engine {

// A DXF or DWG drawing to a PDF at `target`, with the pages that the plot
// area gives; returns how many.
// `limits` bound the conversion (engine/budget.h): past one it ends with
// ConversionError (too_complex) naming the bound, and nothing is written.
std::size_t convert_cad_to_pdf(const std::string& source, const std::string& target,
                               const plot::PlotOptions& options, Report* report = nullptr,
                               const BudgetLimits& limits = {});

// The pages that `options.area` (Layouts or Frames) gives for a DXF or DWG
// drawing, without plotting them (plot/pages.h); a DWG is read by the
// worker, as for a plot. Throws ConversionError as convert_cad_to_pdf does.
std::vector<plot::PlannedPage> plan_cad_pages(const std::string& source, const plot::PlotOptions& options);

// One page of a PDF to a DXF drawing at `target`; raster images are written
// beside it. The PDF reader (qpdf and its crypto libraries) is linked only
// where it is used: each program links one of the two definitions in
// engine/pdf_import/, the reader itself or, on Debian, a loader that opens
// it from a module beside the program on the first PDF, so that runs
// without one never load it.
void convert_pdf_to_dxf(const std::string& source, const std::string& target, const pdfin::ImportOptions& options,
                        Report* report = nullptr, const BudgetLimits& limits = {});

// The budget of a conversion of `source` (its size sets the default
// memory), and the failure that running out of memory becomes.
Budget budget_for(const std::string& source, const BudgetLimits& limits);
ConversionError out_of_memory(const Budget& budget);

}  // namespace velloran::engine
