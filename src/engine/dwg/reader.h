// Reading DWG drawings (R11 to R2018) through LibreDWG into the drawing
// model, so that the plot stage and the PDF writer are those of DXF.
// LibreDWG's decoders are not safe against hostile files: this runs only
// inside the worker process (see worker.h), never in the window or a batch.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "engine/model/drawing.h"
#include "engine/model/entity_kinds.h"
#include "engine/report.h"

namespace velloran::engine::dwg {

struct DwgReadResult {
  Drawing drawing;
  // 3DSOLID, REGION and BODY entities seen: their geometry is not decoded,
  // so a drawing made only of them has nothing the engine can draw.
  int solids_3d = 0;
  // Entities of kinds the model does not hold (3D solids among them), by kind.
  Report report;
};

// Reads the DWG at `path` (UTF-8). Throws engine::ConversionError with
// "DWG 图纸读取失败：" and the cause when the file cannot be read.
DwgReadResult read_dwg_file(const std::string& path);

// The entity records this reader reads, by their DXF name, with the model's
// kind each becomes (its entity table); and the model's kinds it does not
// read yet, which it leaves out and reports.
std::vector<ReaderKind> entity_kinds_read();
std::span<const KnownGap> entity_kinds_not_read();

// Expands \U+XXXX escapes (and leaves everything else as it is).
std::string expand_unicode_escapes(const std::string& text);

}  // namespace velloran::engine::dwg
