// Only Win32-specific code: CreateFileW, WriteFile, FlushFileBuffers.
#include "platform/durable_file.h"

#include <algorithm>

#include "platform/fs.h"
#include "platform/win/win_support.h"

namespace velloran::platform {

namespace {

bool write_flush_close(win::UniqueHandle& file, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file.get(), data.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return FlushFileBuffers(file.get()) != 0 && file.close();
}

}  // namespace

NewFileResult write_new_file(const std::string& path, std::string_view data, const std::string&) {
  // Permissions on Windows are the folder's inherited access list, which the
  // new file gets as it is created.
  const std::wstring wide = to_fs_path(path).native();
  win::UniqueHandle file(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                     nullptr));
  if (!file.valid()) {
    return GetLastError() == ERROR_ACCESS_DENIED ? NewFileResult::NotPermitted : NewFileResult::Failed;
  }
  if (!write_flush_close(file, data)) {
    file.reset();
    DeleteFileW(wide.c_str());
    return NewFileResult::Failed;
  }
  return NewFileResult::Written;
}

bool overwrite_file(const std::string& path, std::string_view data) {
  const std::wstring wide = to_fs_path(path).native();
  win::UniqueHandle file(CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid() && write_flush_close(file, data);
}

}  // namespace velloran::platform
