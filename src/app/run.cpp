#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/constants.h"
#include "app/messages.h"
#include "app/velloran_app.h"

namespace velloran {

namespace {
constexpr std::chrono::seconds JOB_END_WAIT{20};
}  // namespace

bool probe_tkdnd(tk::Interp& interp) { return interp.try_call({"package", "require", "tkdnd"}); }

int run_velloran(platform::Host& host, const DialogsFactory& make_dialogs) {
  std::unique_ptr<tk::Interp> interp = tk::Interp::create();
  // Tk's own dialogs (the message boxes and choosers it draws itself) take
  // their buttons and captions from its message catalogue, which ships a
  // Chinese one; without this they follow the system's locale.
  interp->try_call({"::msgcat::mclocale", DIALOG_LOCALE});
  std::unique_ptr<tk::Dialogs> dialogs = make_dialogs(*interp);
  if (!host.is_windows()) {
    interp->call({"wm", "withdraw", "."});
    dialogs->error(APP_TITLE, msg::NOT_WINDOWS);
    interp->call({"destroy", "."});
    return 0;
  }
  const bool has_dnd = probe_tkdnd(*interp);
  {
    VelloranApp app(*interp, AppEnvironment{host, *dialogs, has_dnd});
    interp->main_loop();
    // The window is closed; a job that still runs was asked to stop and ends
    // after the files in progress. Its thread uses objects that live until
    // static destruction (the host, the COM stand-in, the clock), so the
    // process must not run that destruction under it: wait for the job, and
    // if one file takes longer than the bound (AutoCAD may hang), end the
    // process without running static destructors at all.
    if (!app._wait_for_job_end(JOB_END_WAIT)) {
      std::fflush(nullptr);
      std::_Exit(0);
    }
  }
  return 0;
}

int run_velloran(platform::Host& host) {
  return run_velloran(host, [](tk::Interp& interp) { return std::make_unique<tk::TkDialogs>(interp); });
}

}  // namespace velloran
