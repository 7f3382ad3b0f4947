// A real main window under Xvfb, built on a test host: answered dialogs, a
// recording shell, the stand-in COM client and registry, a virtual clock for
// the worker, and a scratch folder for the settings file.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/velloran_app.h"
#include "platform/in_memory_registry.h"
#include "platform/table_com_client.h"
#include "support/temp_dir.h"

namespace velloran::test {

struct DialogCall {
  std::string kind;  // "warning", "error", "info", "open_files", "choose_directory"
  std::string title;
  std::string text;
  bool operator==(const DialogCall&) const = default;
};

// Dialogs answered from a script; every call is recorded.
class RecordingDialogs final : public tk::Dialogs {
 public:
  std::vector<DialogCall> calls;
  std::deque<std::vector<std::string>> file_answers;  // for open_files
  std::deque<std::string> folder_answers;             // for choose_directory
  tk::FileTypes last_filetypes;

  void warning(std::string_view title, std::string_view text) override;
  void error(std::string_view title, std::string_view text) override;
  void info(std::string_view title, std::string_view text) override;
  std::vector<std::string> open_files(std::string_view title, const tk::FileTypes& types) override;
  std::string choose_directory(std::string_view title) override;
};

class RecordingShell final : public platform::Shell {
 public:
  std::vector<std::string> opened;
  std::string failure;  // when set, open_folder fails with this text
  void open_folder(const std::string& path) override;
};

class TestHost final : public platform::Host {
 public:
  explicit TestHost(std::string exe_dir);
  bool windows = true;
  std::string exe_path;
  std::map<std::string, std::string> env;
  platform::VirtualClock virtual_clock;
  platform::TableComClient com_client;
  platform::InMemoryRegistry registry_;
  RecordingShell shell_;
  platform::Shell* shell_override = nullptr;  // when set, used instead of shell_

  bool is_windows() override { return windows; }
  std::string executable_path() override { return exe_path; }
  std::optional<std::string> getenv(const std::string& name) override;
  platform::Clock& clock() override { return virtual_clock; }
  platform::ComClient& com() override { return com_client; }
  platform::Registry& registry() override { return registry_; }
  platform::Shell& shell() override { return shell_override ? *shell_override : shell_; }
};

// A window test: fresh interpreter, host and application per test.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds the application object (after a test has prepared the host or
  // the settings file).
  VelloranApp& build(bool has_dnd = true);
  // build, then an empty log, for tests that read only their own lines.
  VelloranApp& build_with_empty_log(bool has_dnd);
  VelloranApp& app() { return *app_; }
  tk::Interp& tk() { return *interp_; }

  // Processes pending events and idle callbacks.
  void pump();
  // Runs the event loop until pred holds or `seconds` of real time pass.
  bool pump_until(const std::function<bool()>& pred, double seconds = 20.0);
  std::vector<std::string> log_lines();
  // The log text without time stamps, one entry per element.
  std::string log_text_raw();
  std::string settings_path() const;

  TempDir scratch;
  std::unique_ptr<TestHost> host;
  RecordingDialogs dialogs;
  std::unique_ptr<tk::Interp> interp_;
  std::unique_ptr<VelloranApp> app_;

 protected:
  // The built-in engine the window's jobs use; a test may replace it before
  // build().
  job::EngineFactory engine_factory = job::default_engine_factory();
  std::string saved_cwd_;
};

}  // namespace velloran::test
