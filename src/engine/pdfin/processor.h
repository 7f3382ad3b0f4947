// What the content-stream interpreter hands on: one call per operator, with
// its operands counted and converted. The interpreter knows the operators'
// syntax and nothing of what they mean; a processor gives them a meaning.
// The processor that builds the drawing keeps the graphics state and calls
// the Builder (building_processor.h); tests record the calls.
//
// Every operation does nothing by default, so a processor names only the
// operators it cares about. Names arrive without their slash, strings as
// their bytes.
#pragma once

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "engine/geom/geom.h"

namespace velloran::engine::pdfin {

using geom::Matrix;

// How a path is painted: the operators S s f F f* B B* b b* n.
struct Paint {
  bool close = false;  // s, b, b*: the subpath is closed first
  bool stroke = false;
  bool fill = false;
  bool even_odd = false;  // f*, B*, b*
};

// One element of a TJ array: a string to show, or a move back along the
// line in thousandths of text space.
struct TextItem {
  bool is_text = false;
  std::string bytes;
  double adjust = 0;
};

class Processor {
 public:
  virtual ~Processor() = default;

  // General graphics state: w d gs (J j M ri i change nothing a drawing keeps).
  virtual void op_w(double /*width*/) {}
  virtual void op_d(const std::vector<double>& /*dash*/, double /*phase*/) {}
  virtual void op_gs(std::string_view /*name*/) {}
  // Special graphics state: q Q cm.
  virtual void op_q() {}
  virtual void op_Q() {}
  virtual void op_cm(const Matrix& /*m*/) {}
  // Path construction: m l c v y h re.
  virtual void op_m(double /*x*/, double /*y*/) {}
  virtual void op_l(double /*x*/, double /*y*/) {}
  virtual void op_c(double /*x1*/, double /*y1*/, double /*x2*/, double /*y2*/, double /*x3*/, double /*y3*/) {}
  virtual void op_v(double /*x2*/, double /*y2*/, double /*x3*/, double /*y3*/) {}
  virtual void op_y(double /*x1*/, double /*y1*/, double /*x3*/, double /*y3*/) {}
  virtual void op_h() {}
  virtual void op_re(double /*x*/, double /*y*/, double /*w*/, double /*h*/) {}
  // Path painting and clipping: S s f F f* B B* b b* n, then W W*.
  virtual void paint(const Paint& /*how*/) {}
  virtual void op_W(bool /*even_odd*/) {}
  // Colour: g G rg RG k K cs CS sc scn SC SCN. `stroke` picks the stroking
  // colour (the capital operators). A pattern name closes scn and SCN.
  virtual void op_gray(bool /*stroke*/, double /*gray*/) {}
  virtual void op_rgb(bool /*stroke*/, double /*r*/, double /*g*/, double /*b*/) {}
  virtual void op_cmyk(bool /*stroke*/, double /*c*/, double /*m*/, double /*y*/, double /*k*/) {}
  virtual void op_cs(bool /*stroke*/, std::string_view /*name*/) {}
  virtual void op_sc(bool /*stroke*/, std::span<const double> /*components*/, std::string_view /*pattern*/) {}
  // Shading: sh.
  virtual void op_sh(std::string_view /*name*/) {}
  // Text objects and state: BT ET Tc Tw Tz TL Tf Tr Ts. ' and " arrive as
  // what they stand for (T*, and Tw Tc T* first for ").
  virtual void op_BT() {}
  virtual void op_ET() {}
  virtual void op_Tc(double /*spacing*/) {}
  virtual void op_Tw(double /*spacing*/) {}
  virtual void op_Tz(double /*percent*/) {}
  virtual void op_TL(double /*leading*/) {}
  virtual void op_Tf(std::string_view /*font*/, double /*size*/) {}
  virtual void op_Tr(int /*mode*/) {}
  virtual void op_Ts(double /*rise*/) {}
  // Text positioning and showing: Td TD Tm T* Tj TJ.
  virtual void op_Td(double /*tx*/, double /*ty*/) {}
  virtual void op_TD(double /*tx*/, double /*ty*/) {}
  virtual void op_Tm(const Matrix& /*m*/) {}
  virtual void op_Tstar() {}
  virtual void op_Tj(const std::string& /*bytes*/) {}
  virtual void op_TJ(const std::vector<TextItem>& /*items*/) {}
  // XObjects and inline images: Do, and BI ... ID ... EI with the image's
  // dictionary entries (abbreviations as written) and its data.
  virtual void op_Do(std::string_view /*name*/) {}
  virtual void inline_image(std::span<const QPDFObjectHandle> /*dict*/, const std::string& /*data*/) {}
  // Marked content: BMC BDC EMC. `properties` is BDC's name or dictionary.
  virtual void op_BMC(std::string_view /*tag*/) {}
  virtual void op_BDC(std::string_view /*tag*/, QPDFObjectHandle /*properties*/) {}
  virtual void op_EMC() {}
};

}  // namespace velloran::engine::pdfin
