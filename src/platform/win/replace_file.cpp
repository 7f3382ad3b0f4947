// Windows: MoveFileExW replaces an existing target in one step when both
// lie on one volume; write-through makes the move durable before it returns.
#include <windows.h>

#include "platform/fs.h"
#include "platform/replace_file.h"

namespace velloran::platform {

bool replace_file(const std::string& source, const std::string& target) {
  return MoveFileExW(to_fs_path(source).c_str(), to_fs_path(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace velloran::platform
