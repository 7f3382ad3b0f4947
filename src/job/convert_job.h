// The batch job: every listed file through one converter (AutoCAD or the
// built-in engine), reported to an observer. The window turns the reports
// into its queued messages; the command line into its output lines. The job
// reads only its arguments; it touches no window state.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "job/engine_choice.h"
#include "job/file_converter.h"
#include "job/options.h"
#include "platform/clock.h"
#include "platform/com.h"
#include "platform/registry.h"

namespace velloran::job {

// How the built-in engine runs the files of a batch.
struct EngineRun {
  std::size_t jobs = 1;  // files converted at once
  // Each file's budget: wall-clock seconds and memory in bytes; 0 takes the
  // engine's defaults (engine/budget.h).
  std::uint64_t max_seconds = 0;
  std::uint64_t max_memory = 0;
  // Every file that a conversion reads lies in the drawing's folder, its
  // subfolders or the font folders: for services that convert files they
  // do not trust.
  bool confine = false;
};

using EngineFactory =
    std::function<std::unique_ptr<FileConverter>(std::string_view mode, const JobOptions& options, const EngineRun& run)>;

// The real engine, or whatever a test puts in its place.
EngineFactory default_engine_factory();

// What the job reaches the outside world through.
struct JobSeams {
  platform::ComClient& com;
  platform::Registry& registry;
  platform::Clock& clock;
  EngineFactory make_engine = default_engine_factory();
};

struct JobRequest {
  std::string mode;
  std::vector<std::string> files;
  JobOptions options;
  EngineChoice engine = EngineChoice::Auto;
  EngineRun run;  // how the built-in engine converts the files
  // Empty: every target directly in the output folder. Otherwise sources
  // below this folder keep their subfolders under the output folder.
  std::string mirror_root;
  // The diagnostic report after a failed connection in "自动" mode: logged
  // when `fallback_report` is true and, with `fallback_report_shown` given,
  // only while that flag is false (it is set when the report is logged):
  // one program run shows the report once. The fallback line is always
  // logged.
  bool fallback_report = true;
  std::shared_ptr<std::atomic<bool>> fallback_report_shown;
  // CAD to PDF only: the one PDF that the whole batch is written into, each
  // drawing under its bookmark. Empty: a PDF per drawing.
  std::string merge_target;
};

enum class FileStatus { Converted, Skipped, Failed };

struct FileResult {
  std::size_t index = 0;  // from 1, in list order
  std::size_t total = 0;
  std::string source;
  std::string target;
  FileStatus status = FileStatus::Converted;
  std::string message;  // the failure's message
  std::string trace;    // the failure's stack trace
  // The engine's failures apart: a code for scripts ("damaged",
  // "write_failed", ...), the user's text and the technical detail. Empty
  // for other failures.
  std::string error_code, error_text, error_detail;
  // What a converted file left out, and the line the log shows for it.
  FileNotes notes;
  // Converted into the batch's one PDF (`target`), which is written when
  // the batch ends.
  bool merged = false;
  double seconds = 0;
};

struct JobCounts {
  std::size_t succeeded = 0;  // converted or skipped
  std::size_t failed = 0;
  std::size_t unprocessed = 0;  // not started because the job was stopped
  bool stopped = false;
};

// Shared by whoever starts a job and the job itself: a stop request, taken
// before each file, and the job's end, which a closing program waits for.
class JobControl {
 public:
  void request_stop();
  bool stop_requested() const;
  // Called by the job as its very last step, after every object it used is
  // released.
  void mark_finished();
  bool finished() const;
  // True when the job has finished within `bound`.
  bool wait_finished(std::chrono::milliseconds bound) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stop_ = false;
  bool finished_ = false;
};

// The job's reports. Calls never overlap, but may come from different
// threads when the engine converts several files at once.
class JobObserver {
 public:
  virtual ~JobObserver() = default;
  virtual void job_line(std::string_view text) = 0;  // connecting, fallback, report
  virtual void file_started(std::size_t index, std::size_t total, const std::string& source) = 0;
  // `finished`: how many files have finished, this one included.
  virtual void file_finished(const FileResult& result, std::size_t finished) = 0;
  // The batch's one PDF is written ("成功输出：" + target, with its pages).
  // The default reports it as a job line.
  virtual void merge_written(const std::string& target, std::size_t pages) { job_line(merged_text(target, pages)); }
  virtual void job_finished(const JobCounts& counts) = 0;
  virtual void job_failed(std::string_view message, std::string_view trace) = 0;
  // "自动" with DWG output and AutoCAD out of reach: no file is started.
  // The default reports it as a failed job.
  virtual void dwg_needs_autocad() { job_failed(dwg_needs_autocad_text(), ""); }
  virtual void done() = 0;  // always last

 protected:
  static std::string dwg_needs_autocad_text();
  static std::string merged_text(const std::string& target, std::size_t pages);
};

// Runs the job to its end (or its stop) on the calling thread, with a pool
// of threads for the built-in engine. AutoCAD is connected and driven on the
// calling thread only. Marks `control` finished last.
void run_convert_job(const JobRequest& request, const JobSeams& seams, JobControl& control, JobObserver& observer);

// ---- The texts of the reports, shared by the window and the command line ----

// "[i/n] source", the outcome line, then what a converted file left out or,
// for a failure, the stack trace: the log entries of one file, in order.
std::vector<std::string> file_log_entries(const FileResult& result);
// The outcome line alone ("成功输出：...", "跳过（已存在）：...", "失败：...").
std::string file_outcome_text(const FileResult& result);
std::string file_status_text(std::size_t index, std::size_t total, const std::string& source);
// "全部完成：成功 a，失败 b", or "已停止：成功 a，失败 b，未处理 c".
std::string summary_text(const JobCounts& counts);
std::string summary_status_text(const JobCounts& counts);

using PostFn = std::function<void(std::string_view kind, std::string_view payload)>;

// The window's messages: "log", "status", "progress" and "done".
class PostingObserver final : public JobObserver {
 public:
  explicit PostingObserver(PostFn post) : post_(std::move(post)) {}
  void job_line(std::string_view text) override;
  void file_started(std::size_t index, std::size_t total, const std::string& source) override;
  void file_finished(const FileResult& result, std::size_t finished) override;
  void job_finished(const JobCounts& counts) override;
  void job_failed(std::string_view message, std::string_view trace) override;
  // A warning box with the way to DXF in the window, and the same in the log.
  void dwg_needs_autocad() override;
  void done() override;

 private:
  PostFn post_;
};

}  // namespace velloran::job
