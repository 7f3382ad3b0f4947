// The content-stream interpreter: runs a page's operators (through qpdf's
// content parser) with the graphics and text state, and hands what is
// painted to the builder in drawing millimetres.
#pragma once

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "engine/pdfin/builder.h"

namespace velloran::engine::pdfin {

struct InterpreterLimits {
  long max_operators = 3'000'000;  // the whole page, forms and glyphs included
  int max_depth = 12;              // nested forms and Type 3 glyphs
};

// Runs the page's content; `page_to_drawing` maps default user space to
// drawing units and `clip` is the visible page in drawing units.
void interpret_page(QPDF& pdf, QPDFObjectHandle page, QPDFObjectHandle resources, const Matrix& page_to_drawing,
                    const Box& clip, Builder& builder, const InterpreterLimits& limits = {});

}  // namespace velloran::engine::pdfin
