// Combo boxes that open on any click and ignore the mouse wheel, so that
// turning the wheel over the parameter column never changes a parameter.
#include "app/velloran_app.h"

namespace velloran {

void VelloranApp::_enable_full_combobox_click(const std::string& combo) {
  // Stops the combo box's class binding (which would step the value) and the
  // column's application-wide binding (which would scroll it).
  const auto break_wheel = [](const std::vector<std::string>&) { return tk::BindResult::Break; };

  // Blocks the wheel on the drop-down window and its parts. Tk creates the
  // drop-down lazily, so this runs again after every click.
  const auto bind_popdown_wheel_block = [this, combo] {
    std::string popdown;
    try {
      popdown = root.call({"ttk::combobox::PopdownWindow", combo});
    } catch (const tk::TclError&) {
      return;
    }
    for (const std::string& path : {popdown, popdown + ".f", popdown + ".f.sb", popdown + ".f.l"}) {
      try {
        for (const char* seq : {"<MouseWheel>", "<Button-4>", "<Button-5>"}) root.bind_script(path, seq, "break");
      } catch (const tk::TclError&) {
        // That part does not exist (yet); the others still get their block.
      }
    }
  };

  root.bind(
      combo, "<Button-1>", {},
      [this, combo, bind_popdown_wheel_block](const std::vector<std::string>&) {
        try {
          _combo_timers.after_idle([this, combo] { root.call({"ttk::combobox::Post", combo}); });
          _combo_timers.after(1, bind_popdown_wheel_block);
          _combo_timers.after(50, bind_popdown_wheel_block);
        } catch (...) {
          // The click is still stopped.
        }
        return tk::BindResult::Break;
      });
  for (const char* seq : {"<MouseWheel>", "<Button-4>", "<Button-5>"}) root.bind(combo, seq, {}, break_wheel);
  _combo_timers.after_idle(bind_popdown_wheel_block);
}

}  // namespace velloran
