#include <filesystem>

#include "engine/dxfout/writer.h"
#include "engine/io/files.h"
#include "engine/pdfin/import.h"

namespace velloran::engine::pdfin {

void convert_page_to_dxf(const std::string& source, const std::string& target, const ImportOptions& options,
                         Report* report) {
  namespace fs = std::filesystem;
  ImportOptions opts = options;
  const fs::path target_path = io::path_of(target);
  {
    auto stem = target_path.stem().u8string();
    opts.image_stem.assign(stem.begin(), stem.end());
  }
  Report left_out;
  ImportedPage page = import_pdf_page(source, opts, &left_out);
  const fs::path folder = target_path.parent_path();
  for (const auto& image : page.images) {
    const auto image_path = (folder / io::path_of(image.file_name)).u8string();
    io::write_whole_file(std::string(image_path.begin(), image_path.end()),
                         std::string(image.bytes.begin(), image.bytes.end()));
  }
  io::write_whole_file(target, dxfout::write_dxf(page.drawing));
  if (report) report->merge(left_out);
}

}  // namespace velloran::engine::pdfin
