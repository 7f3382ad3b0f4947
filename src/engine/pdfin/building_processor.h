// The processor that builds the drawing: keeps the graphics and text state
// of the page (transforms, clipping, colours, dashes, fonts, optional-content
// layers), follows forms and Type 3 glyphs into their own content, and hands
// what is painted to the Builder in drawing units.
#pragma once

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "engine/pdfin/builder.h"
#include "engine/pdfin/decoding.h"
#include "engine/pdfin/fonts.h"
#include "engine/pdfin/images.h"
#include "engine/pdfin/processor.h"

namespace velloran::engine::pdfin {

class Interpreter;

class BuildingProcessor : public Processor {
 public:
  // `ctm` maps the page's default user space to drawing units; `clip` is
  // the visible page in drawing units. Clip paths narrow it as the page
  // sets them.
  BuildingProcessor(QPDF& pdf, Builder& builder, QPDFObjectHandle resources, const Matrix& ctm, const Box& clip);
  // The interpreter that runs forms and glyph procedures for this processor.
  void attach(Interpreter& interpreter) { interpreter_ = &interpreter; }

  void op_w(double width) override;
  void op_d(const std::vector<double>& dash, double phase) override;
  void op_gs(std::string_view name) override;
  void op_q() override;
  void op_Q() override;
  void op_cm(const Matrix& m) override;
  void op_m(double x, double y) override;
  void op_l(double x, double y) override;
  void op_c(double x1, double y1, double x2, double y2, double x3, double y3) override;
  void op_v(double x2, double y2, double x3, double y3) override;
  void op_y(double x1, double y1, double x3, double y3) override;
  void op_h() override;
  void op_re(double x, double y, double w, double h) override;
  void paint(const Paint& how) override;
  void op_W(bool even_odd) override;
  void op_gray(bool stroke, double gray) override;
  void op_rgb(bool stroke, double r, double g, double b) override;
  void op_cmyk(bool stroke, double c, double m, double y, double k) override;
  void op_cs(bool stroke, std::string_view name) override;
  void op_sc(bool stroke, std::span<const double> components, std::string_view pattern) override;
  void op_sh(std::string_view name) override;
  void op_BT() override;
  void op_Tc(double spacing) override { gs_.tc = spacing; }
  void op_Tw(double spacing) override { gs_.tw = spacing; }
  void op_Tz(double percent) override { gs_.th = percent / 100.0; }
  void op_TL(double leading) override { gs_.tl = leading; }
  void op_Tf(std::string_view font, double size) override;
  void op_Tr(int mode) override { gs_.tr = mode; }
  void op_Ts(double rise) override { gs_.rise = rise; }
  void op_Td(double tx, double ty) override { next_line(tx, ty); }
  void op_TD(double tx, double ty) override;
  void op_Tm(const Matrix& m) override;
  void op_Tstar() override { next_line(0, -gs_.tl); }
  void op_Tj(const std::string& bytes) override;
  void op_TJ(const std::vector<TextItem>& items) override;
  void op_Do(std::string_view name) override;
  void inline_image(std::span<const QPDFObjectHandle> dict, const std::string& data) override;
  void op_BMC(std::string_view tag) override;
  void op_BDC(std::string_view tag, QPDFObjectHandle properties) override;
  void op_EMC() override;

 private:
  struct GState {
    Matrix ctm;
    std::shared_ptr<const ClipRegion> clip;
    ColorSpace fill_cs, stroke_cs;
    std::uint32_t fill_rgb = 0, stroke_rgb = 0;
    double line_width = 1;
    std::vector<double> dash;
    std::shared_ptr<Font> font;
    double font_size = 0, tc = 0, tw = 0, th = 1, tl = 0, rise = 0;
    int tr = 0;
  };
  // The state of one content stream; forms and glyphs get their own.
  struct Frame {
    QPDFObjectHandle resources;
    int depth = 0;
    std::vector<SubPath> path;
    Vec2 current;
    bool has_current = false;
    bool pending_clip = false, clip_even_odd = false;
    bool path_cut = false;  // the path passed kMaxSegmentsPerSubpath or kMaxSubpaths
    Matrix tm, tlm;
  };

  // Runs `contents` as a nested stream with `resources`, restoring the
  // frame, the graphics state and the marked-content sections after it.
  void run_nested(QPDFObjectHandle contents, QPDFObjectHandle resources);

  Vec2 user(double x, double y) const { return gs_.ctm.apply(Vec2{x, y}); }
  std::string oc_layer() const;
  ObjectKind kind(ObjectKind k) const { return type3_depth_ > 0 ? ObjectKind::Text : k; }
  double scale() const;
  SubPath& current_subpath();
  // Appends a segment to the current subpath (up to a bound: a stream of
  // endless segments costs no more memory) and moves the current point.
  void add_segment(const Segment& s);
  // Bounds on one path: a million segments in a subpath and 100,000
  // subpaths, far past any outline a drawing holds. Past either the path
  // is left out and reported.
  static constexpr std::size_t kMaxSegmentsPerSubpath = 1000000;
  static constexpr std::size_t kMaxSubpaths = 100000;
  void close_path();
  QPDFObjectHandle resource(const char* category, std::string_view name) const;
  std::uint32_t pattern_color(std::string_view name);
  std::string oc_name(QPDFObjectHandle ref, int depth);
  std::shared_ptr<Font> load_font(QPDFObjectHandle dict);
  void next_line(double tx, double ty);
  void show(const std::string& bytes);
  void type3_glyph(const Font& font, std::uint32_t code, const Matrix& trm);
  void form(QPDFObjectHandle xobj);
  void place_image(QPDFObjectHandle stream, QPDFObjectHandle resources, bool cache = true);
  Report* report() const;

  QPDF& pdf_;
  Builder& builder_;
  Interpreter* interpreter_ = nullptr;
  GState gs_;
  std::vector<GState> stack_;
  Frame frame_;
  std::vector<std::string> marked_;
  std::size_t base_stack_ = 0, base_marked_ = 0;
  std::set<QPDFObjGen> active_forms_;
  std::map<QPDFObjGen, std::shared_ptr<Font>> fonts_;
  int images_ = 0;  // images decoded
  long form_uses_ = 0;
  struct DecodedUse {
    std::shared_ptr<const DecodedImage> image;
    ImageFault fault = ImageFault::None;
  };
  std::map<std::pair<QPDFObjGen, std::uint32_t>, DecodedUse> decoded_images_;
  int type3_depth_ = 0;
  // The last fill painted on its own, while nothing else has been painted
  // since: a hairline stroke of the same path in the same colour only
  // traces its outline.
  struct LastFill {
    std::vector<SubPath> path;
    std::uint32_t rgb = 0;
  };
  std::optional<LastFill> last_fill_;
};

}  // namespace velloran::engine::pdfin
