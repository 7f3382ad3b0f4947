// Where SHX files are looked for on systems without a registry: no CAD
// program to ask, and the program's folder from /proc.
#include <filesystem>
#include <system_error>

#include "engine/fonts/shx_text.h"
#include "engine/io/files.h"

namespace velloran::engine::fonts {

std::vector<std::string> cad_support_folders() { return {}; }

std::string program_folder() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return io::utf8_of(self.parent_path());
}

}  // namespace velloran::engine::fonts
