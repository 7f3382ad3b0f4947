// Message boxes and file or folder choosers behind one interface, so that
// window tests answer them without a modal dialog.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tk/interp.h"

namespace velloran::tk {

using FileTypes = std::vector<std::pair<std::string, std::string>>;  // (label, patterns)

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void warning(std::string_view title, std::string_view text) = 0;
  virtual void error(std::string_view title, std::string_view text) = 0;
  virtual void info(std::string_view title, std::string_view text) = 0;
  // Empty when cancelled.
  virtual std::vector<std::string> open_files(std::string_view title, const FileTypes& types) = 0;
  virtual std::string choose_directory(std::string_view title) = 0;
};

// The toolkit's own dialogs (tk_messageBox, tk_getOpenFile, tk_chooseDirectory).
class TkDialogs final : public Dialogs {
 public:
  explicit TkDialogs(Interp& interp) : interp_(interp) {}
  void warning(std::string_view title, std::string_view text) override;
  void error(std::string_view title, std::string_view text) override;
  void info(std::string_view title, std::string_view text) override;
  std::vector<std::string> open_files(std::string_view title, const FileTypes& types) override;
  std::string choose_directory(std::string_view title) override;

 private:
  void message_box(std::string_view icon, std::string_view title, std::string_view text);
  Interp& interp_;
};

}  // namespace velloran::tk
