/*
 * Writes and reads the JSON-lines reports of velloran-cli runs. ReportFile appends one object per
 * source, stamping the host, the shard and a UTC finish time from utc_text. run_summary reads any
 * number of reports back through read_report, keeps each source's last record by finish time, and
 * prints counts, failure groups, throughput and the slowest files. parse_utc_text accepts exactly
 * the format utc_text writes, so the two must change together.
 */
#include "cli/report.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <stdexcept>

#include "cli/list_shard.h"
#include "files/paths.h"
#include "platform/fs.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win/win_support.h"
#else
#include <unistd.h>
#endif

namespace velloran::cli {

using namespace std::chrono;

std::string utc_text(TimePoint t) {
  // Flooring to days before splitting keeps a valid date and a non-negative time of day even for
  // times before 1970.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<milliseconds> time{t - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return text;
}

std::optional<TimePoint> parse_utc_text(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0, used = 0;
  // `%n` stores how many characters were consumed without counting toward the 7, so comparing it
  // with the length refuses trailing text.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ%n", &y, &mo, &d, &h, &mi, &s, &ms, &used) != 7 ||
      used != static_cast<int>(text.size())) {
    return std::nullopt;
  }
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // ymd.ok() refuses dates such as February 30; seconds up to 60 pass, to allow a leap second.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  return TimePoint{sys_days{ymd}} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

// Returns an empty string when the name cannot be read.
std::string host_name() {
#ifdef _WIN32
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  // On success `size` holds the character count without the terminator.
  if (GetComputerNameW(name, &size)) return platform::win::narrow(std::wstring(name, size));
  return "";
#else
  char name[256] = {};
  // The zeroed buffer and the size one short keep the result terminated even if the name is
  // truncated.
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
#endif
}

ReportFile::ReportFile(const std::string& path, std::string host, std::string shard)
    : path_(path), host_(std::move(host)), shard_(std::move(shard)) {
  const auto fs_path = platform::to_fs_path(path);
  try {
    if (fs_path.has_parent_path()) std::filesystem::create_directories(fs_path.parent_path());
  } catch (const std::filesystem::filesystem_error&) {
    // Opening the file below reports it.
  }
  // Append mode lets several runs add to one report; binary mode keeps each line ending a single
  // "\n" on Windows.
  out_.open(fs_path, std::ios::out | std::ios::app | std::ios::binary);
  if (!out_) throw std::runtime_error("无法写入报告文件：" + path);
}

// Overwrites any host, shard or finished keys the caller set, and throws if the stream has failed.
void ReportFile::append(nlohmann::ordered_json line, TimePoint finished) {
  line["host"] = host_;
  line["shard"] = shard_;
  line["finished"] = utc_text(finished);
  // One write per line: a task killed between files leaves whole lines.
  const std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  out_.flush();
  if (!out_) throw std::runtime_error("无法写入报告文件：" + path_);
}

// ---- summary ----

namespace {

// How many of the slowest records are listed, and how many example paths are shown per failure
// group and for unprocessed files.
constexpr std::size_t kSlowest = 10;
constexpr std::size_t kExamples = 3;

struct Record {
  std::string source;
  std::string status;
  std::string message;
  long long milliseconds = 0;
  TimePoint finished;
  std::size_t order = 0;  // reading order, for records finished in the same millisecond
};

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

// Reads the records of one report; lines it cannot read are counted, not
// fatal (the last line of a report whose disk filled up, say).
bool read_report(const std::string& path, std::vector<Record>& records, std::size_t& unreadable) {
  // Returns false only when the file cannot be opened. Parsing without exceptions turns bad JSON
  // into a discarded value, which is not an object and so counts as unreadable.
  std::ifstream in(platform::to_fs_path(path), std::ios::binary);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const auto j = nlohmann::json::parse(line, nullptr, false);
    std::optional<TimePoint> finished;
    if (j.is_object() && j.contains("finished") && j["finished"].is_string()) {
      finished = parse_utc_text(j["finished"].get<std::string>());
    }
    if (!finished || !j.contains("source") || !j["source"].is_string() || !j.contains("status") ||
        !j["status"].is_string()) {
      ++unreadable;
      continue;
    }
    Record r;
    r.source = j["source"].get<std::string>();
    r.status = j["status"].get<std::string>();
    if (j.contains("message") && j["message"].is_string()) r.message = j["message"].get<std::string>();
    if (j.contains("milliseconds") && j["milliseconds"].is_number()) {
      // A negative duration is clamped to 0.
      r.milliseconds = std::max(0LL, j["milliseconds"].get<long long>());
    }
    r.finished = *finished;
    // The index in the vector combined across all reports.
    r.order = records.size();
    records.push_back(std::move(r));
  }
  return true;
}

// Seconds during which at least one file was being converted: the union of
// the records' intervals, so that parallel tasks count once and the pauses
// between runs not at all.
double busy_seconds(const std::vector<Record>& records) {
  std::vector<std::pair<long long, long long>> spans;
  for (const auto& r : records) {
    const long long end = r.finished.time_since_epoch().count();
    // Example: spans [0,5000), [3000,8000) and [10000,11000) add 5000, then 3000 for the
    // overlap-free part from 5000, then 1000, for 9.0 seconds.
    spans.emplace_back(end - r.milliseconds, end);
  }
  std::sort(spans.begin(), spans.end());
  long long total = 0;
  long long covered_to = std::numeric_limits<long long>::min();
  for (const auto& [start, end] : spans) {
    const long long from = std::max(start, covered_to);
    if (end > from) total += end - from;
    covered_to = std::max(covered_to, end);
  }
  return static_cast<double>(total) / 1000.0;
}

}  // namespace

int run_summary(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> reports;
  std::optional<std::string> list;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      out << "用法：velloran-cli summary [--list 列表文件] 报告文件...\n"
             "汇总 --report 写下的报告：总数、按原因分组的失败、每秒文件数、最慢的文件。\n"
             "同一文件有多条记录时以最后一条为准；--list 给出全部源文件时，也统计没有记录的文件。\n"
             "退出码：0 没有失败（也没有未处理）的文件；1 有；2 用法错误或报告无法读取。\n";
      return 0;
    }
    if (arg == "--list") {
      if (i + 1 >= args.size()) {
        err << "velloran-cli summary: 选项 --list 缺少取值。\n";
        return 2;
      }
      list = args[++i];
    } else if (arg.starts_with("--list=")) {
      list = arg.substr(7);
    } else if (arg.starts_with("-") && arg != "-") {
      err << "velloran-cli summary: 未知的选项：" << arg << "\n";
      return 2;
    } else {
      reports.push_back(arg);
    }
  }
  if (reports.empty()) {
    err << "velloran-cli summary: 请给出报告文件。（用 velloran-cli summary --help 查看用法）\n";
    return 2;
  }

  std::vector<Record> records;
  std::size_t unreadable = 0;
  for (const auto& path : reports) {
    // Any unreadable report stops the summary with status 2 before anything is printed.
    if (!read_report(path, records, unreadable)) {
      err << "velloran-cli summary: 无法读取报告文件：" << path << "\n";
      return 2;
    }
  }
  std::vector<std::string> listed;
  if (list) {
    std::ifstream in(platform::to_fs_path(*list), std::ios::binary);
    if (!in) {
      err << "velloran-cli summary: 无法读取列表文件：" << *list << "\n";
      return 2;
    }
    try {
      // Listed paths are made absolute before being compared, by exact string, with the reports'
      // `source` fields.
      for (const auto& p : read_source_list(in)) listed.push_back(files::native_absolute_path(p));
    } catch (const std::runtime_error& e) {
      err << "velloran-cli summary: " << e.what() << "\n";
      return 2;
    }
  }

  // The stable sort keeps reading order for equal finish times, so the later line, or the report
  // given later, becomes a file's last record.
  std::stable_sort(records.begin(), records.end(),
                   [](const Record& a, const Record& b) { return a.finished < b.finished; });
  // Each file once: its last record decides, and a file skipped because its
  // target exists after it was converted counts as converted.
  struct FileState {
    const Record* last = nullptr;
    bool converted = false;
  };
  std::map<std::string, FileState> files;
  for (const auto& r : records) {
    auto& f = files[r.source];
    f.last = &r;
    // `converted` stays set once any record is "ok": ok then skipped counts as converted, while ok
    // then failed counts as failed.
    if (r.status == "ok") f.converted = true;
  }
  std::size_t converted = 0, skipped = 0, failed = 0;
  std::map<std::string, std::vector<std::string>> failures;  // message -> sources
  for (const auto& [source, f] : files) {
    if (f.last->status == "failed") {
      ++failed;
      failures[f.last->message].push_back(source);
    } else if (f.converted || f.last->status == "ok") {
      ++converted;
    } else {
      ++skipped;
    }
  }
  std::size_t unprocessed = 0;
  std::vector<std::string> unprocessed_examples;
  for (const auto& p : listed) {
    if (files.contains(p)) continue;
    // This inserts an entry whose `last` stays null, so `files.size()` below includes unprocessed
    // sources. The counting loop above must run before these insertions, or it would read through
    // a null `last`.
    files[p];  // a path listed twice counts once
    ++unprocessed;
    if (unprocessed_examples.size() < kExamples) unprocessed_examples.push_back(p);
  }

  out << "报告：" << reports.size() << " 个，记录 " << records.size() << " 条";
  if (unreadable) out << "，无法读取的行 " << unreadable;
  out << "\n";
  out << "文件：" << files.size() << " 个；转换 " << converted << "，跳过 " << skipped << "，失败 " << failed;
  if (list) out << "，未处理 " << unprocessed;
  out << "\n";

  std::size_t conversions = 0;
  // Every "ok" record counts, including repeat conversions of the same source, unlike `converted`
  // above.
  for (const auto& r : records) conversions += r.status == "ok" ? 1 : 0;
  const double busy = busy_seconds(records);
  // The `busy > 0` test keeps the rate from dividing by zero.
  if (conversions > 0 && busy > 0) {
    out << "速度：每秒 " << seconds_text(static_cast<double>(conversions) / busy) << " 个文件（转换 "
        << conversions << " 次，有文件在转换的时间共 " << seconds_text(busy) << " 秒）\n";
  } else {
    out << "速度：没有转换过的文件\n";
  }

  if (!failures.empty()) {
    std::vector<std::pair<std::string, std::vector<std::string>>> groups(failures.begin(), failures.end());
    // Largest groups first; groups of equal size keep the map's order by message.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
    out << "失败（按原因）：\n";
    for (const auto& [message, sources] : groups) {
      std::string one_line = message;
      // Newlines in a message are flattened so each group heading stays on one line.
      std::replace(one_line.begin(), one_line.end(), '\n', ' ');
      out << "  " << sources.size() << " 个：" << one_line << "\n";
      for (std::size_t i = 0; i < sources.size() && i < kExamples; ++i) out << "      " << sources[i] << "\n";
      if (sources.size() > kExamples) out << "      …… 另有 " << sources.size() - kExamples << " 个\n";
    }
  }
  if (unprocessed) {
    out << "未处理（报告中没有记录）：\n";
    for (const auto& p : unprocessed_examples) out << "      " << p << "\n";
    if (unprocessed > kExamples) out << "      …… 另有 " << unprocessed - kExamples << " 个\n";
  }

  std::vector<const Record*> slowest;
  for (const auto& r : records) {
    // Failed records are ranked too, and a source converted several times can appear more than
    // once.
    if (r.status != "skipped") slowest.push_back(&r);
  }
  const std::size_t shown = std::min(kSlowest, slowest.size());
  // Only the first `shown` entries are ordered; the rest stay unsorted.
  std::partial_sort(slowest.begin(), slowest.begin() + static_cast<std::ptrdiff_t>(shown), slowest.end(),
                    [](const Record* a, const Record* b) { return a->milliseconds > b->milliseconds; });
  if (shown) {
    out << "最慢的文件：\n";
    for (std::size_t i = 0; i < shown; ++i) {
      out << "  " << slowest[i]->milliseconds << " ms  " << slowest[i]->source
          << (slowest[i]->status == "failed" ? "（失败）" : "") << "\n";
    }
  }
  // Unprocessed sources can only be found with `--list`, so without it only failures give status
  // 1.
  return failed > 0 || unprocessed > 0 ? 1 : 0;
}

}  // namespace velloran::cli
