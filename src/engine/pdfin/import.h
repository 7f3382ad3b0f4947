// Importing one page of a PDF into a drawing: paths, fills, text and images
// in millimetres, placed at the insertion point, scaled and rotated.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/budget.h"
#include "engine/model/drawing.h"
#include "engine/report.h"

namespace velloran::engine::pdfin {

enum class LayerMode {
  PdfLayers,    // the optional-content group names; others on "0"
  Current,      // everything on "0"
  ObjectLayers  // "PDF_Geometry", "PDF_Solid Fills", "PDF_Images", "PDF_Text"
};

struct ImportOptions {
  std::int64_t page = 1;  // 1-based; any number, so that one beyond the document is named as asked
  double insert_x = 0, insert_y = 0;
  double scale = 1;
  double rotation_deg = 0;
  LayerMode layer_mode = LayerMode::PdfLayers;
  // Image files are named after the drawing: "<image_stem>_1.png", ...
  std::string image_stem = "image";
  // The conversion's budget (engine/budget.h), installed on the reader's
  // thread; null keeps the thread's own.
  Budget* budget = nullptr;
};

struct ImportedImage {
  std::string file_name;  // bare name, written beside the drawing
  std::vector<std::uint8_t> bytes;
};

struct ImportedPage {
  Drawing drawing;
  std::vector<ImportedImage> images;
};

// Throws engine::ConversionError with the user's message for a page beyond
// the document, an encrypted, damaged or non-PDF file, or an empty page.
// What the page holds that the drawing cannot (a damaged content stream, an
// image that cannot be read, a shading) is counted in `report`, when given.
ImportedPage import_pdf_page(const std::string& path, const ImportOptions& options, Report* report = nullptr);

// The page imported and written as a DXF drawing at `target`, its images
// beside it: what engine::convert_pdf_to_dxf does.
void convert_page_to_dxf(const std::string& source, const std::string& target, const ImportOptions& options,
                         Report* report);

}  // namespace velloran::engine::pdfin
