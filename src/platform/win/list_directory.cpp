// Folder listing on Windows. FindFirstFileExW reports each entry's
// attributes and reparse tag with its name, so no entry is opened. The
// basic information level skips the short 8.3 names, and the large fetch
// asks for bigger batches, which matters on network shares.
#include <windows.h>

#include <filesystem>

#include "platform/dir_listing.h"
#include "platform/fs.h"

namespace velloran::platform {

namespace {

class FindHandle {
 public:
  explicit FindHandle(HANDLE h) : h_(h) {}
  ~FindHandle() {
    if (valid()) FindClose(h_);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

EntryKind kind_of(const WIN32_FIND_DATAW& data) {
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return EntryKind::Other;
  // Directory symbolic links and junctions both redirect to another folder;
  // entering them could walk the same tree twice or forever.
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
       data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT)) {
    return EntryKind::FolderLink;
  }
  return EntryKind::Folder;
}

}  // namespace

bool list_directory(const std::string& folder, const EntryVisitor& visit) {
  std::wstring pattern = to_fs_path(folder).native();
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/' &&
      pattern.back() != L':') {
    pattern.push_back(L'\\');
  }
  pattern.push_back(L'*');
  WIN32_FIND_DATAW data;
  FindHandle find(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
  if (!find.valid()) {
    // An empty drive root lists nothing at all rather than failing.
    return GetLastError() == ERROR_FILE_NOT_FOUND;
  }
  do {
    const wchar_t* n = data.cFileName;
    if (n[0] == L'.' && (n[1] == L'\0' || (n[1] == L'.' && n[2] == L'\0'))) continue;
    const std::string name = from_fs_path(std::filesystem::path(n));
    visit(name, kind_of(data));
  } while (FindNextFileW(find.get(), &data));
  return true;
}

}  // namespace velloran::platform
