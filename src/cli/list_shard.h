// Source lists and shards for velloran-cli: `--list FILE` reads one path a
// line; `--shard K/N` keeps the K-th of N parts of the sorted sources, so
// that the tasks of a cluster job split one list without talking to each
// other.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace velloran::cli {

// One UTF-8 path a line. A byte-order mark at the start, a carriage return
// at a line's end and blank lines are dropped; the rest of a line is the
// path exactly. Throws std::runtime_error naming the line when a line is not
// valid UTF-8.
std::vector<std::string> read_source_list(std::istream& in);

struct Shard {
  std::size_t index = 0;  // K, from 0
  std::size_t count = 1;  // N
};

// "K/N", or "slurm" for the array task this process runs as
// (SLURM_ARRAY_TASK_ID counted from SLURM_ARRAY_TASK_MIN, and
// SLURM_ARRAY_TASK_COUNT). Throws std::runtime_error with the user's message.
Shard parse_shard(const std::string& text,
                  const std::function<std::optional<std::string>(const std::string&)>& getenv);

// The half-open range [first, last) of part `shard` of `total` items: parts
// follow each other in order and differ in size by at most one.
struct Range {
  std::size_t first = 0;
  std::size_t last = 0;
};
Range shard_range(std::size_t total, const Shard& shard);

std::string shard_text(const Shard& shard);

}  // namespace velloran::cli
