// engine::convert_pdf_to_dxf and engine::pdf::merge_pdfs for the programs
// on Debian: the PDF reader lives in a module beside the program
// (velloran-pdfin.so), opened on the first PDF read or merged. A run that
// converts drawings to PDF, one file each, never maps qpdf, GnuTLS and the
// libraries they bring, which is a good part of a short run's start.
#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "engine/convert.h"
#include "engine/messages.h"
#include "engine/pdf/merge.h"
#include "engine/pdf_import/module_entry.h"

namespace velloran::engine {

namespace {

struct LoadedModule {
  pdf_import::EntryFunction* entry = nullptr;
  pdf_import::MergeEntryFunction* merge_entry = nullptr;
  std::string error;        // dlerror()'s words when entry is null
  std::string merge_error;  // the same for merge_entry
};

std::string module_path() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return pdf_import::kModuleFileName;
  return (self.parent_path() / pdf_import::kModuleFileName).string();
}

// The address of `name` in `handle`, or null with dlerror()'s words in `error`.
void* entry_of(void* handle, const char* name, std::string& error) {
  void* entry = dlsym(handle, name);
  if (!entry) {
    const char* why = dlerror();
    error = why ? why : name;
  }
  return entry;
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
      loaded.error = loaded.merge_error = why ? why : path;
      return;
    }
    loaded.entry = reinterpret_cast<pdf_import::EntryFunction*>(entry_of(handle, pdf_import::kEntryName, loaded.error));
    loaded.merge_entry = reinterpret_cast<pdf_import::MergeEntryFunction*>(
        entry_of(handle, pdf_import::kMergeEntryName, loaded.merge_error));
  });
  return loaded;
}

}  // namespace

void convert_pdf_to_dxf(const std::string& source, const std::string& target, const pdfin::ImportOptions& options,
                        Report* report, const BudgetLimits& limits) {
  const LoadedModule& m = module();
  if (!m.entry) throw ConversionError(ErrorCode::missing_component, std::string(msg::PDF_MODULE_UNUSABLE), m.error);
  Budget budget = budget_for(source, limits);
  pdfin::ImportOptions opts = options;
  if (!opts.budget) opts.budget = &budget;
  try {
    m.entry(source.c_str(), target.c_str(), &opts, report, sizeof(pdfin::ImportOptions), sizeof(Report));
  } catch (const std::bad_alloc&) {
    throw out_of_memory(*opts.budget);
  }
}

void pdf::merge_pdfs(const std::vector<MergePart>& parts, const std::string& target) {
  const LoadedModule& m = module();
  if (!m.merge_entry) {
    throw ConversionError(ErrorCode::missing_component, std::string(msg::PDF_MODULE_UNUSABLE), m.merge_error);
  }
  m.merge_entry(parts.data(), parts.size(), target.c_str(), sizeof(MergePart));
}

}  // namespace velloran::engine
