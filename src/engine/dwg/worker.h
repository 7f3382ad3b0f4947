// DWG to PDF through the worker program (velloran-dwg): the drawing is
// decoded, plotted and written in a process of its own under a time and a
// memory limit, so that a hostile or broken DWG ends only that process and
// the batch reports it and goes on.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/plot/pages.h"
#include "engine/plot/plot.h"
#include "engine/report.h"

namespace velloran::engine::dwg {

struct WorkerOptions {
  std::string executable;  // empty: velloran-dwg beside the running program
  std::chrono::milliseconds time_limit{60'000};  // wall clock and processor time
  // The memory the message names; the system's limit is the worker's
  // address space, this and the allowance for what is mapped but not used.
  std::uint64_t memory_limit_bytes = std::uint64_t{4} << 30;
  std::uint64_t address_space_allowance = 0;
};

// The worker's own account of where its time went (milliseconds; negative
// when it did not say).
struct WorkerReport {
  double read_ms = -1, plot_ms = -1, write_ms = -1;
  std::size_t pages = 1;  // the pages of the PDF written
  double total_ms = 0;  // as seen by the caller, process start included
};

// velloran-dwg (velloran-dwg.exe on Windows) in the folder of the running
// program.
std::string default_worker_executable();

// Converts the DWG `source` to a PDF at `target` (pages as the plot area gives), adding to
// `report` (when given) what the worker left out. Throws
// engine::ConversionError with the user's message when the worker reports a
// failure, crashes, or runs out of time or memory; the target is then not
// created.
WorkerReport convert_dwg_to_pdf(const std::string& source, const std::string& target,
                                const plot::PlotOptions& options, const WorkerOptions& worker = {},
                                Report* report = nullptr);

// The worker's command line, and its reading on the worker's side. `temp`
// is the name the worker writes the PDF under before it becomes the target
// (the caller removes it when the worker fails); empty when not given.
// With `plan`, the worker writes no PDF: it reports the pages that the plot
// area gives (plan_dwg_in_process), one kWorkerPageTag line each.
std::vector<std::string> worker_arguments(const std::string& executable, const std::string& source,
                                          const std::string& target, const plot::PlotOptions& options,
                                          const std::string& temp = {}, bool plan = false);
bool parse_worker_arguments(int argc, const char* const* argv, std::string& source, std::string& target,
                            plot::PlotOptions& options, std::string* temp = nullptr, bool* plan = nullptr);

// What the worker writes on standard error (one line each).
inline constexpr std::string_view kWorkerErrorTag = "velloran-dwg-error: ";
inline constexpr std::string_view kWorkerTimingTag = "velloran-dwg-timing: ";
inline constexpr std::string_view kWorkerWarningTag = "velloran-dwg-warning: ";
inline constexpr std::string_view kWorkerPageTag = "velloran-dwg-page: ";

// The worker's failure as one line after kWorkerErrorTag (code, text and
// detail apart), and back. A line without the separators is a text alone.
std::string worker_error_line(const ConversionError& error);
ConversionError parse_worker_error(std::string_view line);
// The worker's report as lines of kWorkerWarningTag, one per entry, and back
// from the worker's whole standard error.
std::string worker_report_lines(const Report& report);
Report parse_worker_report(std::string_view error_output);
// A planned page as one line after kWorkerPageTag, and back (nullopt for a
// line that is not one).
std::string planned_page_line(const plot::PlannedPage& page);
std::optional<plot::PlannedPage> parse_planned_page(std::string_view line);

// The pages that `options.area` (Layouts or Frames) gives for the DWG
// `source`, found by the worker: the drawing is decoded in a process of its
// own, as for a plot. Throws ConversionError as convert_dwg_to_pdf does,
// and the plan's own refusals (no frame found, nothing to plot).
std::vector<plot::PlannedPage> plan_dwg_pages(const std::string& source, const plot::PlotOptions& options,
                                              const WorkerOptions& worker = {});
// The worker's side of it.
std::vector<plot::PlannedPage> plan_dwg_in_process(const std::string& source, const plot::PlotOptions& options);

// The worker's exit status when memory ran out.
inline constexpr int kWorkerExitMemory = 3;

// The worker's whole job, in the calling process: read, plot, write through
// a temporary name (`temp`, or one of its own when empty), adding to `report`
// what was left out. Throws ConversionError (and std::bad_alloc).
WorkerReport plot_dwg_in_process(const std::string& source, const std::string& target,
                                 const plot::PlotOptions& options, const std::string& temp = {},
                                 Report* report = nullptr);

}  // namespace velloran::engine::dwg
