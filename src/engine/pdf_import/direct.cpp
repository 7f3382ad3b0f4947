// engine::convert_pdf_to_dxf with the PDF reader linked into the program:
// Windows programs, the test suites and the benchmarks.
#include "engine/convert.h"

namespace velloran::engine {

void convert_pdf_to_dxf(const std::string& source, const std::string& target, const pdfin::ImportOptions& options,
                        Report* report) {
  pdfin::convert_page_to_dxf(source, target, options, report);
}

}  // namespace velloran::engine
