#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include "engine/pdfin/interpreter.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include "engine/support/pdf_fixture.h"

namespace velloran::engine::pdfin {
namespace {

// Runs page 1 of `bytes` with the given limits; returns the entity count.
std::size_t entities_within(const std::string& bytes, const InterpreterLimits& limits) {
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  pdf.processMemoryFile("fixture", bytes.data(), bytes.size());
  auto page = pdf.getAllPages().at(0);
  ImportOptions options;
  Builder builder(options);
  Box clip{-1e9, -1e9, 1e9, 1e9};
  interpret_page(pdf, page, page.getKey("/Resources"), Matrix{}, clip, builder, limits);
  return builder.entity_count();
}

TEST(PdfInterpreterLimits, OperatorCountAndNestingAreBounded) {
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "0 0 m 1 1 l S\n";
  const std::string many = test::one_page_pdf(test::PageSpec{lines});
  EXPECT_EQ(entities_within(many, {}), 100u);
  // Three operators a line: the 40th is the 14th line's first.
  EXPECT_EQ(entities_within(many, {.max_operators = 40}), 13u);

  // Twenty forms, each drawing a line and calling the next.
  test::PdfBuilder b;
  for (int i = 1; i <= 20; ++i) {
    const std::string next = i < 20 ? "/N Do" : "";
    b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /N " +
                     std::to_string(i + 1) + " 0 R >> >>",
                 "0 0 m 1 1 l S " + next);
  }
  const std::string chain = test::one_page_pdf(test::PageSpec{"/F Do", "<< /XObject << /F 1 0 R >> >>"}, b);
  EXPECT_EQ(entities_within(chain, {.max_depth = 30}), 20u);
  EXPECT_EQ(entities_within(chain, {.max_depth = 5}), 5u);
}

}  // namespace
}  // namespace velloran::engine::pdfin
