// Switching between the two conversion modes.
#include "app/constants.h"
#include "app/messages.h"
#include "app/velloran_app.h"

namespace velloran {

void VelloranApp::_on_mode_changed() {
  // The selector reports every choice made in its list, also of the mode
  // already active; the switch always starts over.
  clear_files(false);
  state.user_set_output = false;
  _apply_mode_ui();
  _refresh_output_dir_by_rule();
  _log(std::string(msg::MODE_SWITCHED) + mode_var->get());
}

void VelloranApp::_apply_mode_ui() {
  const bool cad = mode_var->get() == MODE_CAD_TO_PDF;
  root.call({"pack", "forget", cad_to_pdf_panel});
  root.call({"pack", "forget", pdf_to_cad_panel});
  file_group_title_var->set(cad ? msg::FILE_GROUP_TITLE_CAD : msg::FILE_GROUP_TITLE_PDF);
  // The caption is a copy of the variable, not a link to it.
  root.call({file_group, "configure", "-text", file_group_title_var->get()});
  file_hint_var->set(cad ? msg::FILE_HINT_CAD : msg::FILE_HINT_PDF);
  _set_wrapped_text(output_hint_label, cad ? msg::OUTPUT_HINT_CAD : msg::OUTPUT_HINT_PDF);
  _set_wrapped_text(help_label, cad ? msg::HELP_CAD : msg::HELP_PDF);
  root.call({"pack", cad ? cad_to_pdf_panel : pdf_to_cad_panel, "-in", mode_param_holder, "-fill", "x"});
}

}  // namespace velloran
