#include "engine/io/read_rule.h"

#include <algorithm>
#include <system_error>

#include "engine/io/files.h"

namespace velloran::engine::io {

namespace {

#ifdef _WIN32
constexpr bool kWindowsSyntax = true;
#else
constexpr bool kWindowsSyntax = false;
#endif

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

// Whether `file` lies in `folder` or below it, both resolved through links
// (a link in the drawing's folder may point anywhere).
bool lies_within(const std::filesystem::path& file, const std::string& folder) {
  if (folder.empty()) return false;
  std::error_code ec;
  const std::filesystem::path f = std::filesystem::weakly_canonical(file, ec);
  if (ec) return false;
  const std::filesystem::path root = std::filesystem::weakly_canonical(path_of(folder), ec);
  if (ec || root.empty()) return false;
  const std::filesystem::path rel = f.lexically_relative(root);
  if (rel.empty()) return false;
  const auto first = rel.begin();
  return first == rel.end() || (*first != ".." && !rel.is_absolute());
}

}  // namespace

std::optional<std::string> remote_host(std::string_view path, bool windows_syntax) {
  auto separator = [&](char c) { return c == '\\' || (windows_syntax && c == '/'); };
  if (path.size() < 3 || !separator(path[0]) || !separator(path[1])) return std::nullopt;
  std::string_view rest = path.substr(2);
  // \\?\ and \\.\ name this machine's devices and long paths, except
  // \\?\UNC\host\share, another computer again.
  if (rest.size() >= 2 && (rest[0] == '?' || rest[0] == '.') && separator(rest[1])) {
    rest = rest.substr(2);
    if (rest.size() < 4 || lower(rest.substr(0, 3)) != "unc" || !separator(rest[3])) return std::nullopt;
    rest = rest.substr(4);
  }
  std::size_t end = 0;
  while (end < rest.size() && !separator(rest[end])) ++end;
  if (end == 0) return std::nullopt;
  return lower(rest.substr(0, end));
}

ReadVerdict may_read(const std::filesystem::path& file, const ReadRule& rule) {
  const std::string text = utf8_of(file);
  if (const auto host = remote_host(text, kWindowsSyntax)) {
    if (rule.confine) return ReadVerdict::remote;
    const auto own = remote_host(rule.drawing_folder, kWindowsSyntax);
    if (!own || *own != *host) return ReadVerdict::remote;
    return ReadVerdict::allowed;
  }
  if (!rule.confine) return ReadVerdict::allowed;
  if (lies_within(file, rule.drawing_folder)) return ReadVerdict::allowed;
  for (const auto& folder : rule.font_folders) {
    if (lies_within(file, folder)) return ReadVerdict::allowed;
  }
  return ReadVerdict::outside;
}

}  // namespace velloran::engine::io
