#include "engine/pdfin/import.h"

#include "engine/errors.h"
#include "engine/messages.h"

namespace velloran::engine::pdfin {

// Placeholder until the importer lands.
ImportedPage import_pdf_page(const std::string&, const ImportOptions&) {
  throw ConversionError(std::string(msg::NOT_BUILT));
}

}  // namespace velloran::engine::pdfin
