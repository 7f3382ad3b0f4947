#include "engine/convert.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "engine/dwg/worker.h"
#include "engine/dxf/reader.h"
#include "engine/io/files.h"
#include "engine/messages.h"
#include "engine/pdf/pdf_device.h"

namespace velloran::engine {

namespace {

namespace fs = std::filesystem;

std::string lower_extension(const std::string& path) {
  const std::u8string u8 = io::path_of(path).extension().u8string();
  std::string ext(u8.begin(), u8.end());
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

}  // namespace

void convert_cad_to_pdf(const std::string& source, const std::string& target, const plot::PlotOptions& options,
                        Report* report) {
  // DWG decoding runs in a worker process of its own (see dwg/worker.h).
  if (lower_extension(source) == ".dwg") {
    dwg::convert_dwg_to_pdf(source, target, options, {}, report);
    return;
  }
  plot::PlotOptions opts = options;
  if (opts.drawing_folder.empty()) {
    auto parent = io::path_of(source).parent_path().u8string();
    opts.drawing_folder.assign(parent.begin(), parent.end());
  }
  pdf::PdfDevice device;
  Report left_out;
  // Missing SHX fonts and their stand-ins are told once per file.
  device.set_report(&left_out);
  {
    const Drawing drawing = dxf::read_dxf_file(source, &left_out);
    plot::plot_drawing(drawing, opts, device, &left_out);
  }  // the model goes before the file is assembled, which needs memory of its own
  io::write_whole_file(target, device.finish());
  if (report) report->merge(left_out);
}

}  // namespace velloran::engine
