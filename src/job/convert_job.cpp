#include "job/convert_job.h"

#include <exception>
#include <memory>

#include "app/constants.h"
#include "app/messages.h"
#include "autocad/autocad_driver.h"
#include "files/paths.h"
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

// The message of an exception, with nested causes the user should see.
std::string message_of(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

std::string file_name_of(const std::string& path) {
  return files::final_name(path, files::native_path_style());
}

}  // namespace

void run_convert_worker(const std::string& mode, const std::vector<std::string>& files,
                        const JobOptions& options, const JobSeams& seams, const PostFn& post) {
  const Shared shared = shared_fields(options);
  autocad::AutocadDriver driver(seams.com, seams.registry, seams.clock);
  std::shared_ptr<autocad::AcadApplication> acad;
  try {
    platform::create_directories(shared.output_dir);
    post(MSG_LOG, msg::CONNECTING);
    acad = driver._get_autocad_app(!shared.hide_autocad);
    post(MSG_LOG, msg::CONNECTED);

    const std::size_t total = files.size();
    std::size_t succeeded = 0;
    std::size_t failed = 0;
    const std::string total_text = std::to_string(total);
    for (std::size_t i = 0; i < total; ++i) {
      const std::string& src = files[i];
      const std::string index = std::to_string(i + 1);
      post(MSG_STATUS, std::string(msg::STATUS_PROCESSING) + file_name_of(src) + " (" + index + "/" + total_text + ")");
      post(MSG_LOG, "[" + index + "/" + total_text + "] " + src);
      try {
        const std::string target =
            files::target_path_for(mode, src, shared.output_format, shared.output_dir, files::native_path_style());
        if (platform::path_exists(target) && !shared.overwrite) {
          post(MSG_LOG, std::string(msg::SKIPPED_EXISTS) + target);
        } else {
          if (mode == MODE_CAD_TO_PDF) {
            driver._plot_single_drawing(*acad, src, target, std::get<CADToPDFOptions>(options));
          } else {
            driver._import_single_pdf(*acad, src, target, std::get<PDFToCADOptions>(options));
          }
          post(MSG_LOG, std::string(msg::WRITTEN) + target);
        }
        ++succeeded;
      } catch (...) {
        const std::string trace = platform::thrown_trace(std::current_exception());
        ++failed;
        post(MSG_LOG, std::string(msg::FILE_FAILED) + src + "\n" + std::string(msg::FAILURE_REASON) +
                          message_of(std::current_exception()));
        post(MSG_LOG, trace);
      }
      post(MSG_PROGRESS, index);
    }
    const std::string counts = std::to_string(succeeded) + std::string(msg::FAILED_COUNT) + std::to_string(failed);
    post(MSG_STATUS, std::string(msg::STATUS_FINISHED) + counts);
    post(MSG_LOG, std::string(msg::ALL_FINISHED) + counts);
  } catch (...) {
    const std::string trace = platform::thrown_trace(std::current_exception());
    post(MSG_STATUS, msg::STATUS_JOB_FAILED);
    post(MSG_LOG, std::string(msg::JOB_INTERRUPTED) + message_of(std::current_exception()));
    post(MSG_LOG, trace);
  }
  if (acad && shared.hide_autocad) {
    try {
      acad->put_Visible(false);
    } catch (...) {
      // Hiding is a courtesy; the job's result stands.
    }
  }
  post(MSG_DONE, "");
}

}  // namespace velloran::job
