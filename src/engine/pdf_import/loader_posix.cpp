// engine::convert_pdf_to_dxf for the programs on Debian: the PDF reader
// lives in a module beside the program (velloran-pdfin.so), opened on the
// first PDF. A run that converts drawings to PDF never maps qpdf, GnuTLS and
// the libraries they bring, which is a good part of a short run's start.
#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "engine/convert.h"
#include "engine/messages.h"
#include "engine/pdf_import/module_entry.h"

namespace velloran::engine {

namespace {

struct LoadedModule {
  pdf_import::EntryFunction* entry = nullptr;
  std::string error;  // dlerror()'s words when entry is null
};

std::string module_path() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return pdf_import::kModuleFileName;
  return (self.parent_path() / pdf_import::kModuleFileName).string();
}

// Opened once for the process and never closed: an exception thrown by the
// module may still be in flight, and its type lives there.
const LoadedModule& module() {
  static LoadedModule loaded;
  static std::once_flag once;
  std::call_once(once, [] {
    const std::string path = module_path();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      loaded.error = why ? why : path;
      return;
    }
    void* entry = dlsym(handle, pdf_import::kEntryName);
    if (!entry) {
      const char* why = dlerror();
      loaded.error = why ? why : path;
      return;
    }
    loaded.entry = reinterpret_cast<pdf_import::EntryFunction*>(entry);
  });
  return loaded;
}

}  // namespace

void convert_pdf_to_dxf(const std::string& source, const std::string& target, const pdfin::ImportOptions& options,
                        Report* report) {
  const LoadedModule& m = module();
  if (!m.entry) throw ConversionError(ErrorCode::missing_component, std::string(msg::PDF_MODULE_UNUSABLE), m.error);
  m.entry(source.c_str(), target.c_str(), &options, report, sizeof(pdfin::ImportOptions), sizeof(Report));
}

}  // namespace velloran::engine
