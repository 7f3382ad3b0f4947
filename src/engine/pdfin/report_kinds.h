// What the PDF import leaves out or repairs, as report entries: the kinds
// (keys for scripts) with their section and the user's label.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/report.h"

namespace velloran::engine::pdfin {

enum class Skipped {
  Operator,  // an unknown operator, or one with missing or wrong operands
  Stream,    // a content stream that breaks off
  Image,     // an image that is missing or cannot be decoded
  XObject,   // a Do naming nothing the resources hold
  Form,      // a form nested too deep, or drawing itself
  Shading,   // a smooth shading (sh)
  Font,      // text shown without a usable font
  Limit,     // the page's work ran out
  StreamCut,   // a content stream longer than its bound: its beginning is read
  Decoded,     // the page's decoded data ran out
  FormUses,    // the page's uses of forms ran out
  ImageLarge,  // an image beyond the bound on one image or on the memory
  ImageLimit,  // an image past the page's bound on image pixels or images
  PathLarge,   // a path of more segments or subpaths than a path may hold
};

struct SkippedKind {
  std::string_view kind;
  ReportSection section;
  std::string_view label;
};
SkippedKind skipped_kind(Skipped what);

// Adds `count` of `what` to `report` (nothing when there is no report).
void note_skipped(Report* report, Skipped what, std::size_t count = 1);

}  // namespace velloran::engine::pdfin
