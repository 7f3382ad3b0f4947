#include "engine/convert.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "engine/dwg/worker.h"
#include "engine/dxf/reader.h"
#include "engine/io/files.h"
#include "engine/messages.h"
#include "engine/plot_to_pdf.h"

namespace velloran::engine {

namespace {

namespace fs = std::filesystem;

std::string lower_extension(const std::string& path) {
  const std::u8string u8 = io::path_of(path).extension().u8string();
  std::string ext(u8.begin(), u8.end());
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

// The DWG worker's address space beyond the budget: the program, its
// libraries, thread stacks and the allocator's reserved arenas, which count
// as address space without being used.
constexpr std::uint64_t kWorkerAddressSpaceAllowance = std::uint64_t{1} << 30;
// The DWG worker's memory when the job sets none: LibreDWG holds a drawing
// in many times its file's size, and the worker's limit has been 4 GB of
// address space in all since it was written; the default keeps it.
constexpr std::uint64_t kWorkerDefaultMemory = std::uint64_t{3} << 30;

std::size_t plot_dxf(const std::string& source, const std::string& target, const plot::PlotOptions& options,
                     Report* report) {
  plot::PlotOptions opts = options;
  if (opts.drawing_folder.empty()) {
    auto parent = io::path_of(source).parent_path().u8string();
    opts.drawing_folder.assign(parent.begin(), parent.end());
  }
  Report left_out;
  Drawing drawing = dxf::read_dxf_file(source, &left_out);
  PdfOutputOptions output;
  output.title = io::utf8_of(io::path_of(source).stem());
  const PdfOutputResult result = write_drawing_pdf(std::move(drawing), opts, output, target, &left_out);
  if (report) report->merge(left_out);
  return result.pages.size();
}

}  // namespace

Budget budget_for(const std::string& source, const BudgetLimits& limits) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(io::path_of(source), ec);
  return Budget(resolve_limits(limits, ec ? 0 : size));
}

ConversionError out_of_memory(const Budget& budget) {
  return ConversionError(ErrorCode::too_complex, memory_budget_message(budget.limits().memory));
}

std::size_t convert_cad_to_pdf(const std::string& source, const std::string& target,
                               const plot::PlotOptions& options, Report* report, const BudgetLimits& limits) {
  Budget budget = budget_for(source, limits);
  if (lower_extension(source) == ".dwg") {
    // DWG decoding runs in a worker process of its own (see dwg/worker.h),
    // which the system stops at the budget's limits.
    dwg::WorkerOptions worker;
    worker.time_limit = budget.remaining();
    worker.memory_limit_bytes =
        limits.memory != 0 ? budget.limits().memory : std::max(budget.limits().memory, kWorkerDefaultMemory);
    worker.address_space_allowance = kWorkerAddressSpaceAllowance;
    return dwg::convert_dwg_to_pdf(source, target, options, worker, report).pages;
  }
  BudgetScope scope(&budget);
  try {
    return plot_dxf(source, target, options, report);
  } catch (const std::bad_alloc&) {
    throw out_of_memory(budget);
  }
}


std::vector<plot::PlannedPage> plan_cad_pages(const std::string& source, const plot::PlotOptions& options) {
  if (lower_extension(source) == ".dwg") return dwg::plan_dwg_pages(source, options);
  return plot::plan_pages(dxf::read_dxf_file(source), options);
}

}  // namespace velloran::engine
