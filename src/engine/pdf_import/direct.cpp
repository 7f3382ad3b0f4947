// engine::convert_pdf_to_dxf and engine::pdf::merge_pdfs with the PDF
// reader linked into the program: Windows programs, the test suites and the
// benchmarks.
#include "engine/convert.h"
#include "engine/pdf/merge.h"
#include "engine/pdfin/merge.h"

namespace velloran::engine {

void convert_pdf_to_dxf(const std::string& source, const std::string& target, const pdfin::ImportOptions& options,
                        Report* report, const BudgetLimits& limits) {
  Budget budget = budget_for(source, limits);
  pdfin::ImportOptions opts = options;
  if (!opts.budget) opts.budget = &budget;
  try {
    pdfin::convert_page_to_dxf(source, target, opts, report);
  } catch (const std::bad_alloc&) {
    throw out_of_memory(*opts.budget);
  }
}

void pdf::merge_pdfs(const std::vector<MergePart>& parts, const std::string& target) {
  pdfin::merge_pdf_files(parts, target);
}

}  // namespace velloran::engine
