#include "job/engine_converter.h"

#include <algorithm>
#include <climits>

#include "app/constants.h"
#include "app/messages.h"
#include "engine/errors.h"
#include "engine/messages.h"
#include "job/number_text.h"
#include "platform/unicode.h"
#ifdef VELLORAN_HAVE_ENGINE
#include "engine/convert.h"
#include "engine/pdf/merge.h"
#endif

namespace velloran::job {

namespace {

engine::pdfin::LayerMode layer_mode_of(std::string_view label) {
  if (label == LAYER_MODES[1]) return engine::pdfin::LayerMode::Current;
  if (label == LAYER_MODES[2]) return engine::pdfin::LayerMode::ObjectLayers;
  // Unknown labels are treated like the first, as the AutoCAD import does.
  return engine::pdfin::LayerMode::PdfLayers;
}

double coordinate_of(const std::string& text) {
  const auto value = parse_float_text(platform::trim_unicode(text));
  if (!value) throw std::invalid_argument(std::string(msg::WARN_INSERTION));
  return *value;
}

class EngineConverter final : public FileConverter {
 public:
  EngineConverter(std::string_view mode, const JobOptions& options, const EngineRun& run)
      : cad_to_pdf_(mode == MODE_CAD_TO_PDF), options_(options), run_(run), jobs_(std::max<std::size_t>(1, run.jobs)) {}

  void convert(const std::string& source, const std::string& target) override {
    FileNotes ignored;
    convert(source, target, ignored);
  }
  void convert(const std::string& source, const std::string& target, FileNotes& notes) override {
#ifdef VELLORAN_HAVE_ENGINE
    engine::Report report;
    if (cad_to_pdf_) {
      engine::plot::PlotOptions plot = plot_options_for(std::get<CADToPDFOptions>(options_));
      plot.confine = run_.confine;
      notes.pages = engine::convert_cad_to_pdf(source, target, plot, &report, limits());
    } else {
      const auto& o = std::get<PDFToCADOptions>(options_);
      if (o.output_format != "DXF") {
        throw engine::ConversionError(engine::ErrorCode::output_not_supported,
                                      std::string(engine::msg::DWG_OUTPUT_NOT_SUPPORTED));
      }
      engine::pdfin::ImportOptions import;
      try {
        import = import_options_for(o);
      } catch (const std::invalid_argument& e) {
        throw engine::ConversionError(e.what());
      }
      engine::convert_pdf_to_dxf(source, target, import, &report, limits());
    }
    for (const auto& e : report.entries()) notes.warnings.push_back(FileWarning{e.kind, e.label, e.count});
    notes.summary = report.summary_line();
#else
    (void)source;
    (void)target;
    (void)notes;
    throw engine::ConversionError(std::string(msg::NO_BUILTIN_ENGINE));
#endif
  }
  std::size_t max_parallel() const override { return jobs_; }

 private:
#ifdef VELLORAN_HAVE_ENGINE
  engine::BudgetLimits limits() const {
    engine::BudgetLimits l;
    l.time = std::chrono::milliseconds(std::min<std::uint64_t>(run_.max_seconds, 86'400) * 1000);
    l.memory = run_.max_memory;
    return l;
  }
#endif

  bool cad_to_pdf_;
  JobOptions options_;
  EngineRun run_;
  std::size_t jobs_;
};

}  // namespace

bool have_builtin_engine() {
#ifdef VELLORAN_HAVE_ENGINE
  return true;
#else
  return false;
#endif
}

engine::plot::PlotOptions plot_options_for(const CADToPDFOptions& options) {
  engine::plot::PlotOptions p;
  p.paper_name = options.paper_name;
  p.plot_style = options.plot_style;
  p.center = options.center_plot;
  p.fit = options.scale_to_fit;
  p.lineweights = options.lineweight;
  p.monochrome = options.use_monochrome;
  p.orientation = options.orientation == ORIENTATIONS[1]   ? engine::plot::Orientation::Portrait
                  : options.orientation == ORIENTATIONS[2] ? engine::plot::Orientation::Landscape
                                                           : engine::plot::Orientation::Auto;
  // Checked when the job was built.
  if (const auto scale = parse_plot_scale(options.plot_scale)) {
    p.scale_paper_mm = scale->first;
    p.scale_drawing_units = scale->second;
  }
  p.font_folders = options.font_folders;
  p.area = options.plot_area == PLOT_AREAS[1]   ? engine::plot::PlotArea::PageSetup
           : options.plot_area == PLOT_AREAS[2] ? engine::plot::PlotArea::Layouts
           : options.plot_area == PLOT_AREAS[3] ? engine::plot::PlotArea::Frames
                                                : engine::plot::PlotArea::Extents;
  p.frame_blocks = options.frame_blocks;
  p.frame_layers = options.frame_layers;
  return p;
}

void merge_pdf_files(const std::vector<std::string>& files, const std::vector<std::string>& titles,
                     const std::string& target) {
#ifdef VELLORAN_HAVE_ENGINE
  std::vector<engine::pdf::MergePart> parts;
  for (std::size_t i = 0; i < files.size(); ++i) {
    parts.push_back({.file = files[i], .title = i < titles.size() ? titles[i] : std::string()});
  }
  engine::pdf::merge_pdfs(parts, target);
#else
  (void)files;
  (void)titles;
  (void)target;
  throw std::runtime_error(std::string(msg::NO_BUILTIN_ENGINE));
#endif
}

engine::pdfin::ImportOptions import_options_for(const PDFToCADOptions& options) {
  engine::pdfin::ImportOptions i;
  i.page = options.page_number;
  const std::string& point = options.insertion_point;
  const std::size_t comma = point.find(',');
  if (comma == std::string::npos) throw std::invalid_argument(std::string(msg::WARN_INSERTION));
  i.insert_x = coordinate_of(point.substr(0, comma));
  i.insert_y = coordinate_of(point.substr(comma + 1));
  i.scale = options.scale_factor;
  i.rotation_deg = options.rotation_deg;
  i.layer_mode = layer_mode_of(options.layer_mode);
  return i;
}

std::unique_ptr<FileConverter> make_engine_converter(std::string_view mode, const JobOptions& options,
                                                     const EngineRun& run) {
  return std::make_unique<EngineConverter>(mode, options, run);
}

}  // namespace velloran::job
