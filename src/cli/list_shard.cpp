/*
 * Turns a list file into source paths and a `--shard` value into a part index and count, then maps
 * that part to a contiguous index range of a source vector. read_source_list and parse_shard
 * report bad input by throwing std::runtime_error carrying the user's message. shard_range divides
 * by `count`, so it expects a Shard that parse_shard accepted or the default one.
 */
#include "cli/list_shard.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "platform/unicode.h"

namespace velloran::cli {

namespace {

// Accepts only a non-empty run of decimal digits filling the whole string. from_chars refuses a
// sign, a leading space and values past size_t, and the end check refuses trailing text such as
// "3x".
std::optional<std::size_t> whole_number(const std::string& text) {
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

}  // namespace

std::vector<std::string> read_source_list(std::istream& in) {
  std::vector<std::string> paths;
  std::string line;
  std::u32string decoded;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    // The byte-order mark is stripped only from the first line; on any later line those bytes stay
    // part of the path.
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // `decoded` is only scratch space for the validity check; the path kept is the line's original
    // bytes.
    if (!platform::utf8_decode(line, decoded)) {
      throw std::runtime_error("列表文件第 " + std::to_string(number) + " 行不是有效的 UTF-8 文本。");
    }
    paths.push_back(line);
  }
  return paths;
}

Shard parse_shard(const std::string& text,
                  const std::function<std::optional<std::string>(const std::string&)>& getenv) {
  Shard shard;
  if (text == "slurm") {
    const auto id = getenv("SLURM_ARRAY_TASK_ID");
    const auto count = getenv("SLURM_ARRAY_TASK_COUNT");
    if (!id || !count) {
      throw std::runtime_error("--shard slurm 只能在 Slurm 作业数组的任务中使用（缺少 SLURM_ARRAY_TASK_ID 或 SLURM_ARRAY_TASK_COUNT）。");
    }
    const auto k = whole_number(*id);
    const auto n = whole_number(*count);
    // A missing SLURM_ARRAY_TASK_MIN counts as 0. Example: `--array=4-7` gives MIN=4, COUNT=4 and
    // ID=6, so index 2 of 4; an ID of 8 gives 8-4 = 4 ≥ 4 and is refused. Checking `*k < *min`
    // first keeps the subtraction from wrapping.
    const auto min = whole_number(getenv("SLURM_ARRAY_TASK_MIN").value_or("0"));
    if (!k || !n || !min || *n == 0 || *k < *min || *k - *min >= *n) {
      throw std::runtime_error("Slurm 作业数组的任务编号无法用于分片：SLURM_ARRAY_TASK_ID=" + *id +
                               "，SLURM_ARRAY_TASK_COUNT=" + *count + "（数组须为连续编号，如 --array=0-3）。");
    }
    shard.index = *k - *min;
    shard.count = *n;
    return shard;
  }
  const auto slash = text.find('/');
  const auto k = slash == std::string::npos ? std::nullopt : whole_number(text.substr(0, slash));
  const auto n = slash == std::string::npos ? std::nullopt : whole_number(text.substr(slash + 1));
  // `*k >= *n` refuses "4/4" and accepts "3/4"; text without a slash, or with an empty side, gives
  // nullopt and is refused.
  if (!k || !n || *n == 0 || *k >= *n) {
    throw std::runtime_error("选项 --shard 的取值须为 K/N（0 ≤ K < N，如 0/4）或 slurm。");
  }
  shard.index = *k;
  shard.count = *n;
  return shard;
}

Range shard_range(std::size_t total, const Shard& shard) {
  const std::size_t base = total / shard.count;
  const std::size_t extra = total % shard.count;
  // The first `extra` parts take one item more.
  const std::size_t first = shard.index * base + std::min(shard.index, extra);
  return {first, first + base + (shard.index < extra ? 1 : 0)};
}

std::string shard_text(const Shard& shard) {
  return std::to_string(shard.index) + "/" + std::to_string(shard.count);
}

}  // namespace velloran::cli
