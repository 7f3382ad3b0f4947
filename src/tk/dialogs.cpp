#include "tk/dialogs.h"

namespace velloran::tk {

void TkDialogs::message_box(std::string_view icon, std::string_view title, std::string_view text) {
  interp_.call({"tk_messageBox", "-icon", icon, "-type", "ok", "-title", title, "-message", text});
}

void TkDialogs::warning(std::string_view title, std::string_view text) { message_box("warning", title, text); }
void TkDialogs::error(std::string_view title, std::string_view text) { message_box("error", title, text); }
void TkDialogs::info(std::string_view title, std::string_view text) { message_box("info", title, text); }

std::vector<std::string> TkDialogs::open_files(std::string_view title, const FileTypes& types) {
  std::vector<Obj> type_list;
  for (const auto& [label, patterns] : types) {
    // Patterns are a list of globs ("*.dwg *.dxf").
    type_list.push_back(Obj::list(std::vector<Obj>{Obj::string(label), Obj::string(patterns)}));
  }
  const std::string result = interp_.call(
      {"tk_getOpenFile", "-multiple", 1, "-title", title, "-filetypes", Obj::list(type_list)});
  return interp_.split_list(result);
}

std::string TkDialogs::choose_directory(std::string_view title) {
  // The folder need not exist yet: the job creates the output folder, so a
  // new folder's name may be typed into the chooser.
  return interp_.call({"tk_chooseDirectory", "-title", title});
}

}  // namespace velloran::tk
