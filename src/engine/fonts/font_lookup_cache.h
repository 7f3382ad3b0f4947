// What the system's font lookup answered, kept on disk between processes.
//
// Asking fontconfig for a font first makes it read its whole configuration
// and the caches of every font folder: several milliseconds, which a script
// that starts one process per drawing pays for every file. The answers only
// change when the fonts or the configuration do, so they are kept in a small
// file beside the paths they depend on (configuration files, font folders,
// the font files found), each with its modification time and size. A
// process whose paths all look as they did takes the answers from the file;
// when any of them changed the answers start afresh.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/fonts/font_lookup.h"

namespace velloran::engine::fonts {

// The key of a query: every field that changes the answer.
std::string lookup_key(const FontQuery& query);

class FontLookupCache {
 public:
  // `file`: where the answers are kept (its folder is made when needed);
  // `context`: what else the answers depend on (the environment that
  // steers the lookup), compared as a whole.
  FontLookupCache(std::filesystem::path file, std::string context);

  // The answer recorded for `key` (which may be "no font"); nothing when
  // none is recorded or the record is stale. Reads the file once.
  std::optional<std::optional<FontFile>> find(const std::string& key);

  // Records an answer and writes the file. `watched` names the paths on
  // which every answer depends; it is asked when the record starts afresh.
  // Font files found are watched too. Failing to write is not an error:
  // the next process asks the system again.
  void store(const std::string& key, const std::optional<FontFile>& answer,
             const std::function<std::vector<std::string>()>& watched);

 private:
  struct Stamp {
    std::string path;
    long long mtime = 0;  // nanoseconds; 0 with size -1: the path did not exist
    long long size = -1;
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };
  static Stamp stamp_of(const std::string& path);
  void load();
  void write() const;

  std::mutex mutex_;
  std::filesystem::path file_;
  std::string context_;
  bool loaded_ = false;
  bool fresh_ = true;  // no paths watched yet
  std::vector<Stamp> watched_;
  std::map<std::string, std::optional<FontFile>> answers_;
};

}  // namespace velloran::engine::fonts
