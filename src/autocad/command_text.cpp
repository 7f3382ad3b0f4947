#include "autocad/command_text.h"

#include "job/number_text.h"
#include "platform/unicode.h"

namespace velloran::autocad {

namespace {
std::string line_breaks_to_blanks(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}
}  // namespace

std::int16_t pdf_import_layers_value(std::string_view layer_mode) {
  for (const auto& [label, value] : PDFIMPORTLAYERS_MAP) {
    if (label == layer_mode) return value;
  }
  return 0;
}

std::string acad_quote(std::string_view path_text) {
  return platform::trim_unicode(line_breaks_to_blanks(path_text));
}

std::string build_pdf_import_command(const std::string& source_path, std::int64_t page_number,
                                     const std::string& insertion_point, double scale_factor,
                                     double rotation_deg) {
  std::string text(PDF_IMPORT_HEAD);
  text += acad_quote(source_path);
  text += '\n';
  text += std::to_string(page_number);
  text += '\n';
  text += line_breaks_to_blanks(insertion_point);
  text += '\n';
  text += job::format_acad_number(scale_factor);
  text += '\n';
  text += job::format_acad_number(rotation_deg);
  text += '\n';
  return text;
}

std::string build_dxf_saveas_command(const std::string& target_path) {
  std::string text(DXF_SAVEAS_HEAD);
  text += acad_quote(target_path);
  text += '\n';
  return text;
}

}  // namespace velloran::autocad
