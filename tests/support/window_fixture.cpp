#include "support/window_fixture.h"

#include <chrono>
#include <filesystem>
#include <regex>

#include "app/constants.h"
#include "platform/fs.h"

namespace velloran::test {

void RecordingDialogs::warning(std::string_view title, std::string_view text) {
  calls.push_back({"warning", std::string(title), std::string(text)});
}
void RecordingDialogs::error(std::string_view title, std::string_view text) {
  calls.push_back({"error", std::string(title), std::string(text)});
}
void RecordingDialogs::info(std::string_view title, std::string_view text) {
  calls.push_back({"info", std::string(title), std::string(text)});
}
std::vector<std::string> RecordingDialogs::open_files(std::string_view title, const tk::FileTypes& types) {
  calls.push_back({"open_files", std::string(title), ""});
  last_filetypes = types;
  if (file_answers.empty()) return {};
  auto answer = file_answers.front();
  file_answers.pop_front();
  return answer;
}
std::string RecordingDialogs::choose_directory(std::string_view title) {
  calls.push_back({"choose_directory", std::string(title), ""});
  if (folder_answers.empty()) return {};
  auto answer = folder_answers.front();
  folder_answers.pop_front();
  return answer;
}

void RecordingShell::open_folder(const std::string& path) {
  if (!failure.empty()) throw platform::ShellError(failure);
  opened.push_back(path);
}

TestHost::TestHost(std::string exe_dir) : exe_path(std::move(exe_dir) + "/velloran") {}

std::optional<std::string> TestHost::getenv(const std::string& name) {
  const auto it = env.find(name);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

void WindowTest::SetUp() {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "window tests need an X display (scripts/test.sh starts Xvfb)";
  saved_cwd_ = platform::current_directory();
  // Settings probing falls back to the working folder; keep it in scratch.
  std::filesystem::current_path(platform::to_fs_path(scratch.make_dir("cwd")));
  host = std::make_unique<TestHost>(scratch.make_dir("bin"));
  interp_ = tk::Interp::create();
}

void WindowTest::TearDown() {
  app_.reset();
  interp_.reset();
  if (!saved_cwd_.empty()) std::filesystem::current_path(platform::to_fs_path(saved_cwd_));
}

VelloranApp& WindowTest::build(bool has_dnd) {
  if (has_dnd) has_dnd = probe_tkdnd(*interp_);
  app_ = std::make_unique<VelloranApp>(*interp_, AppEnvironment{*host, dialogs, has_dnd, engine_factory});
  pump();
  return *app_;
}

VelloranApp& WindowTest::build_with_empty_log(bool has_dnd) {
  build(has_dnd);
  interp_->call({app_->log_text, "delete", "1.0", "end"});
  return *app_;
}

void WindowTest::pump() {
  while (interp_->do_one_event(false)) {
  }
  interp_->update();
}

bool WindowTest::pump_until(const std::function<bool()>& pred, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!interp_->do_one_event(false)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::string WindowTest::log_text_raw() { return interp_->call({app_->log_text, "get", "1.0", "end-1c"}); }

std::vector<std::string> WindowTest::log_lines() {
  // Entries start with "[HH:MM:SS] "; continuation lines of a multi-line
  // entry are joined back to their entry with "\n".
  static const std::regex stamp(R"(^\[\d\d:\d\d:\d\d\] )");
  std::vector<std::string> entries;
  std::string text = log_text_raw();
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (std::regex_search(line, stamp)) {
      entries.push_back(line.substr(11));
    } else if (!entries.empty()) {
      entries.back() += "\n" + line;
    }
    start = end + 1;
  }
  // Every entry ends with a line break, which leaves one empty continuation.
  for (auto& e : entries) {
    if (e.size() >= 1 && e.back() == '\n') e.pop_back();
  }
  return entries;
}

std::string WindowTest::settings_path() const { return scratch.sub("bin/") + std::string(SETTINGS_FILE_NAME); }

}  // namespace velloran::test
