// Texts typed into AutoCAD's command line, and the values behind them. Each
// answer of a command text ends with a line feed, so no answer may carry a
// line break of its own: one would end the answer early and turn the rest
// into further answers or commands.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "app/constants.h"

namespace velloran::autocad {

// Layer-mode label -> value of the system variable PDFIMPORTLAYERS.
inline constexpr std::array<std::pair<std::string_view, std::int16_t>, 3> PDFIMPORTLAYERS_MAP = {{
    {LAYER_MODES[0], 0},
    {LAYER_MODES[1], 1},
    {LAYER_MODES[2], 2},
}};

// A label outside the map gives 0, the recommended mode.
std::int16_t pdf_import_layers_value(std::string_view layer_mode);

// A path made fit for a command-line answer: carriage returns and line feeds
// become blanks, white space around it (Unicode sense) is removed. No
// quotation marks are added; blanks inside stay.
std::string acad_quote(std::string_view path_text);

inline constexpr std::string_view PDF_IMPORT_HEAD = "_.-PDFIMPORT\nF\n";
inline constexpr std::string_view DXF_SAVEAS_HEAD = "_.SAVEAS\n\n";

// The one command text of a PDF import: command, "F" (from a file), path,
// page, insertion point, scale, rotation, each ended by a line feed.
// `source_path` is the absolute path as held; it is cleaned here. The
// insertion point is sent as typed, except that a line break inside it is
// sent as a blank (see above).
std::string build_pdf_import_command(const std::string& source_path, std::int64_t page_number,
                                     const std::string& insertion_point, double scale_factor,
                                     double rotation_deg);

// The command-line save used when saving a DXF through SaveAs fails:
// command, an empty answer to its first prompt, the cleaned absolute path.
std::string build_dxf_saveas_command(const std::string& target_path);

}  // namespace velloran::autocad
