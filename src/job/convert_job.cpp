#include "job/convert_job.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "app/constants.h"
#include "app/messages.h"
#include "autocad/autocad_driver.h"
#include "engine/errors.h"
#include "files/paths.h"
#include "files/targets.h"
#include "job/autocad_pages.h"
#include "job/engine_converter.h"
#include "platform/fs.h"
#include "platform/stack_trace.h"

namespace velloran::job {

namespace {

struct Shared {
  bool hide_autocad;
  bool overwrite;
  std::string output_dir;
  std::string output_format;  // empty for the plot
};

Shared shared_fields(const JobOptions& options) {
  return std::visit(
      [](const auto& o) {
        Shared s{o.hide_autocad, o.overwrite, o.output_dir, {}};
        if constexpr (std::is_same_v<std::decay_t<decltype(o)>, PDFToCADOptions>) s.output_format = o.output_format;
        return s;
      },
      options);
}

std::string message_of(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// An engine failure's code, text and detail, kept apart for scripts.
void describe_failure(const std::exception_ptr& error, FileResult& r) {
  try {
    std::rethrow_exception(error);
  } catch (const engine::ConversionError& e) {
    r.error_code = engine::error_code_name(e.code());
    r.error_text = e.text();
    r.error_detail = e.detail();
  } catch (...) {
  }
}

std::string file_name_of(const std::string& path) {
  return files::final_name(path, files::native_path_style());
}

// AutoCAD behind the one-file seam: one document at a time, on the thread
// that connected.
class AutocadConverter final : public FileConverter {
 public:
  AutocadConverter(autocad::AutocadDriver& driver, autocad::AcadApplication& acad, const std::string& mode,
                   const JobOptions& options)
      : driver_(driver), acad_(acad), mode_(mode), options_(options) {}
  void convert(const std::string& source, const std::string& target) override {
    FileNotes ignored;
    convert(source, target, ignored);
  }
  void convert(const std::string& source, const std::string& target, FileNotes& notes) override {
    if (mode_ == MODE_CAD_TO_PDF) {
      const autocad::PlotOutcome outcome =
          driver_._plot_single_drawing(acad_, source, target, std::get<CADToPDFOptions>(options_));
      notes.pages = outcome.pages;
      for (const auto& note : outcome.notes) {
        notes.summary += (notes.summary.empty() ? "" : "\n") + note;
        notes.warnings.push_back(FileWarning{"page_setup.fallback", note, 1});
      }
    } else {
      driver_._import_single_pdf(acad_, source, target, std::get<PDFToCADOptions>(options_));
    }
  }
  std::size_t max_parallel() const override { return 1; }

 private:
  autocad::AutocadDriver& driver_;
  autocad::AcadApplication& acad_;
  const std::string& mode_;
  const JobOptions& options_;
};

// The file loop. Files are handed out in list order to up to
// converter.max_parallel() threads; the calling thread is one of them, so a
// converter of one works exactly where it was made. Every report is made
// under one lock, so a file's lines reach the observer together and the
// finished count only grows.
JobCounts convert_files(const JobRequest& request, const Shared& shared, const files::TargetPlan& plan,
                        FileConverter& converter, platform::Clock& clock, JobControl& control,
                        JobObserver& observer, std::vector<std::size_t>* pages = nullptr) {
  const std::size_t total = request.files.size();
  std::mutex lock;
  std::size_t next = 0;
  std::size_t finished = 0;
  JobCounts counts;

  const auto convert_one = [&](std::size_t i) {
    FileResult r;
    r.index = i + 1;
    r.total = total;
    r.source = request.files[i];
    const double started = clock.now();
    r.target = plan.targets[i];
    if (const auto first = plan.collides_with[i]) {
      // Explained in its message; nothing was attempted, so no trace.
      r.status = FileStatus::Failed;
      r.message = std::string(msg::COLLIDES_PREFIX) + request.files[*first] + std::string(msg::COLLIDES_SUFFIX);
      return r;
    }
    try {
      if (!request.mirror_root.empty()) {
        platform::create_directories(files::parent_path(r.target, files::native_path_style()));
      }
      if (platform::path_exists(r.target) && !shared.overwrite) {
        r.status = FileStatus::Skipped;
      } else {
        converter.convert(r.source, r.target, r.notes);
        r.status = FileStatus::Converted;
        if (!request.merge_target.empty() && request.mode == MODE_CAD_TO_PDF) {
          r.merged = true;
          r.target = request.merge_target;
        }
      }
    } catch (const platform::FileSystemError& e) {
      r.status = FileStatus::Failed;
      r.message = std::string(msg::CREATE_OUTPUT_FAILED) + e.what();
    } catch (const engine::ConversionError& e) {
      // The engine explains its refusals in the message: a trace would only
      // bury it. (AutoCAD's failures and faults of our own keep theirs.)
      r.status = FileStatus::Failed;
      r.message = e.what();
      describe_failure(std::current_exception(), r);
    } catch (...) {
      r.trace = platform::thrown_trace(std::current_exception());
      r.status = FileStatus::Failed;
      r.message = message_of(std::current_exception());
      describe_failure(std::current_exception(), r);
    }
    r.seconds = clock.now() - started;
    return r;
  };

  const auto work = [&] {
    for (;;) {
      std::size_t i = 0;
      {
        std::lock_guard guard(lock);
        if (next >= total || control.stop_requested()) return;
        i = next++;
        observer.file_started(i + 1, total, request.files[i]);
      }
      const FileResult r = convert_one(i);
      std::lock_guard guard(lock);
      if (pages && r.status == FileStatus::Converted) (*pages)[i] = std::max<std::size_t>(1, r.notes.pages);
      ++finished;
      if (r.status == FileStatus::Failed) {
        ++counts.failed;
      } else {
        ++counts.succeeded;
      }
      observer.file_finished(r, finished);
    }
  };

  const std::size_t threads = std::min(std::max<std::size_t>(1, converter.max_parallel()), total);
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer helpers; the files still all get done
    }
  }
  work();
  for (auto& t : pool) t.join();

  counts.unprocessed = total - finished;
  counts.stopped = counts.unprocessed > 0;
  return counts;
}

// The parts of a merged batch, removed when the job ends, however it ends.
struct PartFiles {
  std::vector<std::string> files;
  ~PartFiles() {
    for (const std::string& f : files) platform::remove_file(f);
  }
};

// The drawings that were converted, in list order, into the batch's one
// PDF, each under its file name. Failed drawings are left out (they are
// counted as failures already); when none was converted nothing is written.
void merge_parts(const JobRequest& request, const files::TargetPlan& plan, const std::vector<std::size_t>& pages,
                 JobObserver& observer) {
  std::vector<std::string> parts, titles;
  std::size_t total_pages = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (pages[i] == 0 || !platform::is_regular_file(plan.targets[i])) continue;
    parts.push_back(plan.targets[i]);
    titles.push_back(files::name_stem(files::final_name(request.files[i], files::native_path_style())));
    total_pages += pages[i];
  }
  if (parts.empty()) return;
  merge_pdf_files(parts, titles, request.merge_target);
  observer.merge_written(request.merge_target, total_pages);
}

void run_job_body(const JobRequest& request, const JobSeams& seams, JobControl& control, JobObserver& observer) {
  const Shared shared = shared_fields(request.options);
  autocad::AutocadDriver driver(seams.com, seams.registry, seams.clock);
  give_engine_pages(driver);
  std::shared_ptr<autocad::AcadApplication> acad;
  try {
    files::TargetPlan plan = files::plan_targets(request.mode, request.files, shared.output_format,
                                                       shared.output_dir, request.mirror_root,
                                                       files::native_path_style());
    const bool merging = !request.merge_target.empty() && request.mode == MODE_CAD_TO_PDF;
    if (merging) {
      if (platform::path_exists(request.merge_target) && !shared.overwrite) {
        observer.job_line(std::string(msg::SKIPPED_EXISTS) + request.merge_target);
        observer.job_finished(JobCounts{.succeeded = request.files.size()});
        observer.done();
        return;
      }
      platform::create_directories(files::parent_path(request.merge_target, files::native_path_style()));
      // Each drawing goes to a part beside the merged file; parts never
      // collide, and are removed however the job ends.
      for (std::size_t i = 0; i < plan.targets.size(); ++i) {
        plan.targets[i] = request.merge_target + "." + std::to_string(i + 1) + ".velloran-part";
        plan.collides_with[i].reset();
      }
      plan.collisions = 0;
    }
    const PartFiles parts{merging ? plan.targets : std::vector<std::string>{}};
    if (plan.collisions > 0) {
      observer.job_line(std::string(msg::COLLISIONS_PREFIX) + std::to_string(plan.collisions) +
                        std::string(msg::COLLISIONS_SUFFIX));
    }
    platform::create_directories(shared.output_dir);
    std::unique_ptr<FileConverter> converter;
    if (request.engine != EngineChoice::Builtin) {
      observer.job_line(msg::CONNECTING);
      try {
        acad = driver._get_autocad_app(!shared.hide_autocad);
      } catch (...) {
        if (request.engine == EngineChoice::AutoCAD) throw;
        if (!shared.output_format.empty() && shared.output_format != "DXF") {
          // Only AutoCAD writes DWG: every file would fail the same way.
          observer.dwg_needs_autocad();
          observer.done();
          return;
        }
        observer.job_line(msg::ENGINE_FALLBACK);
        bool full = request.fallback_report;
        if (full && request.fallback_report_shown) full = !request.fallback_report_shown->exchange(true);
        if (full) observer.job_line(message_of(std::current_exception()));
      }
    }
    if (acad) {
      observer.job_line(msg::CONNECTED);
      converter = std::make_unique<AutocadConverter>(driver, *acad, request.mode, request.options);
    } else {
      converter = seams.make_engine(request.mode, request.options, request.run);
      const std::size_t at_once = std::min(std::max<std::size_t>(1, converter->max_parallel()),
                                           std::max<std::size_t>(1, request.files.size()));
      observer.job_line(std::string(msg::USING_BUILTIN_ENGINE) + std::to_string(at_once) +
                        std::string(msg::FILES_AT_ONCE));
    }
    std::vector<std::size_t> pages(request.files.size(), 0);
    const JobCounts counts =
        convert_files(request, shared, plan, *converter, seams.clock, control, observer, merging ? &pages : nullptr);
    if (merging) merge_parts(request, plan, pages, observer);
    observer.job_finished(counts);
  } catch (const platform::FileSystemError& e) {
    // The output folder cannot be made: the path and the system's reason
    // say it all.
    observer.job_failed(std::string(msg::CREATE_OUTPUT_FAILED) + e.what(), "");
  } catch (...) {
    const std::string trace = platform::thrown_trace(std::current_exception());
    observer.job_failed(message_of(std::current_exception()), trace);
  }
  if (acad && shared.hide_autocad) {
    try {
      acad->put_Visible(false);
    } catch (...) {
      // Hiding is a courtesy; the job's result stands.
    }
  }
  observer.done();
}

std::string counts_text(const JobCounts& c) {
  return std::to_string(c.succeeded) + std::string(msg::FAILED_COUNT) + std::to_string(c.failed);
}

}  // namespace

EngineFactory default_engine_factory() { return &make_engine_converter; }

void JobControl::request_stop() {
  std::lock_guard guard(mutex_);
  stop_ = true;
}

bool JobControl::stop_requested() const {
  std::lock_guard guard(mutex_);
  return stop_;
}

void JobControl::mark_finished() {
  {
    std::lock_guard guard(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
}

bool JobControl::finished() const {
  std::lock_guard guard(mutex_);
  return finished_;
}

bool JobControl::wait_finished(std::chrono::milliseconds bound) const {
  std::unique_lock guard(mutex_);
  return changed_.wait_for(guard, bound, [this] { return finished_; });
}

void run_convert_job(const JobRequest& request, const JobSeams& seams, JobControl& control, JobObserver& observer) {
  // Everything the job made (the AutoCAD objects above all) is released
  // before the job counts as finished, so a program that waits for the end
  // may then tear down what those objects used.
  run_job_body(request, seams, control, observer);
  control.mark_finished();
}

std::string JobObserver::merged_text(const std::string& target, std::size_t pages) {
  std::string line = std::string(msg::WRITTEN) + target;
  if (pages > 1) line += std::string(msg::PAGES_PREFIX) + std::to_string(pages) + std::string(msg::PAGES_SUFFIX);
  return line;
}

std::string file_outcome_text(const FileResult& r) {
  switch (r.status) {
    case FileStatus::Converted: {
      if (r.merged) return std::string(msg::MERGED_PART) + r.target;
      std::string line = std::string(msg::WRITTEN) + r.target;
      if (r.notes.pages > 1) {
        line += std::string(msg::PAGES_PREFIX) + std::to_string(r.notes.pages) + std::string(msg::PAGES_SUFFIX);
      }
      return line;
    }
    case FileStatus::Skipped:
      return std::string(msg::SKIPPED_EXISTS) + r.target;
    case FileStatus::Failed:
      break;
  }
  return std::string(msg::FILE_FAILED) + r.source + "\n" + std::string(msg::FAILURE_REASON) + r.message;
}

std::vector<std::string> file_log_entries(const FileResult& r) {
  std::vector<std::string> entries;
  entries.push_back("[" + std::to_string(r.index) + "/" + std::to_string(r.total) + "] " + r.source);
  entries.push_back(file_outcome_text(r));
  if (r.status == FileStatus::Converted && !r.notes.summary.empty()) entries.push_back(r.notes.summary);
  if (r.status == FileStatus::Failed && !r.trace.empty()) entries.push_back(r.trace);
  return entries;
}

std::string file_status_text(std::size_t index, std::size_t total, const std::string& source) {
  return std::string(msg::STATUS_PROCESSING) + file_name_of(source) + " (" + std::to_string(index) + "/" +
         std::to_string(total) + ")";
}

std::string summary_text(const JobCounts& c) {
  if (c.stopped) return std::string(msg::STOPPED) + counts_text(c) + std::string(msg::UNPROCESSED_COUNT) +
                        std::to_string(c.unprocessed);
  return std::string(msg::ALL_FINISHED) + counts_text(c);
}

std::string summary_status_text(const JobCounts& c) {
  if (c.stopped) return summary_text(c);
  return std::string(msg::STATUS_FINISHED) + counts_text(c);
}

void PostingObserver::job_line(std::string_view text) { post_(MSG_LOG, text); }

void PostingObserver::file_started(std::size_t index, std::size_t total, const std::string& source) {
  post_(MSG_STATUS, file_status_text(index, total, source));
}

void PostingObserver::file_finished(const FileResult& result, std::size_t finished) {
  for (const auto& entry : file_log_entries(result)) post_(MSG_LOG, entry);
  post_(MSG_PROGRESS, std::to_string(finished));
}

void PostingObserver::job_finished(const JobCounts& counts) {
  post_(MSG_STATUS, summary_status_text(counts));
  post_(MSG_LOG, summary_text(counts));
}

void PostingObserver::job_failed(std::string_view message, std::string_view trace) {
  post_(MSG_STATUS, msg::STATUS_JOB_FAILED);
  post_(MSG_LOG, std::string(msg::JOB_INTERRUPTED) + std::string(message));
  if (!trace.empty()) post_(MSG_LOG, trace);
}

void PostingObserver::dwg_needs_autocad() {
  const std::string text = std::string(msg::DWG_NEEDS_AUTOCAD) + std::string(msg::DWG_NEEDS_AUTOCAD_WINDOW);
  post_(MSG_STATUS, msg::STATUS_NOT_STARTED);
  post_(MSG_LOG, text);
  post_(MSG_WARNING, text);
}

std::string JobObserver::dwg_needs_autocad_text() { return std::string(msg::DWG_NEEDS_AUTOCAD); }

void PostingObserver::done() { post_(MSG_DONE, ""); }

}  // namespace velloran::job
