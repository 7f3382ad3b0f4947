#include "engine/pdfin/interpreter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFTokenizer.hh>

#include "engine/budget.h"
#include "engine/errors.h"
#include "engine/pdfin/building_processor.h"

namespace velloran::engine::pdfin {

// ---- operands ---------------------------------------------------------------

double Operands::number(std::size_t n, std::size_t i) const {
  QPDFObjectHandle h = at(n, i);
  if (!h.isNumber()) throw BadOperand{};
  const double v = h.getNumericValue();
  if (!std::isfinite(v)) throw BadOperand{};
  return v;
}

std::string Operands::name(std::size_t n, std::size_t i) const {
  QPDFObjectHandle h = at(n, i);
  if (!h.isName()) throw BadOperand{};
  std::string s = h.getName();
  return s.empty() ? s : s.substr(1);
}

std::string Operands::string(std::size_t n, std::size_t i) const {
  QPDFObjectHandle h = at(n, i);
  if (!h.isString()) throw BadOperand{};
  return h.getStringValue();
}

// ---- the operator table -----------------------------------------------------

namespace {

using P = Processor;
using O = Operands;

Matrix matrix6(const O& o) {
  return Matrix{o.number(6, 0), o.number(6, 1), o.number(6, 2), o.number(6, 3), o.number(6, 4), o.number(6, 5)};
}

// The numbers of sc, scn, SC, SCN (at most 32), and the pattern name that
// may close scn and SCN.
void set_color(const O& o, P& p, bool stroke) {
  std::array<double, 32> v{};
  std::size_t n = 0;
  for (QPDFObjectHandle h : o.all()) {
    if (n < v.size() && h.isNumber()) v[n++] = h.getNumericValue();
  }
  std::string pattern;
  if (o.size() > 0 && o.at(1, 0).isName()) pattern = o.name(1, 0);
  p.op_sc(stroke, std::span<const double>(v.data(), n), pattern);
}

std::vector<TextItem> text_items(QPDFObjectHandle arr) {
  if (!arr.isArray()) throw BadOperand{};
  std::vector<TextItem> items;
  const int n = arr.getArrayNItems();
  items.reserve(static_cast<std::size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i) {
    auto item = arr.getArrayItem(i);
    if (item.isString()) items.push_back(TextItem{true, item.getStringValue(), 0});
    else if (item.isNumber()) items.push_back(TextItem{false, {}, item.getNumericValue()});
  }
  return items;
}

constexpr Paint kPaint(bool close, bool stroke, bool fill, bool even_odd) { return Paint{close, stroke, fill, even_odd}; }

constexpr auto kOperators = std::to_array<OperatorRow>({
    // General graphics state.
    {"w", 1, [](const O& o, P& p) { p.op_w(o.number(1, 0)); }},
    {"J", 1, nullptr},
    {"j", 1, nullptr},
    {"M", 1, nullptr},
    {"d", 2,
     [](const O& o, P& p) {
       // Items that are not numbers are left out; a dash that is not an
       // array is solid.
       std::vector<double> dash;
       auto arr = o.at(2, 0);
       if (arr.isArray()) {
         for (int i = 0; i < arr.getArrayNItems() && i < 32; ++i) {
           auto item = arr.getArrayItem(i);
           if (item.isNumber()) dash.push_back(item.getNumericValue());
         }
       }
       auto phase = o.at(2, 1);
       p.op_d(dash, phase.isNumber() ? phase.getNumericValue() : 0);
     }},
    {"ri", 1, nullptr},
    {"i", 1, nullptr},
    {"gs", 1, [](const O& o, P& p) { p.op_gs(o.name(1, 0)); }},
    // Special graphics state.
    {"q", 0, [](const O&, P& p) { p.op_q(); }},
    {"Q", 0, [](const O&, P& p) { p.op_Q(); }},
    {"cm", 6, [](const O& o, P& p) { p.op_cm(matrix6(o)); }},
    // Path construction.
    {"m", 2, [](const O& o, P& p) { p.op_m(o.number(2, 0), o.number(2, 1)); }},
    {"l", 2, [](const O& o, P& p) { p.op_l(o.number(2, 0), o.number(2, 1)); }},
    {"c", 6,
     [](const O& o, P& p) {
       p.op_c(o.number(6, 0), o.number(6, 1), o.number(6, 2), o.number(6, 3), o.number(6, 4), o.number(6, 5));
     }},
    {"v", 4, [](const O& o, P& p) { p.op_v(o.number(4, 0), o.number(4, 1), o.number(4, 2), o.number(4, 3)); }},
    {"y", 4, [](const O& o, P& p) { p.op_y(o.number(4, 0), o.number(4, 1), o.number(4, 2), o.number(4, 3)); }},
    {"h", 0, [](const O&, P& p) { p.op_h(); }},
    {"re", 4, [](const O& o, P& p) { p.op_re(o.number(4, 0), o.number(4, 1), o.number(4, 2), o.number(4, 3)); }},
    // Path painting.
    {"S", 0, [](const O&, P& p) { p.paint(kPaint(false, true, false, false)); }},
    {"s", 0, [](const O&, P& p) { p.paint(kPaint(true, true, false, false)); }},
    {"f", 0, [](const O&, P& p) { p.paint(kPaint(false, false, true, false)); }},
    {"F", 0, [](const O&, P& p) { p.paint(kPaint(false, false, true, false)); }},
    {"f*", 0, [](const O&, P& p) { p.paint(kPaint(false, false, true, true)); }},
    {"B", 0, [](const O&, P& p) { p.paint(kPaint(false, true, true, false)); }},
    {"B*", 0, [](const O&, P& p) { p.paint(kPaint(false, true, true, true)); }},
    {"b", 0, [](const O&, P& p) { p.paint(kPaint(true, true, true, false)); }},
    {"b*", 0, [](const O&, P& p) { p.paint(kPaint(true, true, true, true)); }},
    {"n", 0, [](const O&, P& p) { p.paint(kPaint(false, false, false, false)); }},
    // Clipping.
    {"W", 0, [](const O&, P& p) { p.op_W(false); }},
    {"W*", 0, [](const O&, P& p) { p.op_W(true); }},
    // Text objects, state, positioning and showing.
    {"BT", 0, [](const O&, P& p) { p.op_BT(); }},
    {"ET", 0, [](const O&, P& p) { p.op_ET(); }},
    {"Tc", 1, [](const O& o, P& p) { p.op_Tc(o.number(1, 0)); }},
    {"Tw", 1, [](const O& o, P& p) { p.op_Tw(o.number(1, 0)); }},
    {"Tz", 1, [](const O& o, P& p) { p.op_Tz(o.number(1, 0)); }},
    {"TL", 1, [](const O& o, P& p) { p.op_TL(o.number(1, 0)); }},
    {"Tf", 2,
     [](const O& o, P& p) {
       const double size = o.number(2, 1);
       // A font that is not a name is no font: its text is not drawn.
       p.op_Tf(o.at(2, 0).isName() ? o.name(2, 0) : std::string(), size);
     }},
    {"Tr", 1, [](const O& o, P& p) { p.op_Tr(static_cast<int>(o.number(1, 0))); }},
    {"Ts", 1, [](const O& o, P& p) { p.op_Ts(o.number(1, 0)); }},
    {"Td", 2, [](const O& o, P& p) { p.op_Td(o.number(2, 0), o.number(2, 1)); }},
    {"TD", 2, [](const O& o, P& p) { p.op_TD(o.number(2, 0), o.number(2, 1)); }},
    {"Tm", 6, [](const O& o, P& p) { p.op_Tm(matrix6(o)); }},
    {"T*", 0, [](const O&, P& p) { p.op_Tstar(); }},
    {"Tj", 1, [](const O& o, P& p) { p.op_Tj(o.string(1, 0)); }},
    {"'", 1,
     [](const O& o, P& p) {
       const std::string s = o.string(1, 0);
       p.op_Tstar();
       p.op_Tj(s);
     }},
    {"\"", 3,
     [](const O& o, P& p) {
       const double tw = o.number(3, 0), tc = o.number(3, 1);
       const std::string s = o.string(3, 2);
       p.op_Tw(tw);
       p.op_Tc(tc);
       p.op_Tstar();
       p.op_Tj(s);
     }},
    {"TJ", 1, [](const O& o, P& p) { p.op_TJ(text_items(o.at(1, 0))); }},
    // Type 3 glyph widths: the font's /Widths are used instead.
    {"d0", 2, nullptr},
    {"d1", 6, nullptr},
    // Colour.
    {"g", 1, [](const O& o, P& p) { p.op_gray(false, o.number(1, 0)); }},
    {"G", 1, [](const O& o, P& p) { p.op_gray(true, o.number(1, 0)); }},
    {"rg", 3, [](const O& o, P& p) { p.op_rgb(false, o.number(3, 0), o.number(3, 1), o.number(3, 2)); }},
    {"RG", 3, [](const O& o, P& p) { p.op_rgb(true, o.number(3, 0), o.number(3, 1), o.number(3, 2)); }},
    {"k", 4,
     [](const O& o, P& p) { p.op_cmyk(false, o.number(4, 0), o.number(4, 1), o.number(4, 2), o.number(4, 3)); }},
    {"K", 4,
     [](const O& o, P& p) { p.op_cmyk(true, o.number(4, 0), o.number(4, 1), o.number(4, 2), o.number(4, 3)); }},
    {"cs", 1, [](const O& o, P& p) { p.op_cs(false, o.name(1, 0)); }},
    {"CS", 1, [](const O& o, P& p) { p.op_cs(true, o.name(1, 0)); }},
    {"sc", -1, [](const O& o, P& p) { set_color(o, p, false); }},
    {"scn", -1, [](const O& o, P& p) { set_color(o, p, false); }},
    {"SC", -1, [](const O& o, P& p) { set_color(o, p, true); }},
    {"SCN", -1, [](const O& o, P& p) { set_color(o, p, true); }},
    // Shading, XObjects.
    {"sh", 1, [](const O& o, P& p) { p.op_sh(o.name(1, 0)); }},
    {"Do", 1, [](const O& o, P& p) { p.op_Do(o.name(1, 0)); }},
    // Marked content.
    {"MP", 1, nullptr},
    {"DP", 2, nullptr},
    {"BMC", 1, [](const O& o, P& p) { p.op_BMC(o.at(1, 0).isName() ? o.name(1, 0) : std::string()); },
     [](P& p) { p.op_BMC({}); }},
    {"BDC", 2,
     [](const O& o, P& p) { p.op_BDC(o.at(2, 0).isName() ? o.name(2, 0) : std::string(), o.at(2, 1)); },
     [](P& p) { p.op_BMC({}); }},
    {"EMC", 0, [](const O&, P& p) { p.op_EMC(); }},
    // Compatibility sections: operators unknown within them are no fault.
    {"BX", 0, nullptr},
    {"EX", 0, nullptr},
});
// BI, ID and EI (inline images) are the interpreter's own: they frame data,
// not operands.

const OperatorRow* find_operator(std::string_view name) {
  static const std::unordered_map<std::string_view, const OperatorRow*> index = [] {
    std::unordered_map<std::string_view, const OperatorRow*> m;
    for (const auto& row : kOperators) m.emplace(row.name, &row);
    return m;
  }();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace

std::span<const OperatorRow> operator_table() { return kOperators; }

// ---- the interpreter --------------------------------------------------------

// The state of one content stream: nested runs (forms, glyphs) have their own.
struct Interpreter::Run {
  std::vector<QPDFObjectHandle> operands;
  std::vector<QPDFObjectHandle> inline_dict;
  std::string inline_data;
  int compatibility = 0;  // BX ... EX depth
};

void Interpreter::step() {
  if (++work_ > limits_.max_operators) throw WorkLimitReached{};
  budget::check();
}

void Interpreter::bad_operator() { note_skipped(report_, Skipped::Operator); }

namespace {

// Content with each run of white space and comments made one space;
// inline images are kept as they are.
class Compactor : public QPDFObjectHandle::TokenFilter {
 public:
  void handleToken(QPDFTokenizer::Token const& token) override {
    try {
      budget::check();
    } catch (...) {
      // qpdf takes a std::exception of a filter for a warning.
      error_ = std::current_exception();
      throw Stop{};
    }
    switch (token.getType()) {
      case QPDFTokenizer::tt_space:
      case QPDFTokenizer::tt_comment: space_ = true; return;
      default:
        if (space_) write(" ", 1);
        space_ = false;
        writeToken(token);
    }
  }
  struct Stop {};
  std::exception_ptr error_;

 private:
  bool space_ = false;
};

std::shared_ptr<StreamData> compacted(QPDFObjectHandle plain, std::uint64_t size) {
  std::string out;
  Compactor filter;
  {
    // qpdf's tokenizer holds copies of the content while it reads (and a
    // run of white space as one token of its length); the result grows to
    // at most its size. Measured: some four times the content at its peak.
    BudgetCharge reading(4 * size);
    try {
      Pl_String sink("compact", nullptr, out);
      plain.filterAsContents(&filter, &sink);
    } catch (const Compactor::Stop&) {
      std::rethrow_exception(filter.error_);
    } catch (const ConversionError&) {
      throw;
    } catch (const std::exception&) {
      return nullptr;
    }
  }
  out.shrink_to_fit();
  const std::uint64_t kept = out.size();
  budget::charge(kept);
  return StreamData::adopt(std::move(out), kept);
}

}  // namespace

std::shared_ptr<Interpreter::Content> Interpreter::content_of(QPDFObjectHandle contents, bool page) {
  const bool cached = contents.isStream() && !page;
  if (cached) {
    auto it = forms_.find(contents.getObjGen());
    if (it != forms_.end()) return it->second;
  }
  auto content = std::make_shared<Content>();
  QPDF* owner = nullptr;
  // Content is decoded as qpdf's own parser decodes it: the general
  // filters and run-length.
  if (contents.isStream()) {
    content->data = read_stream(contents, qpdf_dl_specialized);
    owner = contents.getOwningQPDF();
    if (content->data->damaged()) note_skipped(report_, Skipped::Stream);
    if (content->data->cut()) note_skipped(report_, Skipped::StreamCut);
  } else if (contents.isArray()) {
    // A page's streams are one content, as if they were joined with a
    // line between them.
    std::string text;
    bool damaged = false, cut = false;
    std::uint64_t charged = 0;
    for (int i = 0; i < contents.getArrayNItems(); ++i) {
      auto part = contents.getArrayItem(i);
      if (!part.isStream()) continue;
      if (owner == nullptr) owner = part.getOwningQPDF();
      const std::uint64_t left =
          DecodeLimits::stream_bytes - std::min<std::uint64_t>(text.size(), DecodeLimits::stream_bytes);
      auto data = read_stream(part, qpdf_dl_specialized, left);
      damaged = damaged || data->damaged();
      cut = cut || data->cut();
      budget::charge(data->size() + 1);
      charged += data->size() + 1;
      text.append(data->bytes());
      text.push_back('\n');
      if (cut) break;
    }
    if (damaged) note_skipped(report_, Skipped::Stream);
    if (cut) note_skipped(report_, Skipped::StreamCut);
    content->data = StreamData::adopt(std::move(text), charged);
  }
  if (owner == nullptr || !content->data) return nullptr;
  // qpdf parses content from a stream of its own: one that holds our
  // decoded bytes without filters, read in place.
  auto wrap = [&] {
    auto bytes = content->data->bytes();
    content->buffer = std::make_shared<Buffer>(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())),
                                               bytes.size());
    content->plain = QPDFObjectHandle::newStream(owner, content->buffer);
  };
  wrap();
  if (cached) {
    // A form or glyph is read at each use: what it keeps is its tokens
    // alone, without the white space and comments between them, so that
    // padding costs its reading once and not at every use.
    if (auto compact = compacted(content->plain, content->data->size())) {
      content->data = std::move(compact);
      wrap();
    }
    if (content->data->size() <= kParsedFormBytes && parsed_bytes_ + content->data->size() <= kParsedBytes) {
      parsed_bytes_ += content->data->size();
      parse_once(*content);
    }
    forms_.emplace(contents.getObjGen(), content);
  }
  return content;
}

void Interpreter::parse_once(Content& content) {
  struct Collect : QPDFObjectHandle::ParserCallbacks {
    std::vector<QPDFObjectHandle>* objects = nullptr;
    void handleObject(QPDFObjectHandle obj) override { objects->push_back(obj); }
    void handleEOF() override {}
  } collect;
  collect.objects = &content.objects;
  try {
    content.plain.parseAsContents(&collect);
  } catch (const std::exception&) {
    content.broken = true;
  }
  content.objects_memory.emplace(content.objects.size() * 128);
  content.parsed = true;
}

void Interpreter::run(QPDFObjectHandle contents, bool page) {
  if (contents.isNull()) return;
  auto content = content_of(contents, page);
  if (!content || content->data->size() == 0) return;
  // Every use interprets the content again, and counts; qpdf's parser
  // holds copies of it while it reads, some three times its size at the
  // peak.
  if (PageDecoding* decoding = PageDecoding::current()) decoding->count_bytes(content->data->size());
  Run run;
  if (content->parsed) {
    for (const QPDFObjectHandle& obj : content->objects) handle(run, obj);
    if (content->broken) note_skipped(report_, Skipped::Stream);
    return;
  }
  BudgetCharge parsing(3 * content->data->size());
  struct Callbacks : QPDFObjectHandle::ParserCallbacks {
    Interpreter* self = nullptr;
    Run* run = nullptr;
    void handleObject(QPDFObjectHandle obj) override { self->handle(*run, obj); }
    void handleEOF() override {}
  } callbacks;
  callbacks.self = this;
  callbacks.run = &run;
  try {
    content->plain.parseAsContents(&callbacks);
  } catch (const WorkLimitReached&) {
    throw;
  } catch (const ConversionError&) {
    throw;
  } catch (const std::exception&) {
    // A damaged stream ends here; what came before it stays.
    note_skipped(report_, Skipped::Stream);
  }
}

void Interpreter::handle(Run& run, QPDFObjectHandle obj) {
  if (obj.isInlineImage()) {
    run.inline_data = obj.getInlineImageValue();
    return;
  }
  if (!obj.isOperator()) {
    // A stream of operands alone still meets the time budget.
    if ((++objects_ & 1023) == 0) budget::check();
    if (run.operands.size() < 4096) run.operands.push_back(obj);
    return;
  }
  step();
  const std::string op = obj.getOperatorValue();
  try {
    if (op == "BI") {
      run.inline_dict.clear();
      run.inline_data.clear();
    } else if (op == "ID") {
      run.inline_dict = run.operands;
    } else if (op == "EI") {
      if (!run.inline_data.empty()) processor_.inline_image(run.inline_dict, run.inline_data);
      run.inline_data.clear();
      run.inline_dict.clear();
    } else if (const OperatorRow* row = find_operator(op)) {
      if (row->name == "BX") ++run.compatibility;
      if (row->name == "EX" && run.compatibility > 0) --run.compatibility;
      if (row->operands >= 0 && run.operands.size() < static_cast<std::size_t>(row->operands)) {
        bad_operator();
        if (row->when_short) row->when_short(processor_);
      } else if (row->handler) {
        const std::size_t n = row->operands < 0 ? run.operands.size() : static_cast<std::size_t>(row->operands);
        row->handler(Operands(std::span<const QPDFObjectHandle>(run.operands).last(n)), processor_);
      }
    } else if (run.compatibility == 0) {
      bad_operator();
    }
  } catch (const WorkLimitReached&) {
    throw;
  } catch (const ConversionError&) {
    // The conversion's time or memory is spent: the file ends.
    throw;
  } catch (const BadOperand&) {
    bad_operator();
  } catch (const std::exception&) {
    // An operator whose objects are damaged (a font or image that cannot
    // be read) is skipped.
    bad_operator();
  }
  run.operands.clear();
}

// ---- a page -----------------------------------------------------------------

void interpret_page(QPDF& pdf, QPDFObjectHandle page, QPDFObjectHandle resources, const Matrix& page_to_drawing,
                    const Box& clip, Builder& builder, const InterpreterLimits& limits, Report* report) {
  PageDecoding decoding;
  BuildingProcessor processor(pdf, builder, resources, page_to_drawing, clip);
  Interpreter interpreter(processor, limits, report);
  processor.attach(interpreter);
  try {
    interpreter.run(page.getKey("/Contents"), true);
  } catch (const WorkLimitReached& reached) {
    // The page's work is bounded; what was read so far stays.
    note_skipped(report, reached.why);
  }
}

}  // namespace velloran::engine::pdfin
