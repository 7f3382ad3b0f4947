// The content-stream interpreter: reads a page's operators (through qpdf's
// content parser), checks each against one table of operator name, operand
// count and handler, and hands it with its operands converted to a
// Processor. What it cannot use (an unknown operator, missing or wrong
// operands, a stream that breaks off) goes to the report.
#pragma once

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "engine/budget.h"
#include "engine/pdfin/builder.h"
#include "engine/pdfin/decoding.h"
#include "engine/pdfin/processor.h"
#include "engine/pdfin/report_kinds.h"
#include "engine/report.h"

namespace velloran::engine::pdfin {

struct InterpreterLimits {
  // Operators interpreted on the whole page, those of every use of a form
  // or glyph included: the page's work, whatever its streams expand to.
  long max_operators = 3'000'000;
  int max_depth = 12;  // nested forms and Type 3 glyphs
};

// The operands of one operator: the last `count` of those read before it
// (a stream may leave extra ones in front; they are dropped).
class Operands {
 public:
  explicit Operands(std::span<const QPDFObjectHandle> all) : all_(all) {}
  std::size_t size() const { return all_.size(); }
  std::span<const QPDFObjectHandle> all() const { return all_; }
  // The i-th of the last n operands. The typed forms throw BadOperand when
  // the operand has another type (or, for numbers, is not finite).
  QPDFObjectHandle at(std::size_t n, std::size_t i) const { return all_[all_.size() - n + i]; }
  double number(std::size_t n, std::size_t i) const;
  std::string name(std::size_t n, std::size_t i) const;
  std::string string(std::size_t n, std::size_t i) const;

 private:
  std::span<const QPDFObjectHandle> all_;
};
struct BadOperand {};

struct OperatorRow {
  std::string_view name;
  // Operands the operator needs; -1: any number (sc, scn, SC, SCN).
  int operands;
  // Null: a known operator that changes nothing in a drawing.
  void (*handler)(const Operands&, Processor&);
  // Run instead of the handler when operands are missing, where an
  // operator must still count (BDC opens a section that EMC will close).
  void (*when_short)(Processor&) = nullptr;
};
// Every operator of the content-stream syntax, once.
std::span<const OperatorRow> operator_table();

class Interpreter {
 public:
  Interpreter(Processor& processor, const InterpreterLimits& limits, Report* report)
      : processor_(processor), limits_(limits), report_(report) {}

  // Runs one content stream: a form or a Type 3 glyph procedure, or with
  // `page` a page's /Contents (a stream or an array of them). A stream that
  // breaks off ends there. A form's or glyph's stream is decoded once and
  // kept for its further uses. Throws WorkLimitReached once the page's work
  // is used up.
  void run(QPDFObjectHandle contents, bool page = false);
  // One unit of work (an operator, a glyph); throws WorkLimitReached past
  // the limit, and ConversionError when the conversion's time is spent.
  void step();
  // Work that counts towards the limit from the next step on (a font loaded).
  void charge(long units) { work_ += units; }
  const InterpreterLimits& limits() const { return limits_; }
  Report* report() const { return report_; }

 private:
  struct Run;
  // A content stream decoded, and a stream of qpdf's that holds it plain,
  // for qpdf's content parser.
  struct Content {
    std::shared_ptr<StreamData> data;
    std::shared_ptr<Buffer> buffer;
    QPDFObjectHandle plain;
    // A small form's or glyph's content parsed once, for the uses that
    // follow; `broken` when the parse broke off.
    std::vector<QPDFObjectHandle> objects;
    bool parsed = false, broken = false;
    std::optional<BudgetCharge> objects_memory;
  };
  // Forms and glyphs whose content is at most this long are parsed once
  // and their objects kept (some 100 bytes of memory for each 5 bytes of
  // content), up to `kParsedBytes` of content in all: small forms used
  // over and over (a symbol, a glyph) cost their operators alone.
  static constexpr std::size_t kParsedFormBytes = 64 * 1024;
  static constexpr std::size_t kParsedBytes = 8 * 1024 * 1024;
  void parse_once(Content& content);
  std::shared_ptr<Content> content_of(QPDFObjectHandle contents, bool page);
  void handle(Run& run, QPDFObjectHandle obj);
  void bad_operator();

  Processor& processor_;
  InterpreterLimits limits_;
  Report* report_;
  long work_ = 0;
  unsigned long objects_ = 0;
  std::map<QPDFObjGen, std::shared_ptr<Content>> forms_;
  std::size_t parsed_bytes_ = 0;
};

// Runs the page's content into `builder`; `page_to_drawing` maps default
// user space to drawing units and `clip` is the visible page in drawing
// units.
void interpret_page(QPDF& pdf, QPDFObjectHandle page, QPDFObjectHandle resources, const Matrix& page_to_drawing,
                    const Box& clip, Builder& builder, const InterpreterLimits& limits = {}, Report* report = nullptr);

}  // namespace velloran::engine::pdfin
