#include "autocad/autocad_driver.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "app/constants.h"
#include "app/messages.h"
#include "autocad/command_text.h"
#include "files/paths.h"
#include "platform/fs.h"

namespace velloran::autocad {

namespace fs = std::filesystem;
using platform::Hive;

namespace {

// Where the class registrations live: the merged view, then the machine's
// 64-bit and 32-bit class keys.
struct RegistryRoot {
  Hive hive;
  std::string_view subkey;
};
constexpr RegistryRoot kScanRoots[] = {
    {Hive::ClassesRoot, ""},
    {Hive::LocalMachine, "SOFTWARE\\Classes"},
    {Hive::LocalMachine, "SOFTWARE\\WOW6432Node\\Classes"},
};
constexpr std::string_view kProgIdPrefix = "autocad.application";

// The waits' fixed pauses (seconds).
constexpr double kFirstSleepFloor = 0.2;
constexpr double kPollInterval = 0.25;
constexpr double kSettleAfterIdle = 0.3;
constexpr double kPauseAfterFailedPlot = 1.0;
constexpr double kOutputCheckInterval = 0.25;
constexpr int kPlotAttempts = 3;
constexpr int kPlotOutputChecks = 80;
constexpr int kImportOutputChecks = 60;

constexpr const char* kPlotVariables[] = {"BACKGROUNDPLOT", "FILEDIA", "CMDECHO"};

// The value each changed system variable had before, in the order changed;
// nullopt when it could not be read, so it is left as set.
using SavedVariables = std::vector<std::pair<std::string, std::optional<SysVarValue>>>;

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// AutoCAD may refuse any single setting of a drawing; a refusal must not stop
// the conversion, so each such call gets a guard of its own.
template <typename F>
void ignoring_refusal(F&& call) {
  try {
    call();
  } catch (const std::exception&) {
  }
}

void save_and_set(AcadDocument& doc, const std::string& name, std::int16_t value,
                  SavedVariables& saved) {
  std::optional<SysVarValue> before;
  try {
    before = doc.GetVariable(name);
  } catch (const std::exception&) {
  }
  saved.emplace_back(name, std::move(before));
  ignoring_refusal([&] { doc.SetVariable(name, value); });
}

// Runs on success and failure alike; never throws, so the sequence's own
// result or failure stands.
void restore_and_close(AcadDocument& doc, const SavedVariables& saved, bool close) noexcept {
  for (const auto& [name, value] : saved) {
    if (value) ignoring_refusal([&] { doc.SetVariable(name, *value); });
  }
  if (close) ignoring_refusal([&] { doc.Close(false); });
}

void write_plot_settings(AcadLayout& layout, const job::CADToPDFOptions& options) {
  ignoring_refusal([&] { layout.put_ConfigName(options.plotter); });
  ignoring_refusal([&] { layout.put_CanonicalMediaName(options.paper_name); });
  ignoring_refusal([&] { layout.put_CenterPlot(options.center_plot ? AC_PLOT_CENTERED : false); });
  ignoring_refusal([&] { layout.put_PlotRotation(AC_0_DEGREES); });
  try {
    layout.put_PlotType(AC_EXTENTS);
  } catch (const std::exception&) {
    ignoring_refusal([&] { layout.put_PlotType(AC_LAYOUT); });
  }
  // A scale to fit only means something once the layout uses a standard
  // scale, so the second write depends on the first.
  ignoring_refusal([&] {
    layout.put_UseStandardScale(true);
    if (options.scale_to_fit) layout.put_StandardScale(AC_SCALE_TO_FIT);
  });
  ignoring_refusal([&] { layout.put_StyleSheet(options.plot_style); });
  ignoring_refusal([&] { layout.put_PlotWithLineweights(options.lineweight); });
  ignoring_refusal([&] { layout.put_PlotWithPlotStyles(true); });
}

std::optional<AutocadDriver::FileStamp> stamp_of(const std::string& path) {
  std::error_code ec;
  const fs::path p = platform::to_fs_path(path);
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  const auto size = fs::file_size(p, ec);
  if (ec) return std::nullopt;
  const auto time = fs::last_write_time(p, ec);
  if (ec) return std::nullopt;
  return AutocadDriver::FileStamp{size, static_cast<std::int64_t>(time.time_since_epoch().count())};
}

std::string parent_folder(const std::string& absolute_path) {
  return files::parent_path(absolute_path, files::native_path_style());
}

}  // namespace

std::string make_absolute(const std::string& path) {
  // Our own path rules rather than std::filesystem's: the Windows runtime's
  // library does not see the root of a network path (\\server\share).
  return files::native_absolute_path(path);
}

AutocadDriver::AutocadDriver(platform::ComClient& com, platform::Registry& registry,
                             platform::Clock& clock)
    : com_(com), registry_(registry), clock_(clock), remove_file_(platform::remove_file) {}

void AutocadDriver::set_file_remover(std::function<bool(const std::string&)> remover) {
  remove_file_ = std::move(remover);
}

// ---- Connection and diagnostics --------------------------------------------

namespace {

// Repeats `call` while it is rejected as busy, until COM_BUSY_RETRY_LIMIT s
// after the first try.
template <typename Call>
std::shared_ptr<AcadApplication> retrying_busy(platform::Clock& clock, Call&& call) {
  const double start = clock.now();
  for (;;) {
    try {
      return call();
    } catch (const AutomationBusy&) {
      if (clock.now() - start >= platform::COM_BUSY_RETRY_LIMIT) throw;
      clock.sleep(platform::COM_BUSY_RETRY_INTERVAL);
    }
  }
}

}  // namespace

CandidateConnection connect_to_candidates(platform::ComClient& com, platform::Clock& clock,
                                          const std::vector<std::string>& candidates) {
  CandidateConnection result;
  auto log = [&](const std::string& prog_id, const std::string& outcome) {
    result.attempt_logs.push_back(prog_id + std::string(msg::ATTEMPT_ARROW) + outcome);
  };
  for (const auto& prog_id : candidates) {
    try {
      result.app = retrying_busy(clock, [&] { return com.get_active(prog_id); });
    } catch (const AutomationBusy& e) {
      result.last_error = failure_reason(e);
      log(prog_id, result.last_error);
      return result;
    } catch (const std::exception&) {
      // Not even a class under this name: the second pass says so.
    }
    if (result.app) {
      result.attempt_logs.push_back(prog_id + std::string(msg::ATTEMPT_SUCCESS));
      return result;
    }
  }
  for (const auto& prog_id : candidates) {
    try {
      result.app = retrying_busy(clock, [&] { return com.create(prog_id); });
      result.attempt_logs.push_back(prog_id + std::string(msg::ATTEMPT_SUCCESS));
      return result;
    } catch (const AutomationBusy& e) {
      result.last_error = failure_reason(e);
      log(prog_id, result.last_error);
      return result;
    } catch (const std::exception& e) {
      result.last_error = failure_reason(e);
      log(prog_id, result.last_error);
    }
  }
  return result;
}

std::shared_ptr<AcadApplication> AutocadDriver::_get_autocad_app(bool visible) {
  try {
    com_.initialize_thread();
  } catch (const std::exception&) {
  }
  if (!com_.available()) throw AutocadError(std::string(msg::COM_CLIENT_MISSING));

  const std::vector<std::string> candidates(msg::PROGID_CANDIDATES.begin(),
                                            msg::PROGID_CANDIDATES.end());
  CandidateConnection connection = connect_to_candidates(com_, clock_, candidates);
  if (!connection.app) {
    throw AutocadError(
        _build_autocad_connect_diagnostics(candidates, connection.attempt_logs, connection.last_error),
        connection.last_error);
  }
  const std::shared_ptr<AcadApplication> app = std::move(connection.app);
  ignoring_refusal([&] { app->put_Visible(visible); });
  return app;
}

std::vector<std::string> AutocadDriver::_scan_registered_autocad_progids() {
  std::set<std::string> names;  // std::string orders by unsigned byte = code point
  for (const auto& root : kScanRoots) {
    try {
      const auto key = registry_.open(root.hive, std::string(root.subkey));
      const std::uint32_t count = key->subkey_count();
      for (std::uint32_t i = 0; i < count; ++i) {
        try {
          std::string name = key->subkey_name(i);
          // ASCII folding is enough: no other character lower-cases into
          // this prefix's letters.
          if (ascii_lower(name).starts_with(kProgIdPrefix)) names.insert(std::move(name));
        } catch (const std::exception&) {
        }
      }
    } catch (const std::exception&) {
    }
  }
  return {names.begin(), names.end()};
}

std::string AutocadDriver::_query_com_registration(const std::string& prog_id) {
  struct Check {
    Hive hive;
    std::string subkey;
    std::string_view label;
  };
  const Check checks[] = {
      {Hive::ClassesRoot, prog_id, "HKCR"},
      {Hive::ClassesRoot, prog_id + "\\CLSID", "HKCR"},
      {Hive::LocalMachine, "SOFTWARE\\Classes\\" + prog_id, "HKLM"},
      {Hive::LocalMachine, "SOFTWARE\\Classes\\" + prog_id + "\\CLSID", "HKLM"},
      {Hive::LocalMachine, "SOFTWARE\\WOW6432Node\\Classes\\" + prog_id, "HKLM"},
      {Hive::LocalMachine, "SOFTWARE\\WOW6432Node\\Classes\\" + prog_id + "\\CLSID", "HKLM"},
  };
  std::vector<std::string> found;
  for (const auto& check : checks) {
    try {
      registry_.open(check.hive, check.subkey);  // closed again at once
      found.push_back(std::string(check.label) + "\\" + check.subkey);
    } catch (const std::exception&) {
    }
  }
  if (found.empty()) return std::string(msg::REG_NOT_FOUND);
  std::string text(msg::REG_REGISTERED_OPEN);
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (i > 0) text += msg::REG_REGISTERED_SEP;
    text += found[i];
  }
  text += msg::REG_REGISTERED_CLOSE;
  return text;
}

std::string AutocadDriver::_build_autocad_connect_diagnostics(
    const std::vector<std::string>& candidates, const std::vector<std::string>& attempt_logs,
    const std::string& last_error_text) {
  const std::vector<std::string> registered = _scan_registered_autocad_progids();

  std::vector<std::string> lines;
  lines.emplace_back(msg::DIAG_LINE1);
  lines.emplace_back(msg::DIAG_LINE2);
  lines.emplace_back();
  lines.emplace_back(msg::DIAG_TRIED);
  for (const auto& entry : attempt_logs) lines.push_back(std::string(msg::LIST_ITEM) + entry);
  lines.emplace_back();
  lines.emplace_back(msg::DIAG_REGISTRY);
  if (!registered.empty()) {
    lines.emplace_back(msg::DIAG_FOUND);
    for (const auto& name : registered) lines.push_back(std::string(msg::BULLET) + name);
  } else {
    lines.emplace_back(msg::DIAG_NONE_FOUND);
  }
  lines.emplace_back(msg::DIAG_CANDIDATES);
  std::vector<std::string> seen;
  for (const auto& prog_id : candidates) {
    if (std::find(seen.begin(), seen.end(), prog_id) != seen.end()) continue;
    seen.push_back(prog_id);
    lines.push_back(std::string(msg::BULLET) + prog_id + std::string(msg::ATTEMPT_ARROW) +
                    _query_com_registration(prog_id));
  }
  lines.emplace_back();
  lines.push_back(std::string(msg::DIAG_LAST_ERROR) + last_error_text);
  lines.emplace_back();
  lines.emplace_back(msg::DIAG_SUGGEST);
  lines.emplace_back(msg::DIAG_SUGGEST1);
  lines.emplace_back(msg::DIAG_SUGGEST2);
  lines.emplace_back(msg::DIAG_SUGGEST3);
  lines.emplace_back(msg::DIAG_SUGGEST4);

  std::string report;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) report += '\n';
    report += lines[i];
  }
  return report;
}

// ---- Waiting and command texts ------------------------------------------------

void AutocadDriver::_wait_doc_ready(AcadApplication& acad, double minimum, double timeout) {
  const double start = clock_.now();
  clock_.sleep(std::max(kFirstSleepFloor, minimum));
  while (clock_.now() - start < timeout) {
    bool idle = false;
    try {
      const auto state = acad.GetAcadState();
      idle = state && state->IsQuiescent();
    } catch (const std::exception&) {
      // A busy AutoCAD may reject the query itself; that is "not idle".
    }
    if (idle) {
      clock_.sleep(kSettleAfterIdle);
      return;
    }
    clock_.sleep(kPollInterval);
  }
}

std::string AutocadDriver::_acad_quote(const std::string& path_text) {
  return acad_quote(path_text);
}

// ---- Output files --------------------------------------------------------------

std::optional<AutocadDriver::FileStamp> AutocadDriver::remove_old_target(const std::string& path) {
  if (!platform::is_regular_file(path)) return std::nullopt;
  remove_file_(path);
  // A target that cannot be deleted (a PDF open in a viewer) must not pass
  // the output check unchanged as if AutoCAD had just written it.
  return stamp_of(path);
}

bool AutocadDriver::wait_for_output(const std::string& path,
                                    const std::optional<FileStamp>& leftover, int checks) {
  for (int i = 0; i < checks; ++i) {
    if (platform::is_nonempty_file(path) && (!leftover || stamp_of(path) != leftover)) return true;
    clock_.sleep(kOutputCheckInterval);
  }
  return false;
}

// ---- Plot ------------------------------------------------------------------------

void AutocadDriver::_plot_single_drawing(AcadApplication& acad, const std::string& src,
                                         const std::string& target_path,
                                         const job::CADToPDFOptions& options) {
  const std::string source = make_absolute(src);
  const std::string target = make_absolute(target_path);
  platform::create_directories(parent_folder(target));

  const std::shared_ptr<AcadDocument> doc = acad.Documents()->Open(source);
  SavedVariables saved;
  try {
    _wait_doc_ready(acad, 1.2);
    const auto layout = doc->ActiveLayout();
    const auto plot = doc->Plot();
    for (const char* name : kPlotVariables) save_and_set(*doc, name, 0, saved);
    write_plot_settings(*layout, options);
    ignoring_refusal([&] { doc->Regen(1); });
    _wait_doc_ready(acad, 0.8);

    const auto leftover = remove_old_target(target);
    // AutoCAD rejects a plot call now and then while it is still settling;
    // a pause and a fresh wait usually let the next call through.
    std::string last_error;
    bool plotted = false;
    for (int attempt = 0; attempt < kPlotAttempts && !plotted; ++attempt) {
      try {
        plot->PlotToFile(target, options.plotter);
        plotted = true;
      } catch (const std::exception& e) {
        last_error = failure_reason(e);
        clock_.sleep(kPauseAfterFailedPlot);
        _wait_doc_ready(acad, 0.6);
      }
    }
    if (!plotted) {
      throw AutocadError(std::string(msg::PLOT_TO_FILE_FAILED) + last_error, last_error);
    }
    if (!wait_for_output(target, leftover, kPlotOutputChecks)) {
      throw AutocadError(std::string(msg::PDF_NOT_PRODUCED), target);
    }
  } catch (...) {
    restore_and_close(*doc, saved, options.close_each_drawing);
    throw;
  }
  restore_and_close(*doc, saved, options.close_each_drawing);
}

// ---- PDF import ---------------------------------------------------------------

void AutocadDriver::_import_single_pdf(AcadApplication& acad, const std::string& src,
                                       const std::string& target_path,
                                       const job::PDFToCADOptions& options) {
  try {
    com_.initialize_thread();
  } catch (const std::exception&) {
  }
  const std::string source = make_absolute(src);
  const std::string target = make_absolute(target_path);
  platform::create_directories(parent_folder(target));

  const auto documents = acad.Documents();
  const std::shared_ptr<AcadDocument> doc = documents->Add();
  SavedVariables saved;
  try {
    _wait_doc_ready(acad, 1.0);
    save_and_set(*doc, "FILEDIA", 0, saved);
    save_and_set(*doc, "CMDECHO", 0, saved);
    save_and_set(*doc, "BACKGROUNDPLOT", 0, saved);
    save_and_set(*doc, "PDFIMPORTLAYERS", pdf_import_layers_value(options.layer_mode), saved);

    doc->SendCommand(build_pdf_import_command(source, options.page_number, options.insertion_point,
                                              options.scale_factor, options.rotation_deg));
    _wait_doc_ready(acad, 2.5);
    ignoring_refusal([&] { doc->Regen(1); });
    _wait_doc_ready(acad, 0.8);

    std::optional<FileStamp> leftover;
    if (options.output_format == "DWG") {
      save_as_dwg(*doc, target, leftover);
    } else {
      save_as_dxf(*doc, target, leftover);
    }
    if (!wait_for_output(target, leftover, kImportOutputChecks)) {
      throw AutocadError(std::string(msg::CAD_NOT_PRODUCED), target);
    }
  } catch (...) {
    restore_and_close(*doc, saved, options.close_each_drawing);
    throw;
  }
  restore_and_close(*doc, saved, options.close_each_drawing);
}

void AutocadDriver::_save_as_dwg(AcadDocument& doc, const std::string& target_path) {
  std::optional<FileStamp> leftover;
  save_as_dwg(doc, target_path, leftover);
}

void AutocadDriver::_save_as_dxf(AcadDocument& doc, const std::string& target_path) {
  std::optional<FileStamp> leftover;
  save_as_dxf(doc, target_path, leftover);
}

void AutocadDriver::save_as_dwg(AcadDocument& doc, const std::string& target_path,
                                std::optional<FileStamp>& leftover) {
  leftover = remove_old_target(target_path);
  try {
    doc.SaveAs(target_path);
  } catch (const std::exception& e) {
    throw AutocadError(std::string(msg::SAVE_DWG_FAILED) + failure_reason(e), e.what());
  }
}

void AutocadDriver::save_as_dxf(AcadDocument& doc, const std::string& target_path,
                                std::optional<FileStamp>& leftover) {
  leftover = remove_old_target(target_path);
  try {
    doc.SaveAs(target_path);
    return;
  } catch (const std::exception&) {
    // Some AutoCAD editions refuse SaveAs to a .dxf name; the command line
    // still knows the way.
  }
  try {
    doc.SendCommand(build_dxf_saveas_command(target_path));
    const auto app = doc.Application();
    _wait_doc_ready(*app, 2.0);
  } catch (const std::exception& e) {
    std::throw_with_nested(AutocadError(std::string(msg::DXF_EXPORT_FAILED), e.what()));
  }
}

}  // namespace velloran::autocad
