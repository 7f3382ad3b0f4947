#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include "engine/pdfin/import.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "engine/errors.h"
#include "engine/io/files.h"
#include "engine/messages.h"
#include "engine/pdfin/builder.h"
#include "engine/pdfin/decoding.h"
#include "engine/pdfin/fonts.h"
#include "engine/pdfin/interpreter.h"

namespace velloran::engine::pdfin {

namespace {

// qpdf finds a header anywhere in the first kilobyte; so do we, so that a
// file of another kind gets its own message instead of a repair attempt.
bool looks_like_pdf(const std::string& path) {
  std::ifstream in(io::path_of(path), std::ios::binary);
  if (!in) throw ConversionError(ErrorCode::cannot_open, std::string(msg::PDF_OPEN_FAILED), path);
  std::string head(1024, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head.find("%PDF-") != std::string::npos;
}

struct Rect {
  double x0 = 0, y0 = 0, x1 = 612, y1 = 792;
};

std::optional<Rect> rect_of(QPDFObjectHandle box) {
  if (!box.isArray() || box.getArrayNItems() != 4) return std::nullopt;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    auto item = box.getArrayItem(i);
    if (!item.isNumber()) return std::nullopt;
    v[i] = item.getNumericValue();
    if (!std::isfinite(v[i])) return std::nullopt;
  }
  Rect r{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
  if (r.x1 - r.x0 < 1e-6 || r.y1 - r.y0 < 1e-6) return std::nullopt;
  return r;
}

void mark_hidden_layers(QPDF& pdf, Builder& builder) {
  auto props = pdf.getRoot().getKey("/OCProperties");
  if (!props.isDictionary()) return;
  auto d = props.getKey("/D");
  if (!d.isDictionary()) return;
  auto off = d.getKey("/OFF");
  if (!off.isArray()) return;
  for (int i = 0; i < off.getArrayNItems() && i < 10000; ++i) {
    auto ocg = off.getArrayItem(i);
    if (ocg.isDictionary() && ocg.getKey("/Name").isString()) builder.mark_layer_off(ocg.getKey("/Name").getUTF8Value());
  }
}

// qpdf decodes an object stream whole, through no pipeline of ours, when it
// first reads one of its objects: each is measured first, within its bound.
void check_object_streams(QPDF& pdf) {
  std::set<int> streams;
  for (const auto& [og, entry] : pdf.getXRefTable()) {
    if (entry.getType() == 2) streams.insert(entry.getObjStreamNumber());
  }
  for (int number : streams) {
    auto stream = pdf.getObjectByID(number, 0);
    if (!stream.isStream()) continue;
    if (decoded_size(stream, qpdf_dl_specialized, DecodeLimits::object_stream_bytes) >
        DecodeLimits::object_stream_bytes)
      throw ConversionError(ErrorCode::too_complex,
                            msg::pdf_object_stream_too_large(budget_size_text(DecodeLimits::object_stream_bytes)),
                            "object stream " + std::to_string(number));
  }
}

// Whether an annotation is one of the comments AutoCAD puts over SHX text
// ("AutoCAD SHX Text" as its title, or as its subject).
bool is_shx_text_comment(QPDFObjectHandle annot) {
  for (const char* key : {"/T", "/Subj"}) {
    auto value = annot.getKey(key);
    if (value.isString() && geom::lower_ascii(value.getUTF8Value()).find("shx text") != std::string::npos) return true;
  }
  return false;
}

// Rich text (/RC, XHTML) as plain text: the characters outside the tags,
// with the five predefined entities and character references.
std::string plain_of_rich_text(const std::string& xhtml) {
  std::string out;
  bool in_tag = false;
  for (std::size_t i = 0; i < xhtml.size(); ++i) {
    const char c = xhtml[i];
    if (in_tag) {
      in_tag = c != '>';
    } else if (c == '<') {
      // A paragraph or a break starts a new line.
      const std::string tag = geom::lower_ascii(xhtml.substr(i, 4));
      if ((tag.starts_with("<p") || tag.starts_with("<br")) && !out.empty() && out.back() != '\n') out += '\n';
      in_tag = true;
    } else if (c == '&') {
      const std::size_t semi = xhtml.find(';', i);
      if (semi == std::string::npos || semi - i > 10) {
        out += c;
        continue;
      }
      const std::string name = xhtml.substr(i + 1, semi - i - 1);
      if (name == "amp") out += '&';
      else if (name == "lt") out += '<';
      else if (name == "gt") out += '>';
      else if (name == "quot") out += '"';
      else if (name == "apos") out += '\'';
      else if (name.size() > 1 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::string digits = name.substr(hex ? 2 : 1);
        char* end = nullptr;
        const unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
        if (!digits.empty() && end && *end == '\0' && cp > 0 && cp <= 0x10FFFF) append_utf8(out, static_cast<char32_t>(cp));
      }
      i = semi;
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The page's SHX text comments in the drawing. The text is the comment's
// /Contents (its rich text when that is all it has); its area is the
// first quadrilateral of /QuadPoints when given, whose first two points run
// along the text, else /Rect, read upright unless it is much taller than
// wide, which only text turned a quarter (reading upwards) can be.
std::vector<TextComment> text_comments(QPDFObjectHandle page, const Matrix& display, const Matrix& to_drawing) {
  std::vector<TextComment> out;
  auto annots = page.getKey("/Annots");
  if (!annots.isArray()) return out;
  constexpr int kMaxComments = 200000;
  const int n = std::min(annots.getArrayNItems(), kMaxComments);
  for (int i = 0; i < n; ++i) {
    auto annot = annots.getArrayItem(i);
    if (!annot.isDictionary() || !is_shx_text_comment(annot)) continue;
    const std::string subtype = annot.getKey("/Subtype").isName() ? annot.getKey("/Subtype").getName() : "";
    if (subtype == "/Popup" || subtype == "/Link" || subtype == "/Widget") continue;
    std::string text;
    if (annot.getKey("/Contents").isString()) text = annot.getKey("/Contents").getUTF8Value();
    if (geom::lower_ascii(text).find("shx text") != std::string::npos) text.clear();
    if (text.find_first_not_of(" \r\n\t") == std::string::npos && annot.getKey("/RC").isString())
      text = plain_of_rich_text(annot.getKey("/RC").getUTF8Value());
    // One line ending: '\n'.
    std::string lines;
    for (std::size_t k = 0; k < text.size(); ++k) {
      if (text[k] == '\r') {
        lines += '\n';
        if (k + 1 < text.size() && text[k + 1] == '\n') ++k;
      } else {
        lines += text[k];
      }
    }
    while (!lines.empty() && (lines.back() == '\n' || lines.back() == ' ')) lines.pop_back();
    if (lines.find_first_not_of(" \n\t") == std::string::npos) continue;

    // The area's corners in page space: lower left, lower right, upper
    // right, upper left, as the text reads.
    Vec2 corners[4];
    bool have = false;
    auto quads = annot.getKey("/QuadPoints");
    if (quads.isArray() && quads.getArrayNItems() >= 8) {
      double v[8];
      have = true;
      for (int j = 0; j < 8; ++j) {
        auto item = quads.getArrayItem(j);
        have = have && item.isNumber() && std::isfinite(item.getNumericValue());
        if (have) v[j] = item.getNumericValue();
      }
      if (have) {
        // Along the text from the first point to the second; the four
        // points in that frame give the area (writers order the other two
        // either way).
        const Vec2 p[4] = {{v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}, {v[6], v[7]}};
        const double dx = p[1].x - p[0].x, dy = p[1].y - p[0].y, l = std::hypot(dx, dy);
        have = l > 1e-9;
        if (have) {
          const Vec2 d{dx / l, dy / l}, u{-d.y, d.x};
          double s0 = 1e300, s1 = -1e300, u0 = 1e300, u1 = -1e300;
          for (const Vec2& q : p) {
            const double s = q.x * d.x + q.y * d.y, t = q.x * u.x + q.y * u.y;
            s0 = std::min(s0, s), s1 = std::max(s1, s), u0 = std::min(u0, t), u1 = std::max(u1, t);
          }
          auto at = [&](double s, double t) { return Vec2{d.x * s + u.x * t, d.y * s + u.y * t}; };
          corners[0] = at(s0, u0), corners[1] = at(s1, u0), corners[2] = at(s1, u1), corners[3] = at(s0, u1);
        }
      }
    }
    if (!have) {
      auto rect = rect_of(annot.getKey("/Rect"));
      if (!rect) continue;
      // Upright on the displayed page, or turned a quarter.
      Box shown;
      for (Vec2 c : {Vec2{rect->x0, rect->y0}, Vec2{rect->x1, rect->y1}}) shown.add(display.apply(c));
      const bool one_line = lines.find('\n') == std::string::npos;
      const auto characters = std::count_if(lines.begin(), lines.end(), [](char c) { return (c & 0xC0) != 0x80; });
      const bool upwards =
          one_line && characters > 1 && (shown.max_y - shown.min_y) > 1.5 * (shown.max_x - shown.min_x);
      const Vec2 box[4] = {{shown.min_x, shown.min_y}, {shown.max_x, shown.min_y}, {shown.max_x, shown.max_y},
                           {shown.min_x, shown.max_y}};
      // Reading upwards, the text's lower left is the box's lower right.
      for (int j = 0; j < 4; ++j) corners[j] = box[upwards ? (j + 1) % 4 : j];
      for (Vec2& c : corners) c = to_drawing.apply(c);
    } else {
      for (Vec2& c : corners) c = display.then(to_drawing).apply(c);
    }
    TextComment comment;
    comment.text = std::move(lines);
    comment.corner = corners[0];
    const Vec2 along{corners[1].x - corners[0].x, corners[1].y - corners[0].y};
    const Vec2 across{corners[3].x - corners[0].x, corners[3].y - corners[0].y};
    comment.length = std::hypot(along.x, along.y);
    comment.height = std::hypot(across.x, across.y);
    if (!(comment.length > 0) || !(comment.height > 0)) continue;
    comment.dir = {along.x / comment.length, along.y / comment.length};
    comment.up = {across.x / comment.height, across.y / comment.height};
    out.push_back(std::move(comment));
  }
  return out;
}

}  // namespace

ImportedPage import_pdf_page(const std::string& path, const ImportOptions& options, Report* report) {
  if (!looks_like_pdf(path)) throw ConversionError(ErrorCode::not_a_drawing, std::string(msg::PDF_NOT_PDF));
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  pdf.setAttemptRecovery(true);
  // Opened here (through a UTF-16 name on Windows) and handed to qpdf,
  // which closes it.
  // qpdf decodes the cross-reference streams whole while it opens the
  // file: each is measured first.
  if (const auto mapped = io::MappedFile::open(path)) {
    check_xref_streams(std::string_view(mapped->data(), mapped->size()));
  }
  std::FILE* file = io::open_file(path, "rb");
  if (!file) throw ConversionError(ErrorCode::cannot_open, std::string(msg::PDF_OPEN_FAILED), path);
  try {
    pdf.processFile(path.c_str(), file, true, "");
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password) throw ConversionError(ErrorCode::password, std::string(msg::PDF_PASSWORD));
    throw ConversionError(ErrorCode::damaged, std::string(msg::PDF_DAMAGED), e.getMessageDetail());
  } catch (const std::exception& e) {
    throw ConversionError(ErrorCode::damaged, std::string(msg::PDF_DAMAGED), e.what());
  }
  try {
    check_object_streams(pdf);
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    const auto count = static_cast<std::int64_t>(pages.size());
    if (options.page < 1 || options.page > count) throw ConversionError(ErrorCode::page_out_of_range, msg::pdf_page_beyond(count, options.page));
    QPDFPageObjectHelper page = pages[static_cast<std::size_t>(options.page - 1)];

    Rect box;
    if (auto media = rect_of(page.getMediaBox())) box = *media;
    if (auto crop = rect_of(page.getCropBox())) {
      // The visible area is the crop box within the media box.
      Rect c = *crop;
      c.x0 = std::max(c.x0, box.x0);
      c.y0 = std::max(c.y0, box.y0);
      c.x1 = std::min(c.x1, box.x1);
      c.y1 = std::min(c.y1, box.y1);
      if (c.x1 > c.x0 && c.y1 > c.y0) box = c;
    }
    int rotate = 0;
    auto rot = page.getAttribute("/Rotate", false);
    if (rot.isNumber()) {
      rotate = static_cast<int>(std::lround(rot.getNumericValue())) % 360;
      if (rotate < 0) rotate += 360;
      rotate = (rotate / 90) * 90;
    }
    const double w = box.x1 - box.x0, h = box.y1 - box.y0;
    // Page space to the displayed page with its lower-left corner at 0,0.
    Matrix display{1, 0, 0, 1, -box.x0, -box.y0};
    if (rotate == 90) display = display.then(Matrix{0, -1, 1, 0, 0, w});
    else if (rotate == 180) display = display.then(Matrix{-1, 0, 0, -1, w, h});
    else if (rotate == 270) display = display.then(Matrix{0, 1, -1, 0, h, 0});
    const double k = 25.4 / 72.0 * options.scale;
    const double a = options.rotation_deg * geom::kPi / 180.0;
    const double ca = std::cos(a), sa = std::sin(a);
    // The displayed page to the drawing.
    const Matrix to_drawing = Matrix{k, 0, 0, k, 0, 0}
                                  .then(Matrix{ca, sa, -sa, ca, 0, 0})
                                  .then(Matrix{1, 0, 0, 1, options.insert_x, options.insert_y});
    const Matrix m = display.then(to_drawing);
    Box clip;
    const double dw = rotate % 180 == 0 ? w : h, dh = rotate % 180 == 0 ? h : w;
    for (Vec2 corner : {Vec2{0, 0}, Vec2{dw, 0}, Vec2{dw, dh}, Vec2{0, dh}}) {
      const Matrix place = Matrix{k, 0, 0, k, 0, 0}
                               .then(Matrix{ca, sa, -sa, ca, 0, 0})
                               .then(Matrix{1, 0, 0, 1, options.insert_x, options.insert_y});
      clip.add(place.apply(corner));
    }
    // Room for line widths at the edge of the page.
    const double margin = 1e-6 * std::max(1.0, std::abs(clip.max_x - clip.min_x) + std::abs(clip.max_y - clip.min_y));
    clip.min_x -= margin;
    clip.min_y -= margin;
    clip.max_x += margin;
    clip.max_y += margin;

    Builder builder(options, report);
    if (options.layer_mode == LayerMode::PdfLayers) mark_hidden_layers(pdf, builder);
    builder.set_text_comments(text_comments(page.getObjectHandle(), display, to_drawing));
    interpret_page(pdf, page.getObjectHandle(), page.getAttribute("/Resources", false), m, clip, builder, {}, report);
    if (builder.entity_count() == 0) throw ConversionError(ErrorCode::nothing_to_convert, msg::pdf_page_empty(options.page));
    return builder.finish(clip);
  } catch (const ConversionError&) {
    throw;
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password) throw ConversionError(ErrorCode::password, std::string(msg::PDF_PASSWORD));
    throw ConversionError(ErrorCode::damaged, std::string(msg::PDF_DAMAGED), e.getMessageDetail());
  } catch (const std::exception& e) {
    throw ConversionError(ErrorCode::damaged, std::string(msg::PDF_DAMAGED), e.what());
  }
}

}  // namespace velloran::engine::pdfin
