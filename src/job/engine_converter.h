// The built-in engine behind the one-file seam, and the mapping of the
// window's options records to the engine's options.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pdfin/import.h"
#include "engine/plot/plot.h"
#include "job/convert_job.h"
#include "job/file_converter.h"
#include "job/options.h"

namespace velloran::job {

// True when this program was built with the built-in engine.
bool have_builtin_engine();

engine::plot::PlotOptions plot_options_for(const CADToPDFOptions& options);

// The insertion point text is split at its first ASCII comma and each part
// read with the window's number rules; a part that is no number throws
// std::invalid_argument with the insertion-point warning.
engine::pdfin::ImportOptions import_options_for(const PDFToCADOptions& options);

// One PDF made of the PDFs `files` (each under its bookmark `titles[i]`,
// with its own bookmarks beneath), written at `target` through a temporary
// file. Throws engine::ConversionError; in a build without the engine,
// std::runtime_error saying so.
void merge_pdf_files(const std::vector<std::string>& files, const std::vector<std::string>& titles,
                     const std::string& target);

// `jobs` files at once (at least 1). Each file fails with the engine's
// message; a DWG target fails with the engine's DXF-only message, and in a
// build without the engine every file fails saying so.
std::unique_ptr<FileConverter> make_engine_converter(std::string_view mode, const JobOptions& options,
                                                     const EngineRun& run);

}  // namespace velloran::job
