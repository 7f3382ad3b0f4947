#include "engine/pdf/pdf_device.h"

#include "engine/errors.h"
#include "engine/messages.h"

namespace velloran::engine::pdf {

// Placeholder until the writer lands.
struct PdfDevice::Impl {};
PdfDevice::PdfDevice() : impl_(std::make_unique<Impl>()) {}
PdfDevice::~PdfDevice() = default;
void PdfDevice::begin_page(const plot::PageSetup&) {}
void PdfDevice::stroke(const plot::Path&, const plot::Pen&, std::string_view) {}
void PdfDevice::fill(const plot::Path&, const plot::Rgb&, plot::FillRule, std::string_view) {}
void PdfDevice::text(const plot::TextRun&, std::string_view) {}
void PdfDevice::image(const plot::Image&, const plot::Matrix&, std::string_view) {}
void PdfDevice::push_clip(const plot::Path&) {}
void PdfDevice::pop_clip() {}
void PdfDevice::end_page() {}
double PdfDevice::text_advance(const plot::TextRun&) { return 0; }
std::string PdfDevice::finish() { throw ConversionError(std::string(msg::NOT_BUILT)); }

}  // namespace velloran::engine::pdf
