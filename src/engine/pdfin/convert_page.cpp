#include <filesystem>
#include <optional>
#include <system_error>

#include "engine/budget.h"
#include "engine/dxfout/writer.h"
#include "engine/io/files.h"
#include "engine/pdfin/import.h"

namespace velloran::engine::pdfin {

void convert_page_to_dxf(const std::string& source, const std::string& target, const ImportOptions& options,
                         Report* report) {
  namespace fs = std::filesystem;
  std::optional<BudgetScope> scope;
  if (options.budget) scope.emplace(options.budget);
  ImportOptions opts = options;
  const fs::path target_path = io::path_of(target);
  {
    auto stem = target_path.stem().u8string();
    opts.image_stem.assign(stem.begin(), stem.end());
  }
  Report left_out;
  ImportedPage page = import_pdf_page(source, opts, &left_out);
  const std::string dxf = dxfout::write_dxf(page.drawing);
  // The whole output is counted before any of it is written, so that a
  // conversion past its bound leaves nothing behind.
  budget::charge_output(dxf.size());
  for (const auto& image : page.images) budget::charge_output(image.bytes.size());
  const fs::path folder = target_path.parent_path();
  std::vector<std::string> written;
  try {
    for (const auto& image : page.images) {
      const auto image_path = (folder / io::path_of(image.file_name)).u8string();
      written.emplace_back(image_path.begin(), image_path.end());
      io::write_whole_file(written.back(), std::string(image.bytes.begin(), image.bytes.end()));
    }
    io::write_whole_file(target, dxf);
  } catch (...) {
    // The drawing's images without the drawing are of no use.
    for (const auto& path : written) {
      std::error_code ec;
      fs::remove(io::path_of(path), ec);
    }
    throw;
  }
  if (report) report->merge(left_out);
}

}  // namespace velloran::engine::pdfin
