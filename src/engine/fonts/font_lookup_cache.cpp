/*
 * Keeps the system lookup's answers in a line-based text file: a header, a context line, "watch"
 * lines (mtime, size, path), "font" lines (key, face index, path, empty for no font), then "end".
 * The first find or store reads the file once, under the mutex. A record is taken only when its
 * header and context match, it ends with "end", it watches at least one path, and every watched
 * path stamps as before. Otherwise the state stays empty with fresh_ set, so the next store asks
 * for the paths to watch, and every store rewrites the whole file.
 */
#include "engine/fonts/font_lookup_cache.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string_view>

namespace velloran::engine::fonts {
namespace {

namespace fs = std::filesystem;

// A file whose first line differs is ignored whole, so a change to the record's layout needs a new
// header.
constexpr std::string_view kHeader = "velloran font lookup 1";

// Fields are separated by tabs, records by newlines: a string holding
// either cannot be kept.
bool storable(std::string_view s) { return s.find_first_of("\t\n\r") == std::string_view::npos; }

// Empty fields are kept: "font\tk\t0\t" gives four fields, the last one empty, which load reads as
// "no font".
std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> out;
  for (std::size_t at = 0;;) {
    const std::size_t tab = line.find('\t', at);
    out.push_back(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
    if (tab == std::string_view::npos) return out;
    at = tab + 1;
  }
}

// The whole field must be a number: "", "12x" and " 12" all fail.
bool parse_ll(std::string_view s, long long& out) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

// Example: family "Arial", sans, bold, upright, must_cover 0 gives "Arial|SB-|0".
std::string lookup_key(const FontQuery& q) {
  std::string k = q.spec.family;
  k += '|';
  k += q.spec.kind == FontKind::Cjk ? 'C' : 'S';
  k += q.spec.bold ? 'B' : '-';
  k += q.spec.italic ? 'I' : '-';
  k += '|';
  k += std::to_string(static_cast<std::uint32_t>(q.must_cover));
  return k;
}

FontLookupCache::FontLookupCache(fs::path file, std::string context)
    : file_(std::move(file)), context_(std::move(context)) {}

// A missing path keeps mtime 0 and size -1; a folder or other non-regular path gets size 0, so
// only its mtime is compared.
FontLookupCache::Stamp FontLookupCache::stamp_of(const std::string& path) {
  Stamp s{.path = path};
  std::error_code ec;
  const fs::file_status st = fs::status(fs::path(path), ec);
  if (ec || !fs::exists(st)) return s;
  const auto time = fs::last_write_time(fs::path(path), ec);
  if (ec) return s;
  s.mtime = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  s.size = fs::is_regular_file(st) ? static_cast<long long>(fs::file_size(fs::path(path), ec)) : 0;
  if (ec) s.size = 0;
  return s;
}

void FontLookupCache::load() {
  // Set first, so a rejected or unreadable file is not read again in this process.
  loaded_ = true;
  std::ifstream in(file_, std::ios::binary);
  if (!in) return;
  std::string line;
  if (!std::getline(in, line) || line != kHeader) return;
  if (!std::getline(in, line) || line != "context\t" + context_) return;
  std::vector<Stamp> watched;
  std::map<std::string, std::optional<FontFile>> answers;
  while (std::getline(in, line)) {
    const auto f = split_tabs(line);
    if (f.size() == 4 && f[0] == "watch") {
      Stamp s{.path = std::string(f[3])};
      if (!parse_ll(f[1], s.mtime) || !parse_ll(f[2], s.size)) return;
      watched.push_back(std::move(s));
    } else if (f.size() == 4 && f[0] == "font") {
      long long index = 0;
      if (!parse_ll(f[2], index) || index < 0 || index > 0xFFFF) return;
      std::optional<FontFile> answer;
      if (!f[3].empty()) answer = FontFile{.path = std::string(f[3]), .index = static_cast<unsigned>(index)};
      answers[std::string(f[1])] = std::move(answer);
    } else if (line != "end") {
      return;  // damaged: start afresh
    }
    if (line == "end") break;
  }
  // A record cut short by a full disk is not trusted.
  if (line != "end" || watched.empty()) return;
  for (const Stamp& s : watched) {
    if (!(stamp_of(s.path) == s)) return;
  }
  watched_ = std::move(watched);
  answers_ = std::move(answers);
  fresh_ = false;
}

std::optional<std::optional<FontFile>> FontLookupCache::find(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (!loaded_) load();
  const auto it = answers_.find(key);
  // Outer nullopt means nothing is recorded; an inner nullopt is a recorded "no font".
  if (it == answers_.end()) return std::nullopt;
  return it->second;
}

void FontLookupCache::store(const std::string& key, const std::optional<FontFile>& answer,
                            const std::function<std::vector<std::string>()>& watched) {
  // Keys or paths holding tabs or newlines would break the record, so such queries are asked of
  // the system every time.
  if (!storable(key) || (answer && !storable(answer->path))) return;
  std::lock_guard lock(mutex_);
  if (!loaded_) load();
  // watched() is called at most once per cache, and answers from a rejected file are dropped.
  if (fresh_) {
    watched_.clear();
    answers_.clear();
    for (const std::string& p : watched()) {
      if (storable(p)) watched_.push_back(stamp_of(p));
    }
    fresh_ = false;
  }
  if (answer && std::none_of(watched_.begin(), watched_.end(), [&](const Stamp& s) { return s.path == answer->path; })) {
    watched_.push_back(stamp_of(answer->path));
  }
  answers_[key] = answer;
  write();
}

void FontLookupCache::write() const {
  std::ostringstream out;
  out << kHeader << "\ncontext\t" << context_ << '\n';
  for (const Stamp& s : watched_) out << "watch\t" << s.mtime << '\t' << s.size << '\t' << s.path << '\n';
  for (const auto& [key, answer] : answers_) {
    out << "font\t" << key << '\t' << (answer ? answer->index : 0) << '\t' << (answer ? answer->path : "") << '\n';
  }
  out << "end\n";
  // Written beside the file and renamed over it, so that processes running
  // at the same time read either the old record or the new one.
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  // A random number plus a per-process counter keeps threads and processes writing at once from
  // sharing a temporary file.
  static std::atomic<unsigned> counter{0};
  fs::path temp = file_;
  temp += "." + std::to_string(std::random_device{}()) + "." + std::to_string(counter++) + ".tmp";
  {
    std::ofstream o(temp, std::ios::binary | std::ios::trunc);
    if (!o) return;
    o << out.str();
    o.close();
    if (!o) {
      fs::remove(temp, ec);
      return;
    }
  }
  fs::rename(temp, file_, ec);
  // When the rename fails, the old record stays in place.
  if (ec) fs::remove(temp, ec);
}

}  // namespace velloran::engine::fonts
