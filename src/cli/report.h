// Run reports of velloran-cli: `--report FILE` appends one JSON line per
// source (the fields of --json, plus the host, the shard and the moment the
// file finished), each written out at once so that a killed task loses at
// most the file it was converting. `velloran-cli summary` reads them back.
#pragma once

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velloran::cli {

using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::milliseconds>;

// "2026-05-04T08:09:10.123Z" and back; nullopt for any other text.
std::string utc_text(TimePoint t);
std::optional<TimePoint> parse_utc_text(const std::string& text);

// This machine's name, as a cluster's nodes tell each other apart.
std::string host_name();

class ReportFile {
 public:
  // Opens `path` for appending, creating its folder. Throws
  // std::runtime_error with the user's message when it cannot.
  ReportFile(const std::string& path, std::string host, std::string shard);

  // Writes `line` with "host", "shard" and "finished" added, and flushes it.
  void append(nlohmann::ordered_json line, TimePoint finished);

 private:
  std::ofstream out_;
  std::string path_;
  std::string host_;
  std::string shard_;
};

// `velloran-cli summary [--list FILE] REPORT...`: 0 when no file is failed
// (or, with --list, left unprocessed), 1 otherwise, 2 when a report cannot be
// read or the arguments are wrong.
int run_summary(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velloran::cli
