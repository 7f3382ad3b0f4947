// Off Windows, files arrive through tkdnd's XDND support instead; there is
// no native protocol to register with.
#include "platform/file_drop.h"

namespace velloran::platform {

std::unique_ptr<FileDropRegistration> accept_file_drops(std::uintptr_t, FileDropHandler) { return nullptr; }

}  // namespace velloran::platform
