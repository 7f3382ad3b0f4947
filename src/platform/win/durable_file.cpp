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

std::string link_target(const std::string& path) {
  try {
    const std::wstring wide = to_fs_path(path).native();
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // Only a link (a reparse point) is resolved, so that every other path
    // keeps the form it was given in.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
    const win::UniqueHandle file(CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) return path;
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n >= buffer.size()) {
      buffer.resize(n + 1);
      n = GetFinalPathNameByHandleW(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    if (n == 0 || n >= buffer.size()) return path;
    buffer.resize(n);
    if (buffer.rfind(L"\\\\?\\UNC\\", 0) == 0) buffer = L"\\\\" + buffer.substr(8);
    else if (buffer.rfind(L"\\\\?\\", 0) == 0) buffer = buffer.substr(4);
    return win::narrow(buffer);
  } catch (const std::exception&) {
    return path;
  }
}

}  // namespace velloran::platform
