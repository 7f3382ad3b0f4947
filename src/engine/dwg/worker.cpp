/*
 * Runs DWG reading and plotting in a separate worker process and carries the results back as text
 * lines. The parent builds a command line with worker_arguments and runs it under wall-time,
 * processor-time and address-space limits through run_child. check_worker_outcome then turns a
 * failed start, a timeout, a signal, the memory exit code or a tagged error line into a
 * ConversionError. In the worker, parse_worker_arguments rebuilds the options and
 * plot_dwg_in_process or plan_dwg_in_process do the work. Error, report, page and timing lines are
 * tab-separated escaped fields, written by the formatting functions here and read back by the
 * matching parse functions.
 */
#include "engine/dwg/worker.h"

#include "engine/budget.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>

#include "engine/dwg/process.h"
#include "engine/dwg/reader.h"
#include "engine/errors.h"
#include "engine/io/files.h"
#include "engine/messages.h"
#include "engine/plot_to_pdf.h"

namespace velloran::engine::dwg {

namespace {

namespace fs = std::filesystem;

// The path is built from a u8string so the bytes are taken as UTF-8 rather than in the system's
// narrow encoding.
fs::path path_of(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Errors are dropped: this only clears a temporary file on a failure path, where the file may not
// exist at all.
void remove_quietly(const fs::path& p) {
  std::error_code ignored;
  fs::remove(p, ignored);
}

// The last line of `text` that starts with `tag`, without the tag.
std::string tagged_line(const std::string& text, std::string_view tag) {
  // Each later match overwrites `found`, so the last tagged line wins. The result is empty when no
  // line carries the tag.
  std::string found;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    // Console programs on Windows end their lines with CR LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, tag.size()) == tag) found = std::string(line.substr(tag.size()));
    // After a last line with no line break, `end` is text.size(), so `pos` passes the end and the
    // loop stops.
    pos = end + 1;
  }
  return found;
}

// Finds "key=" and parses the number after it with stod, which stops at the first character that
// is not part of a number. For example, key "pages" in "pages=3" gives 3. An absent key or an
// unparsable value gives -1.
double timing_value(const std::string& line, std::string_view key) {
  const std::size_t at = line.find(std::string(key) + "=");
  if (at == std::string::npos) return -1;
  try {
    return std::stod(line.substr(at + key.size() + 1));
  } catch (...) {
    return -1;
  }
}

// Fields of the worker's lines are kept apart by tabs; a tab, a line break
// or a backslash inside a field is escaped.
std::string escape_field(std::string_view s) {
  // The carriage return is escaped too, so a field can never break a line. A tab becomes the two
  // characters backslash and t; split_fields undoes this.
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c; break;
    }
  }
  return out;
}

// There is always at least one field, and each tab starts another. A backslash followed by t, n or
// r gives that control character, and followed by anything else gives that character itself, so a
// double backslash becomes one. For example, a\tb\\tc (real tab, then escaped backslash-t) splits
// into "a" and "b", tab, "c". A lone backslash at the very end is kept as it is.
std::vector<std::string> split_fields(std::string_view line) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char n = line[++i];
      fields.back() += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// Every line of `text` that starts with `tag`, without the tag.
std::vector<std::string_view> tagged_lines(std::string_view text, std::string_view tag) {
  // The views point into `text`, so they are valid only while `text` lives.
  std::vector<std::string_view> found;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, tag.size()) == tag) found.push_back(line.substr(tag.size()));
    pos = end + 1;
  }
  return found;
}

constexpr std::string_view section_name(ReportSection s) {
  switch (s) {
    case ReportSection::not_drawn: return "not_drawn";
    case ReportSection::damaged: return "damaged";
    case ReportSection::note: return "note";
  }
  // Reached only for a value outside the three enumerators.
  return "note";
}

}  // namespace

// Three fields: the code's name, the text and the detail. parse_worker_error expects exactly this
// order.
std::string worker_error_line(const ConversionError& error) {
  return std::string(error_code_name(error.code())) + "\t" + escape_field(error.text()) + "\t" +
         escape_field(error.detail());
}

ConversionError parse_worker_error(std::string_view line) {
  const std::vector<std::string> f = split_fields(line);
  // A line without exactly three fields is kept whole, as the only argument of the error.
  if (f.size() != 3) return ConversionError(std::string(line));
  return ConversionError(error_code_from_name(f[0]), f[1], f[2]);
}

// One line per entry: tag, section, kind, count, label. Only kind and label need escaping; section
// names and counts hold no tabs.
std::string worker_report_lines(const Report& report) {
  std::string out;
  for (const ReportEntry& e : report.entries()) {
    out += std::string(kWorkerWarningTag) + std::string(section_name(e.section)) + "\t" + escape_field(e.kind) +
           "\t" + std::to_string(e.count) + "\t" + escape_field(e.label) + "\n";
  }
  return out;
}

Report parse_worker_report(std::string_view error_output) {
  Report report;
  for (std::string_view line : tagged_lines(error_output, kWorkerWarningTag)) {
    const std::vector<std::string> f = split_fields(line);
    // Lines with the wrong field count or an empty kind are skipped, as are counts stoull cannot
    // parse.
    if (f.size() != 4 || f[1].empty()) continue;
    std::size_t count = 0;
    try {
      count = static_cast<std::size_t>(std::stoull(f[2]));
    } catch (...) {
      continue;
    }
    // Any section name other than the two known ones becomes a note.
    const ReportSection section = f[0] == "not_drawn" ? ReportSection::not_drawn
                                  : f[0] == "damaged" ? ReportSection::damaged
                                                      : ReportSection::note;
    report.add(section, f[1], f[3], count);
  }
  return report;
}

// Looks for the worker next to the running program. If that program's own path cannot be found, it
// falls back to the bare file name.
std::string default_worker_executable() {
#ifdef _WIN32
  // The module's own name, however long (the buffer grows until it fits).
  std::wstring self(MAX_PATH, L'\0');
  while (true) {
    // GetModuleFileNameW returns the full buffer size when it truncates, so only n < size means
    // the name fit. The buffer doubles from MAX_PATH and gives up at 32768 characters.
    const DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (n == 0) return "velloran-dwg.exe";
    if (n < self.size()) {
      self.resize(n);
      break;
    }
    if (self.size() >= 32768) return "velloran-dwg.exe";
    self.resize(self.size() * 2);
  }
  const auto s = (fs::path(self).parent_path() / L"velloran-dwg.exe").u8string();
#else
  std::error_code ec;
  // On Linux the running program's path is the target of /proc/self/exe.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "velloran-dwg";
  const auto s = (self.parent_path() / "velloran-dwg").u8string();
#endif
  return std::string(s.begin(), s.end());
}

namespace {

// The sheet's orientation on the worker's command line.
constexpr std::array<std::pair<plot::Orientation, std::string_view>, 4> kOrientationArguments = {{
    {plot::Orientation::AsNamed, "as-named"},
    {plot::Orientation::Auto, "auto"},
    {plot::Orientation::Portrait, "portrait"},
    {plot::Orientation::Landscape, "landscape"},
}};

std::string orientation_argument(plot::Orientation o) {
  for (const auto& [value, name] : kOrientationArguments) {
    if (value == o) return std::string(name);
  }
  // Falls back for a value missing from the table. The reverse lookup below returns nullopt
  // instead, so parsing fails.
  return "as-named";
}

std::optional<plot::Orientation> orientation_from_argument(std::string_view name) {
  for (const auto& [value, known] : kOrientationArguments) {
    if (known == name) return value;
  }
  return std::nullopt;
}

constexpr std::array<std::pair<plot::PlotArea, std::string_view>, 4> kAreaArguments = {{
    {plot::PlotArea::Extents, "extents"},
    {plot::PlotArea::PageSetup, "page-setup"},
    {plot::PlotArea::Layouts, "layouts"},
    {plot::PlotArea::Frames, "frames"},
}};

std::string area_argument(plot::PlotArea area) {
  for (const auto& [value, name] : kAreaArguments) {
    if (value == area) return std::string(name);
  }
  return "extents";
}

std::optional<plot::PlotArea> area_from_argument(std::string_view name) {
  for (const auto& [value, known] : kAreaArguments) {
    if (known == name) return value;
  }
  return std::nullopt;
}

// A number that reads back the same (17 significant digits).
std::string number_argument(double v) {
  char buf[64];
  // 17 significant digits are enough for any double to read back unchanged through strtod.
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

}  // namespace

// argv[0] is the executable, then flag/value pairs. Lists repeat their flag once per item, and
// --temp, --confine and --plan appear only when set. "--" comes last, so a source or target
// starting with "--" is never taken for a flag.
std::vector<std::string> worker_arguments(const std::string& executable, const std::string& source,
                                          const std::string& target, const plot::PlotOptions& o,
                                          const std::string& temp, bool plan) {
  std::vector<std::string> args = {executable, "--paper", o.paper_name, "--style", o.plot_style,
                                   "--center", o.center ? "1" : "0", "--fit", o.fit ? "1" : "0",
                                   "--lineweights", o.lineweights ? "1" : "0", "--monochrome", o.monochrome ? "1" : "0",
                                   "--orientation", orientation_argument(o.orientation),
                                   "--scale-mm", number_argument(o.scale_paper_mm),
                                   "--scale-units", number_argument(o.scale_drawing_units),
                                   "--area", area_argument(o.area),
                                   "--folder", o.drawing_folder};
  for (const auto& name : o.frame_blocks) {
    args.push_back("--frame-block");
    args.push_back(name);
  }
  for (const auto& name : o.frame_layers) {
    args.push_back("--frame-layer");
    args.push_back(name);
  }
  for (const auto& f : o.font_folders) {
    args.push_back("--fonts");
    args.push_back(f);
  }
  if (!temp.empty()) {
    args.push_back("--temp");
    args.push_back(temp);
  }
  if (o.confine) args.insert(args.end(), {"--confine", "1"});
  if (plan) args.insert(args.end(), {"--plan", "1"});
  args.insert(args.end(), {"--", source, target});
  return args;
}

bool parse_worker_arguments(int argc, const char* const* argv, std::string& source, std::string& target,
                            plot::PlotOptions& o, std::string* temp, bool* plan) {
  // Every flag takes exactly one value. A flag with no value or an unknown flag fails. --temp and
  // --plan count as unknown when their out-pointer is null.
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (a == "--paper") o.paper_name = value;
    else if (a == "--style") o.plot_style = value;
    else if (a == "--center") o.center = value == "1";
    else if (a == "--fit") o.fit = value == "1";
    else if (a == "--lineweights") o.lineweights = value == "1";
    else if (a == "--monochrome") o.monochrome = value == "1";
    else if (a == "--orientation") {
      const auto orientation = orientation_from_argument(value);
      if (!orientation) return false;
      o.orientation = *orientation;
    }
    else if (a == "--scale-mm") o.scale_paper_mm = std::strtod(value.c_str(), nullptr);
    else if (a == "--scale-units") o.scale_drawing_units = std::strtod(value.c_str(), nullptr);
    else if (a == "--folder") o.drawing_folder = value;
    else if (a == "--confine") o.confine = value == "1";
    else if (a == "--temp" && temp) *temp = value;
    else if (a == "--plan" && plan) *plan = value == "1";
    else if (a == "--fonts") o.font_folders.push_back(value);
    else if (a == "--frame-block") o.frame_blocks.push_back(value);
    else if (a == "--frame-layer") o.frame_layers.push_back(value);
    else if (a == "--area") {
      const auto area = area_from_argument(value);
      if (!area) return false;
      o.area = *area;
    }
    else return false;
  }
  // Exactly source and target must follow "--". If "--" never came, i equals argc and this fails.
  if (argc - i != 2) return false;
  source = argv[i];
  target = argv[i + 1];
  return true;
}

// Runs inside the worker. An empty drawing folder defaults to the source's folder, and the PDF
// title is the source's file name without extension. `found` gathers what both the reader and the
// writer left out, and it reaches `left_out` only when writing succeeds.
WorkerReport plot_dwg_in_process(const std::string& source, const std::string& target,
                                 const plot::PlotOptions& options, const std::string& temp, Report* left_out) {
  WorkerReport report;
  auto t = std::chrono::steady_clock::now();
  DwgReadResult read = read_dwg_file(source);
  report.read_ms = ms_since(t);
  Report found = std::move(read.report);
  plot::PlotOptions opts = options;
  if (opts.drawing_folder.empty()) {
    const auto parent = path_of(source).parent_path().u8string();
    opts.drawing_folder.assign(parent.begin(), parent.end());
  }
  PdfOutputOptions output;
  output.temp = temp;
  output.title = io::utf8_of(path_of(source).stem());
  try {
    const PdfOutputResult written = write_drawing_pdf(std::move(read.drawing), opts, output, target, &found);
    report.plot_ms = written.plot_ms;
    report.write_ms = written.write_ms;
    report.pages = written.pages.size();
  } catch (const ConversionError& e) {
    // Nothing to plot, but there were 3D solids: say why.
    if (read.solids_3d > 0 && e.code() == ErrorCode::nothing_to_convert) {
      throw ConversionError(ErrorCode::only_3d_solids, std::string(msg::DWG_ONLY_3D));
    }
    throw;
  }
  if (left_out) left_out->merge(found);
  return report;
}

namespace {

// Throws the worker's failure, through `fail` (which cleans up and returns
// the error to throw), when the child did not end well.
template <class Fail>
void check_worker_outcome(const ChildOutcome& child, const std::string& exe, const WorkerOptions& worker, Fail fail) {
  const std::string prefix(msg::DWG_READ_FAILED);
  // Checks run in order: start, time, signal, memory exit code, other exit code. A child that
  // never started wrote nothing, so these errors skip `fail`.
  if (!child.started) {
    if (child.start_not_found) {
      throw ConversionError(ErrorCode::worker, prefix + std::string(msg::DWG_WORKER_MISSING) + exe);
    }
    throw ConversionError(ErrorCode::worker, prefix + std::string(msg::DWG_WORKER_START_FAILED) + child.start_error);
  }
  if (child.timed_out || child.cpu_limit) {
    throw fail(ConversionError(ErrorCode::too_complex, time_budget_message(worker.time_limit)));
  }
  if (child.signal != 0) {
    throw fail(ConversionError(ErrorCode::worker, prefix + std::string(msg::DWG_WORKER_CRASHED),
                               msg::dwg_signal(child.signal)));
  }
  if (child.exit_code == kWorkerExitMemory) {
    throw fail(ConversionError(ErrorCode::too_complex, memory_budget_message(worker.memory_limit_bytes)));
  }
  if (child.exit_code != 0) {
    // A tagged error line carries the worker's own ConversionError. Without one, only the exit
    // code is reported.
    const std::string line = tagged_line(child.error_output, kWorkerErrorTag);
    if (!line.empty()) throw fail(parse_worker_error(line));
    throw fail(ConversionError(ErrorCode::worker, prefix + std::string(msg::DWG_WORKER_EXITED),
                               msg::dwg_exit_code(child.exit_code)));
  }
}

ChildLimits limits_of(const WorkerOptions& worker) {
  ChildLimits limits;
  limits.wall_time = worker.time_limit;
  // Whole seconds for the system's processor-time limit, never less than
  // the wall time (the wall-time kill comes first).
  limits.cpu_seconds = static_cast<int>((worker.time_limit.count() + 999) / 1000);
  // The address-space cap is the memory budget plus an allowance on top of it.
  limits.address_space_bytes = worker.memory_limit_bytes + worker.address_space_allowance;
  return limits;
}

}  // namespace

// Ten fields in a fixed order that parse_planned_page reads back by index.
std::string planned_page_line(const plot::PlannedPage& p) {
  return escape_field(p.layout) + "\t" + (p.window ? "1" : "0") + "\t" + number_argument(p.box.min_x) + "\t" +
         number_argument(p.box.min_y) + "\t" + number_argument(p.box.max_x) + "\t" + number_argument(p.box.max_y) +
         "\t" + (p.landscape ? "1" : "0") + "\t" + number_argument(p.units_per_mm) + "\t" + escape_field(p.title) +
         "\t" + escape_field(p.label);
}

std::optional<plot::PlannedPage> parse_planned_page(std::string_view line) {
  const std::vector<std::string> f = split_fields(line);
  // Any other field count makes the line unusable. plan_dwg_pages then skips it.
  if (f.size() != 10) return std::nullopt;
  plot::PlannedPage p;
  p.layout = f[0];
  p.window = f[1] == "1";
  // Unreadable numbers become 0 through strtod rather than failing the page.
  p.box.min_x = std::strtod(f[2].c_str(), nullptr);
  p.box.min_y = std::strtod(f[3].c_str(), nullptr);
  p.box.max_x = std::strtod(f[4].c_str(), nullptr);
  p.box.max_y = std::strtod(f[5].c_str(), nullptr);
  p.landscape = f[6] == "1";
  p.units_per_mm = std::strtod(f[7].c_str(), nullptr);
  p.title = f[8];
  p.label = f[9];
  return p;
}

// Same 3D-solid substitution as plot_dwg_in_process, for the planning run.
std::vector<plot::PlannedPage> plan_dwg_in_process(const std::string& source, const plot::PlotOptions& options) {
  DwgReadResult read = read_dwg_file(source);
  try {
    return plot::plan_pages(read.drawing, options);
  } catch (const ConversionError& e) {
    if (read.solids_3d > 0 && e.code() == ErrorCode::nothing_to_convert) {
      throw ConversionError(ErrorCode::only_3d_solids, std::string(msg::DWG_ONLY_3D));
    }
    throw;
  }
}

std::vector<plot::PlannedPage> plan_dwg_pages(const std::string& source, const plot::PlotOptions& options,
                                              const WorkerOptions& worker) {
  const std::string exe = worker.executable.empty() ? default_worker_executable() : worker.executable;
  // Planning asks for no PDF: the target is "-" and there is no temp name. The pages come back as
  // tagged lines in the error output.
  const ChildOutcome child = run_child(worker_arguments(exe, source, "-", options, {}, true), limits_of(worker));
  // Nothing was written, so there is nothing to clean up; the error passes through unchanged.
  check_worker_outcome(child, exe, worker, [](ConversionError error) { return error; });
  std::vector<plot::PlannedPage> pages;
  for (std::string_view line : tagged_lines(child.error_output, kWorkerPageTag)) {
    if (auto page = parse_planned_page(line)) pages.push_back(std::move(*page));
  }
  // A successful exit with no readable page lines still counts as a worker failure.
  if (pages.empty()) {
    throw ConversionError(ErrorCode::worker, std::string(msg::DWG_READ_FAILED) + std::string(msg::DWG_WORKER_NO_OUTPUT));
  }
  return pages;
}

WorkerReport convert_dwg_to_pdf(const std::string& source, const std::string& target,
                                const plot::PlotOptions& options, const WorkerOptions& worker, Report* left_out) {
  const std::string exe = worker.executable.empty() ? default_worker_executable() : worker.executable;
  const ChildLimits limits = limits_of(worker);
  // total_ms measures the whole child run, including starting it and waiting for it.
  const auto started = std::chrono::steady_clock::now();
  // The worker writes under this name first; when it fails half way, the
  // name is known here and the file removed.
  const std::string temp_name = io::temporary_name_for(target);
  const fs::path temp = path_of(temp_name);
  const ChildOutcome child = run_child(worker_arguments(exe, source, target, options, temp_name), limits);
  WorkerReport report;
  report.total_ms = ms_since(started);
  // Every failure after the child has run removes the temporary file before the error is thrown.
  auto fail = [&](ConversionError error) {
    remove_quietly(temp);
    return error;
  };
  check_worker_outcome(child, exe, worker, fail);
  const std::string prefix(msg::DWG_READ_FAILED);
  std::error_code ec;
  // Exit code 0 is not enough; the target must exist as a regular file.
  if (!fs::is_regular_file(path_of(target), ec)) {
    throw fail(ConversionError(ErrorCode::worker, prefix + std::string(msg::DWG_WORKER_NO_OUTPUT)));
  }
  if (left_out) left_out->merge(parse_worker_report(child.error_output));
  const std::string timing = tagged_line(child.error_output, kWorkerTimingTag);
  // Absent timing values stay at -1.
  report.read_ms = timing_value(timing, "read_ms");
  report.plot_ms = timing_value(timing, "plot_ms");
  report.write_ms = timing_value(timing, "write_ms");
  const double pages = timing_value(timing, "pages");
  // A page count that is absent, below 1 or unreasonably large is taken as 1.
  report.pages = pages >= 1 && pages < 1e9 ? static_cast<std::size_t>(pages) : 1;
  return report;
}

}  // namespace velloran::engine::dwg
