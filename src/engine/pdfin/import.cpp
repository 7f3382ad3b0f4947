#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include "engine/pdfin/import.h"

#include <cmath>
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
    Matrix m{1, 0, 0, 1, -box.x0, -box.y0};
    if (rotate == 90) m = m.then(Matrix{0, -1, 1, 0, 0, w});
    else if (rotate == 180) m = m.then(Matrix{-1, 0, 0, -1, w, h});
    else if (rotate == 270) m = m.then(Matrix{0, 1, -1, 0, h, 0});
    const double k = 25.4 / 72.0 * options.scale;
    const double a = options.rotation_deg * geom::kPi / 180.0;
    const double ca = std::cos(a), sa = std::sin(a);
    m = m.then(Matrix{k, 0, 0, k, 0, 0})
            .then(Matrix{ca, sa, -sa, ca, 0, 0})
            .then(Matrix{1, 0, 0, 1, options.insert_x, options.insert_y});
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
