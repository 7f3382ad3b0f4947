// Helpers for the PDF device's tests: small primitives and readers of the
// written file.
#pragma once

// qpdf's smart pointers are the standard ones (qpdf 11).
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <sstream>
#include <string>
#include <vector>

#include "engine/plot/device.h"

namespace velloran::engine::pdf::testing {

// An open two-point path: one Move to (x0, y0), then one Line to (x1, y1).
inline plot::Path line(double x0, double y0, double x1, double y1) {
  plot::Path p;
  p.push_back({.op = plot::PathCommand::Op::Move, .p = {{x0, y0}}});
  p.push_back({.op = plot::PathCommand::Op::Line, .p = {{x1, y1}}});
  return p;
}

// Starts from line()'s bottom edge, then adds the right and top edges and a Close, so the
// rectangle runs from (x, y) through (x + w, y) and (x + w, y + h) back to its start.
inline plot::Path rect(double x, double y, double w, double h) {
  plot::Path p = line(x, y, x + w, y);
  p.push_back({.op = plot::PathCommand::Op::Line, .p = {{x + w, y + h}}});
  p.push_back({.op = plot::PathCommand::Op::Line, .p = {{x, y + h}}});
  p.push_back({.op = plot::PathCommand::Op::Close});
  return p;
}

inline plot::TextRun text_at(std::string text, double x, double y, double height = 10, std::string font = "txt",
                             std::string big_font = "gbcbig", std::string family = "") {
  plot::TextRun run;
  run.text = std::move(text);
  run.font = std::move(font);
  run.big_font = std::move(big_font);
  run.family = std::move(family);
  run.height = height;
  // A pure translation: the run's origin lands at (x, y), unscaled and unturned, so the height
  // alone sets the size.
  run.transform = plot::Matrix{1, 0, 0, 1, x, y};
  return run;
}

// The decoded content stream of the first page.
inline std::string page_content(const std::string& pdf) {
  QPDF q;
  q.processMemoryFile("device.pdf", pdf.data(), pdf.size());
  auto pages = QPDFPageDocumentHelper(q).getAllPages();
  // Treats /Contents as a single stream; pages.at(0) throws on a file with no pages.
  // qpdf_dl_generalized decodes general filters such as Flate, so the text returned is the plain
  // operators.
  auto data = pages.at(0).getObjectHandle().getKey("/Contents").getStreamData(qpdf_dl_generalized);
  return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

// The names of the optional-content groups, in the order the reader lists them.
inline std::vector<std::string> layer_names(const std::string& pdf) {
  QPDF q;
  q.processMemoryFile("device.pdf", pdf.data(), pdf.size());
  std::vector<std::string> names;
  QPDFObjectHandle order = q.getRoot().getKey("/OCProperties").getKey("/D").getKey("/Order");
  // A file with no /OCProperties /D /Order array yields an empty list rather than an error.
  if (!order.isArray()) return names;
  for (int i = 0; i < order.getArrayNItems(); ++i) {
    names.push_back(order.getArrayItem(i).getKey("/Name").getUTF8Value());
  }
  return names;
}

inline int count_operator(const std::string& content, const std::string& op) {
  std::istringstream in(content);
  int n = 0;
  // Splits on white space and counts exact token matches, so a multi-token operator such as "3 Tr"
  // never matches, and an operator glued to a delimiter, as in "]TJ", is not counted.
  for (std::string token; in >> token;) n += token == op;
  return n;
}

}  // namespace velloran::engine::pdf::testing
