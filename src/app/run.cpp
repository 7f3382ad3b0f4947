#include <memory>

#include "app/constants.h"
#include "app/messages.h"
#include "app/velloran_app.h"

namespace velloran {

bool probe_tkdnd(tk::Interp& interp) { return interp.try_call({"package", "require", "tkdnd"}); }

int run_velloran(platform::Host& host, const DialogsFactory& make_dialogs) {
  std::unique_ptr<tk::Interp> interp = tk::Interp::create();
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
  }
  return 0;
}

int run_velloran(platform::Host& host) {
  return run_velloran(host, [](tk::Interp& interp) { return std::make_unique<tk::TkDialogs>(interp); });
}

}  // namespace velloran
