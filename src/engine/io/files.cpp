#include "engine/io/files.h"

#include <fstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velloran::engine::io {

std::filesystem::path path_of(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

std::FILE* open_file(std::string_view utf8, const char* mode) {
#ifdef _WIN32
  const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
  return ::_wfopen(path_of(utf8).c_str(), wide_mode.c_str());
#else
  return std::fopen(std::string(utf8).c_str(), mode);
#endif
}

ReadStatus read_file(const std::filesystem::path& path, std::string& out, std::uintmax_t max_bytes) {
  out.clear();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return ReadStatus::CannotOpen;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return ReadStatus::CannotOpen;
  if (size > max_bytes) return ReadStatus::TooLarge;
  if (size >= out.max_size()) return ReadStatus::OutOfMemory;
  std::ifstream in(path, std::ios::binary);
  if (!in) return ReadStatus::CannotOpen;
  try {
    out.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return ReadStatus::OutOfMemory;
  }
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  out.resize(static_cast<std::size_t>(in.gcount()));
  return ReadStatus::Ok;
}

#ifdef _WIN32

std::unique_ptr<MappedFile> MappedFile::open(std::string_view utf8) {
  const HANDLE file = CreateFileW(path_of(utf8).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || size.QuadPart <= 0 ||
      static_cast<unsigned long long>(size.QuadPart) > static_cast<unsigned long long>(SIZE_MAX)) {
    CloseHandle(file);
    return nullptr;
  }
  const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  CloseHandle(file);  // the mapping keeps the file open
  if (!mapping) return nullptr;
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  CloseHandle(mapping);  // the view keeps the mapping
  if (!view) return nullptr;
  std::unique_ptr<MappedFile> m(new MappedFile);
  m->data_ = static_cast<const char*>(view);
  m->size_ = static_cast<std::size_t>(size.QuadPart);
  return m;
}

MappedFile::~MappedFile() {
  if (data_) UnmapViewOfFile(data_);
}

#else

std::unique_ptr<MappedFile> MappedFile::open(std::string_view utf8) {
  const int fd = ::open(std::string(utf8).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    ::close(fd);
    return nullptr;
  }
  void* view = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (view == MAP_FAILED) return nullptr;
  std::unique_ptr<MappedFile> m(new MappedFile);
  m->data_ = static_cast<const char*>(view);
  m->size_ = static_cast<std::size_t>(st.st_size);
  return m;
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(const_cast<char*>(data_), size_);
}

#endif

}  // namespace velloran::engine::io
