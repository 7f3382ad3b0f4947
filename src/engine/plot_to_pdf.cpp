#include "engine/plot_to_pdf.h"

#include <chrono>

#include "engine/budget.h"
#include "engine/io/files.h"
#include "engine/pdf/pdf_device.h"

namespace velloran::engine {

namespace {
double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}
}  // namespace

PdfOutputResult write_drawing_pdf(Drawing drawing, const plot::PlotOptions& options,
                                  const PdfOutputOptions& output, const std::string& target, Report* report) {
  PdfOutputResult result;
  auto t = std::chrono::steady_clock::now();
  pdf::PdfDevice device;
  Report left_out;
  // Missing SHX fonts and their stand-ins are told once per file.
  device.set_report(&left_out);
  device.set_document_title(output.title);
  result.pages = plot::plot_drawing(drawing, options, device, &left_out);
  drawing = Drawing{};
  const std::string bytes = device.finish();
  result.plot_ms = ms_since(t);
  t = std::chrono::steady_clock::now();
  budget::charge_output(bytes.size());
  io::write_whole_file(target, bytes, output.temp);
  result.write_ms = ms_since(t);
  if (report) report->merge(left_out);
  return result;
}

}  // namespace velloran::engine
