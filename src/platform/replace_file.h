// Replacing a file by another in one step, so that a reader (or a crash)
// sees either the old content or the new one, never a part of it.
#pragma once

#include <string>

namespace velloran::platform {

// Moves `source` over `target`, replacing `target` if it exists. Both must
// lie on the same volume (normally the same folder). Returns false on
// failure; `source` is then left where it was.
bool replace_file(const std::string& source, const std::string& target);

}  // namespace velloran::platform
