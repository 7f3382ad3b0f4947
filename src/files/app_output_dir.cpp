// The output folder: automatic from the first listed file until the user
// sets one; choose, restore and open.
#include "app/constants.h"
#include "app/messages.h"
#include "app/velloran_app.h"
#include "files/paths.h"
#include "platform/fs.h"
#include "platform/unicode.h"

namespace velloran {

void VelloranApp::_refresh_output_dir_by_rule() {
  if (state.user_set_output) return;
  if (state.files.empty()) {
    output_dir_var->set("");
    return;
  }
  output_dir_var->set(files::output_dir_for_first_file(state.files.front(), _current_output_suffix(),
                                                       files::native_path_style()));
}

void VelloranApp::choose_output_dir() {
  const std::string folder = env.dialogs.choose_directory(msg::CHOOSE_OUTPUT_DIR);
  if (folder.empty()) return;
  state.user_set_output = true;
  // Kept exactly as the chooser returned it.
  output_dir_var->set(folder);
  _log(std::string(msg::OUTPUT_SET_BY_HAND) + folder);
}

void VelloranApp::choose_font_folder() {
  const std::string folder = env.dialogs.choose_directory(msg::CHOOSE_FONT_FOLDER);
  if (folder.empty()) return;
  std::string list = font_folders_var->get();
  while (!list.empty() && (list.back() == ';' || list.back() == ' ')) list.pop_back();
  if (!list.empty()) list += ';';
  font_folders_var->set(list + folder);
}

void VelloranApp::restore_auto_output_dir() {
  state.user_set_output = false;
  _refresh_output_dir_by_rule();
  _log(msg::OUTPUT_AUTO_RESTORED);
}

void VelloranApp::open_output_dir() {
  const std::string folder = platform::trim_unicode(output_dir_var->get());
  if (folder.empty()) {
    env.dialogs.info(APP_TITLE, msg::NO_OUTPUT_DIR_YET);
    return;
  }
  try {
    platform::create_directories(folder);
  } catch (const std::exception& e) {
    // Without the folder there is nothing to open; say why rather than
    // doing nothing.
    env.dialogs.error(APP_TITLE, std::string(msg::CREATE_OUTPUT_FAILED) + e.what());
    return;
  }
  try {
    env.host.shell().open_folder(folder);
  } catch (const platform::NoFolderOpener& e) {
    // Nothing went wrong with the folder; the system lacks the means to show
    // it. Say what is missing and where the folder is.
    const std::string missing = e.program.empty() ? std::string(msg::NO_FILE_MANAGER)
                                                  : std::string(msg::OPENER_MISSING_PREFIX) + e.program +
                                                        std::string(msg::OPENER_MISSING_SUFFIX);
    env.dialogs.warning(APP_TITLE, missing + std::string(msg::OPEN_BY_HAND) + folder);
  } catch (const std::exception& e) {
    env.dialogs.error(APP_TITLE, std::string(msg::OPEN_OUTPUT_FAILED) + e.what());
  }
}

}  // namespace velloran
