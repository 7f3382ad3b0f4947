#include "cli/cli.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "app/constants.h"
#include "app/messages.h"
#include "cli/list_shard.h"
#include "cli/report.h"
#include "cli/stop_signals.h"
#include "engine/messages.h"
#include "files/file_gate.h"
#include "files/folder_walk.h"
#include "files/paths.h"
#include "job/convert_job.h"
#include "job/engine_choice.h"
#include "job/engine_converter.h"
#include "job/option_rules.h"
#include "platform/fs.h"
#include "platform/unicode.h"

namespace velloran::cli {

namespace {

constexpr std::string_view USAGE =
    "用法：velloran-cli [选项] 路径...\n"
    "      velloran-cli summary [--list 列表文件] 报告文件...\n"
    "把图纸（DWG/DXF）批量转为 PDF，或把 PDF 批量转为图纸。路径可以是文件或文件夹（含子文件夹）。\n"
    "\n"
    "  --to pdf|dxf|dwg        输出格式：pdf 为 CAD 转 PDF，dxf、dwg 为 PDF 转 CAD（默认 pdf）\n"
    "  --engine auto|autocad|builtin\n"
    "                          转换引擎：auto 优先 AutoCAD，连不上时用内置引擎（默认 auto）\n"
    "  -o, --output DIR        输出目录（默认：第一个文件所在目录下的 <目录名>_PDF 或 <目录名>_CAD）\n"
    "  --paper NAME            纸张名称（默认 ISO_A4_(210.00_x_297.00_MM)）\n"
    "  --style CTB             打印样式：monochrome.ctb、acad.ctb、grayscale.ctb\n"
    "  --orientation auto|portrait|landscape\n"
    "                          图纸方向：auto 按打印范围的宽高自动选择（默认 auto）\n"
    "  --area extents|page-setup|layouts|frames\n"
    "                          打印范围：extents 图形范围，page-setup 按页面设置，layouts 所有布局，\n"
    "                          frames 每个图框一页（默认 extents）\n"
    "  --frame-blocks NAME,... 按图框时，名称含这些字的图块也是图框（补充默认规则）\n"
    "  --frame-layers NAME,... 按图框时，这些图层上的闭合矩形也是图框（补充默认规则）\n"
    "  --merge FILE            把全部图纸合并输出为一个 PDF 文件\n"
    "  --no-center             不居中打印\n"
    "  --no-fit                不自动铺满纸张\n"
    "  --plot-scale M:N        打印比例：不铺满时，N 个图形单位打印为 M 毫米（默认 1:1）\n"
    "  --no-lineweight         不输出线宽\n"
    "  --monochrome            黑白输出：所有线条与文字都打印为黑色（默认按打印样式）\n"
    "  --fonts DIR             先在此文件夹中查找 SHX 字体（可重复）\n"
    "  --page N                导入页码（默认 1）\n"
    "  --insert X,Y            插入点（默认 0,0）\n"
    "  --scale S               缩放倍数（默认 1.0）\n"
    "  --rotation DEG          旋转角度（默认 0）\n"
    "  --layers pdf|current|object\n"
    "                          图层策略（默认 pdf）\n"
    "  --skip-existing         目标文件已存在时跳过（默认覆盖）\n"
    "  --mirror ROOT           保留子文件夹结构：ROOT 之下的文件按其子文件夹写入输出目录\n"
    "  --jobs N                内置引擎同时转换的文件数（默认为处理器核数）\n"
    "  --max-seconds S         内置引擎转换每个文件的时间上限，秒（默认 120）\n"
    "  --max-memory SIZE       内置引擎转换每个文件的内存上限，如 512M、2G（默认 1G 与文件大小 20 倍中的较大者）\n"
    "  --confine               只读取图纸所在文件夹（含子文件夹）与字体文件夹中的文件，\n"
    "                          用于转换来源不可信的文件\n"
    "  --json                  每个文件输出一行 JSON\n"
    "  --list FILE             从文件读入要转换的路径，每行一个（UTF-8）；- 为标准输入\n"
    "  --shard K/N|slurm       只转换排序后的源文件列表 N 份中的第 K 份（K 从 0 起）；\n"
    "                          slurm 取 Slurm 作业数组的任务编号与任务数\n"
    "  --report FILE           每个文件追加一行 JSON 到报告文件（含主机与分片），\n"
    "                          用 velloran-cli summary 汇总\n"
    "  --verbose               连不上 AutoCAD 时输出完整的诊断报告\n"
    "  --help                  显示本说明\n"
    "  --version               显示版本\n"
    "\n"
    "退出码：0 全部成功或跳过；1 至少一个文件失败；2 用法或参数错误；\n"
    "        收到 SIGTERM 或 SIGINT 时做完正在转换的文件后停止，退出码 128+信号值（再收到一次则立即结束）。\n";

constexpr std::string_view OTHER_MODE_SKIPPED = "跳过（不是当前模式的文件）：";
constexpr std::string_view PATH_MISSING = "找不到该路径。";
constexpr std::string_view NOTHING_FOUND = "没有找到可转换的文件。";

struct UsageError {
  std::string message;
};

struct Settings {
  std::string to = "pdf";
  std::string engine = "auto";
  std::optional<std::string> output;
  std::optional<std::string> mirror;
  job::ParameterTexts texts;
  bool json = false;
  bool verbose = false;
  std::size_t jobs = std::max(1u, std::thread::hardware_concurrency());
  std::uint64_t max_seconds = 0;
  std::uint64_t max_memory = 0;
  bool confine = false;
  std::vector<std::string> paths;
  std::vector<std::string> lists;
  std::optional<std::string> shard;
  std::optional<std::string> report;
  std::optional<std::string> merge;
  bool help = false;
  bool version = false;
};

template <std::size_t N>
bool is_one_of(const std::string& value, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::string choices_error(std::string_view option, std::string_view choices) {
  return "选项 " + std::string(option) + " 的取值只能是：" + std::string(choices);
}

// A whole number in [low, high], digits only.
std::optional<std::uint64_t> parse_whole(std::string_view text, std::uint64_t low, std::uint64_t high) {
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n < low || n > high) return std::nullopt;
  return n;
}

// "512M", "2G", "1.5G", "800MB": bytes, from 1 MB to 1024 GB.
std::optional<std::uint64_t> parse_size(std::string_view text) {
  double amount = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), amount);
  if (text.empty() || ec != std::errc() || !(amount > 0)) return std::nullopt;
  std::string unit(end, text.data() + text.size());
  for (auto& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (unit.ends_with("B") && unit.size() == 2) unit.pop_back();
  double scale = 0;
  if (unit == "M") scale = 1024.0 * 1024;
  if (unit == "G") scale = 1024.0 * 1024 * 1024;
  if (scale == 0) return std::nullopt;
  const double bytes = amount * scale;
  if (bytes < 1024.0 * 1024 || bytes > 1024.0 * 1024 * 1024 * 1024) return std::nullopt;
  return static_cast<std::uint64_t>(bytes);
}

Settings parse(const std::vector<std::string>& args) {
  Settings s;
  s.texts.plotter = std::string(DEFAULT_PLOTTER);
  s.texts.paper = std::string(DEFAULT_PAPER);
  s.texts.plot_style = std::string(CTB_CANDIDATES[0]);
  // The plot style alone decides the colours unless --monochrome is given.
  s.texts.use_monochrome = false;
  s.texts.orientation = std::string(ORIENTATIONS[0]);
  s.texts.plot_scale = std::string(PLOT_SCALES[0]);
  s.texts.plot_area = std::string(PLOT_AREAS[0]);
  s.texts.center_plot = true;
  s.texts.scale_to_fit = true;
  s.texts.lineweight = true;
  s.texts.page = "1";
  s.texts.insertion = "0,0";
  s.texts.scale = "1.0";
  s.texts.rotation = "0";
  s.texts.layer_mode = std::string(LAYER_MODES[0]);
  s.texts.hide_autocad = false;
  s.texts.close_dwg = true;
  s.texts.overwrite = true;

  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      s.paths.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    std::optional<std::string> inline_value;
    if (arg.starts_with("--")) {
      if (const auto eq = arg.find('='); eq != std::string::npos) {
        inline_value = arg.substr(eq + 1);
        arg.resize(eq);
      }
    }
    const auto value = [&]() -> std::string {
      if (inline_value) return *inline_value;
      if (i + 1 >= args.size()) throw UsageError{"选项 " + arg + " 缺少取值。"};
      return args[++i];
    };
    const auto flag = [&] {
      if (inline_value) throw UsageError{"选项 " + arg + " 不带取值。"};
    };
    if (arg == "--help" || arg == "-h") {
      flag();
      s.help = true;
    } else if (arg == "--version") {
      flag();
      s.version = true;
    } else if (arg == "--to") {
      s.to = value();
      if (s.to != "pdf" && s.to != "dxf" && s.to != "dwg") throw UsageError{choices_error(arg, "pdf、dxf、dwg")};
    } else if (arg == "--engine") {
      s.engine = value();
      if (s.engine != "auto" && s.engine != "autocad" && s.engine != "builtin") {
        throw UsageError{choices_error(arg, "auto、autocad、builtin")};
      }
    } else if (arg == "-o" || arg == "--output") {
      s.output = value();
    } else if (arg == "--paper") {
      s.texts.paper = value();
      if (!is_one_of(s.texts.paper, PAPER_CANDIDATES)) {
        std::string names;
        for (const auto n : PAPER_CANDIDATES) names += "\n  " + std::string(n);
        throw UsageError{"未知的纸张名称：" + s.texts.paper + "。可用的纸张：" + names};
      }
    } else if (arg == "--style") {
      s.texts.plot_style = value();
      if (!is_one_of(s.texts.plot_style, CTB_CANDIDATES)) {
        throw UsageError{choices_error(arg, "monochrome.ctb、acad.ctb、grayscale.ctb")};
      }
    } else if (arg == "--orientation") {
      const std::string v = value();
      if (v == "auto") {
        s.texts.orientation = std::string(ORIENTATIONS[0]);
      } else if (v == "portrait") {
        s.texts.orientation = std::string(ORIENTATIONS[1]);
      } else if (v == "landscape") {
        s.texts.orientation = std::string(ORIENTATIONS[2]);
      } else {
        throw UsageError{choices_error(arg, "auto、portrait、landscape")};
      }
    } else if (arg == "--plot-scale") {
      s.texts.plot_scale = value();
    } else if (arg == "--area") {
      static constexpr std::array<std::string_view, 4> kAreas = {"extents", "page-setup", "layouts", "frames"};
      const std::string v = value();
      const auto at = std::find(kAreas.begin(), kAreas.end(), v);
      if (at == kAreas.end()) throw UsageError{choices_error(arg, "extents、page-setup、layouts、frames")};
      s.texts.plot_area = std::string(PLOT_AREAS[static_cast<std::size_t>(at - kAreas.begin())]);
    } else if (arg == "--frame-blocks") {
      const std::string names = value();
      s.texts.frame_blocks += (s.texts.frame_blocks.empty() ? "" : ",") + names;
    } else if (arg == "--frame-layers") {
      const std::string names = value();
      s.texts.frame_layers += (s.texts.frame_layers.empty() ? "" : ",") + names;
    } else if (arg == "--merge") {
      s.merge = value();
    } else if (arg == "--no-center") {
      flag();
      s.texts.center_plot = false;
    } else if (arg == "--no-fit") {
      flag();
      s.texts.scale_to_fit = false;
    } else if (arg == "--fonts") {
      const std::string dir = value();
      if (!s.texts.font_folders.empty()) s.texts.font_folders += ';';
      s.texts.font_folders += dir;
    } else if (arg == "--no-lineweight") {
      flag();
      s.texts.lineweight = false;
    } else if (arg == "--monochrome") {
      flag();
      s.texts.use_monochrome = true;
    } else if (arg == "--page") {
      s.texts.page = value();
    } else if (arg == "--insert") {
      s.texts.insertion = value();
    } else if (arg == "--scale") {
      s.texts.scale = value();
    } else if (arg == "--rotation") {
      s.texts.rotation = value();
    } else if (arg == "--layers") {
      const std::string v = value();
      if (v == "pdf") {
        s.texts.layer_mode = std::string(LAYER_MODES[0]);
      } else if (v == "current") {
        s.texts.layer_mode = std::string(LAYER_MODES[1]);
      } else if (v == "object") {
        s.texts.layer_mode = std::string(LAYER_MODES[2]);
      } else {
        throw UsageError{choices_error(arg, "pdf、current、object")};
      }
    } else if (arg == "--mirror") {
      s.mirror = value();
    } else if (arg == "--skip-existing") {
      flag();
      s.texts.overwrite = false;
    } else if (arg == "--jobs") {
      const std::string v = value();
      std::size_t n = 0;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      if (v.empty() || ec != std::errc() || end != v.data() + v.size() || n == 0 || n > 1024) {
        throw UsageError{"选项 --jobs 必须是 1 到 1024 之间的整数。"};
      }
      s.jobs = n;
    } else if (arg == "--max-seconds") {
      const auto seconds = parse_whole(value(), 1, 86'400);
      if (!seconds) throw UsageError{"选项 --max-seconds 必须是 1 到 86400 之间的整数。"};
      s.max_seconds = *seconds;
    } else if (arg == "--max-memory") {
      const auto bytes = parse_size(value());
      if (!bytes) throw UsageError{"选项 --max-memory 必须是 1M 到 1024G 之间的大小，如 512M、2G。"};
      s.max_memory = *bytes;
    } else if (arg == "--confine") {
      flag();
      s.confine = true;
    } else if (arg == "--verbose") {
      flag();
      s.verbose = true;
    } else if (arg == "--json") {
      flag();
      s.json = true;
    } else if (arg == "--list") {
      s.lists.push_back(value());
    } else if (arg == "--shard") {
      s.shard = value();
    } else if (arg == "--report") {
      s.report = value();
    } else {
      throw UsageError{"未知的选项：" + arg + "（用 --help 查看用法）"};
    }
  }
  // Only PDFs are merged.
  if (s.merge && s.to != "pdf") throw UsageError{"选项 --merge 只能用于输出 PDF（--to pdf）。"};
  if (s.merge && platform::trim_unicode(*s.merge).empty()) throw UsageError{"选项 --merge 缺少取值。"};
  return s;
}

std::string one_line(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// A source that did not reach the job: a missing path, or a file of the
// other mode.
struct EarlyResult {
  std::string source;
  std::string absolute;
  job::FileStatus status;
  std::string line;
  std::string reason;
};

class Reporter final : public job::JobObserver {
 public:
  Reporter(std::ostream& out, std::ostream& err, bool json, bool progress, std::size_t total, ReportFile* report)
      : out_(out), err_(err), json_(json), progress_(progress), total_(total), report_(report) {}

  void early(const EarlyResult& r) {
    const std::string& message = r.status == job::FileStatus::Failed ? r.reason : r.line;
    if (json_) {
      write_json(file_json(r.source, "", r.status, message, 0));
    } else {
      line(r.line);
    }
    // The report names every source by its absolute path, as the job does.
    record(file_json(r.absolute, "", r.status, message, 0));
  }

  void job_line(std::string_view text) override {
    clear_bar();
    err_ << text << '\n';
  }
  // The batch's one PDF: a line of the output, as each file's is.
  void merge_written(const std::string& target, std::size_t pages) override {
    if (json_) {
      nlohmann::ordered_json o;
      o["merged"] = target;
      o["pages"] = pages;
      write_json(o);
    } else {
      line(merged_text(target, pages));
    }
  }
  void file_started(std::size_t, std::size_t, const std::string& source) override {
    current_ = files::final_name(source, files::native_path_style());
    draw_bar();
  }
  void file_finished(const job::FileResult& r, std::size_t) override {
    ++done_;
    const auto o = file_json(r.source, r.target, r.status,
                             r.status == job::FileStatus::Failed ? r.message : job::file_outcome_text(r), r.seconds,
                             &r);
    if (json_) {
      write_json(o);
    } else {
      line(one_line(job::file_outcome_text(r)));
      // What a converted file left out, on the line after its success.
      if (r.status == job::FileStatus::Converted && !r.notes.summary.empty()) line(one_line(r.notes.summary));
    }
    record(o);
    draw_bar();
  }
  void job_finished(const job::JobCounts& counts) override { counts_ = counts; }
  void job_failed(std::string_view message, std::string_view) override {
    clear_bar();
    err_ << msg::JOB_INTERRUPTED << one_line(std::string(message)) << '\n';
    job_failed_ = true;
  }
  void dwg_needs_autocad() override {
    clear_bar();
    err_ << msg::DWG_NEEDS_AUTOCAD << msg::DWG_NEEDS_AUTOCAD_CLI << '\n';
    refused_ = true;
  }
  void done() override { clear_bar(); }

  const job::JobCounts& counts() const { return counts_; }
  bool failed() const { return job_failed_; }
  bool report_failed() const { return report_failed_; }
  bool refused() const { return refused_; }

 private:
  void line(const std::string& text) {
    clear_bar();
    out_ << text << '\n';
    out_.flush();
  }
  static nlohmann::ordered_json file_json(const std::string& source, const std::string& target,
                                         job::FileStatus status, const std::string& message, double seconds,
                                         const job::FileResult* result = nullptr) {
    static constexpr const char* kStatus[] = {"ok", "skipped", "failed"};
    nlohmann::ordered_json o;
    o["source"] = source;
    o["target"] = target;
    o["status"] = kStatus[static_cast<int>(status)];
    o["message"] = message;
    o["milliseconds"] = static_cast<long long>(std::max(0.0, seconds) * 1000.0 + 0.5);
    if (result) {
      // What a converted file left out, by kind, and an engine failure's
      // code, text and detail apart: each only when there is one.
      nlohmann::ordered_json warnings = nlohmann::ordered_json::array();
      for (const auto& w : result->notes.warnings) {
        warnings.push_back({{"kind", w.kind}, {"count", w.count}, {"label", w.label}});
      }
      if (!warnings.empty()) o["warnings"] = std::move(warnings);
      if (result->notes.pages > 0) o["pages"] = result->notes.pages;
      if (!result->error_code.empty()) {
        o["error"] = {{"code", result->error_code}, {"text", result->error_text}, {"detail", result->error_detail}};
      }
    }
    return o;
  }
  // One line of the report file; the first failure to write it is told once,
  // and the run then ends with status 1.
  void record(const nlohmann::ordered_json& o) {
    if (!report_ || report_failed_) return;
    try {
      report_->append(o, std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()));
    } catch (const std::runtime_error& e) {
      clear_bar();
      err_ << "velloran-cli: " << e.what() << '\n';
      report_failed_ = true;
    }
  }
  void write_json(const nlohmann::ordered_json& o) {
    clear_bar();
    out_ << o.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    out_.flush();
  }
  void draw_bar() {
    if (!progress_ || total_ == 0) return;
    constexpr std::size_t kWidth = 30;
    const std::size_t filled = kWidth * done_ / total_;
    err_ << "\r\x1b[K[" << std::string(filled, '#') << std::string(kWidth - filled, '-') << "] " << done_ << "/"
         << total_ << " " << current_;
    err_.flush();
    bar_shown_ = true;
  }
  void clear_bar() {
    if (!bar_shown_) return;
    err_ << "\r\x1b[K";
    err_.flush();
    bar_shown_ = false;
  }

  std::ostream& out_;
  std::ostream& err_;
  bool json_;
  bool progress_;
  std::size_t total_;
  std::size_t done_ = 0;
  std::string current_;
  bool bar_shown_ = false;
  bool job_failed_ = false;
  ReportFile* report_;
  bool report_failed_ = false;
  bool refused_ = false;
  job::JobCounts counts_;
};

// Keeps part `shard` of the sources. Every task of a job orders the same
// way: all sources, found or not, by their absolute paths.
void keep_shard(const Shard& shard, std::vector<std::string>& sources, std::vector<EarlyResult>& early) {
  struct Entry {
    const std::string* key;
    bool is_early;
    std::size_t index;
  };
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < sources.size(); ++i) entries.push_back({&sources[i], false, i});
  for (std::size_t i = 0; i < early.size(); ++i) entries.push_back({&early[i].absolute, true, i});
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (*a.key != *b.key) return *a.key < *b.key;
    if (a.is_early != b.is_early) return b.is_early;
    return a.index < b.index;
  });
  const Range range = shard_range(entries.size(), shard);
  std::vector<std::string> kept_sources;
  std::vector<EarlyResult> kept_early;
  for (std::size_t i = range.first; i < range.last; ++i) {
    const Entry& e = entries[i];
    if (e.is_early) {
      kept_early.push_back(std::move(early[e.index]));
    } else {
      kept_sources.push_back(std::move(sources[e.index]));
    }
  }
  sources = std::move(kept_sources);
  early = std::move(kept_early);
}

// Appends the paths of the `--list` files ("-": standard input).
std::optional<std::string> read_lists(const std::vector<std::string>& lists, std::vector<std::string>& paths) {
  for (const auto& list : lists) {
    try {
      std::vector<std::string> read;
      if (list == "-") {
        read = read_source_list(std::cin);
      } else {
        std::ifstream in(platform::to_fs_path(list), std::ios::binary);
        if (!in) return "无法读取列表文件：" + list;
        read = read_source_list(in);
      }
      paths.insert(paths.end(), read.begin(), read.end());
    } catch (const std::runtime_error& e) {
      return list + "：" + e.what();
    }
  }
  return std::nullopt;
}

}  // namespace

int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, platform::Host& host,
            bool progress_on_err) {
  if (!args.empty() && args.front() == "summary") {
    return run_summary(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
  }
  Settings s;
  try {
    s = parse(args);
  } catch (const UsageError& e) {
    err << "velloran-cli: " << e.message << '\n';
    return 2;
  }
  if (s.help) {
    out << USAGE;
    return 0;
  }
  if (s.version) {
    out << "velloran-cli " << APP_VERSION << '\n';
    return 0;
  }
  if (s.paths.empty() && s.lists.empty()) {
    err << "velloran-cli: 请给出要转换的文件或文件夹。（用 --help 查看用法）\n";
    return 2;
  }

  const std::string_view mode = s.to == "pdf" ? MODE_CAD_TO_PDF : MODE_PDF_TO_CAD;
  s.texts.import_output_format = s.to == "dxf" ? std::string(IMPORT_OUTPUT_FORMATS[1]) : "DWG";
  const job::EngineChoice engine = s.engine == "builtin"   ? job::EngineChoice::Builtin
                                   : s.engine == "autocad" ? job::EngineChoice::AutoCAD
                                                           : job::EngineChoice::Auto;
  if (engine == job::EngineChoice::Builtin && s.to == "dwg") {
    err << "velloran-cli: " << engine::msg::DWG_OUTPUT_NOT_SUPPORTED << '\n';
    return 2;
  }
  // The option values are checked before anything is read or written, with
  // a placeholder folder; the real one is known once the sources are.
  auto checked = job::build_options(mode, s.texts, ".");
  if (std::holds_alternative<std::string>(checked)) {
    err << "velloran-cli: " << std::get<std::string>(checked) << '\n';
    return 2;
  }
  // The engine reads the insertion point as two numbers; with the engine
  // chosen outright, a point it cannot read would fail every file.
  if (const auto* pdf = std::get_if<job::PDFToCADOptions>(&std::get<job::JobOptions>(checked));
      pdf && engine == job::EngineChoice::Builtin) {
    try {
      job::import_options_for(*pdf);
    } catch (const std::invalid_argument& e) {
      err << "velloran-cli: " << e.what() << '\n';
      return 2;
    }
  }
  if (s.mirror && platform::trim_unicode(*s.mirror).empty()) {
    err << "velloran-cli: 选项 --mirror 缺少取值。\n";
    return 2;
  }
  if (s.output && platform::trim_unicode(*s.output).empty()) {
    err << "velloran-cli: " << msg::WARN_NO_OUTPUT_DIR << '\n';
    return 2;
  }

  std::optional<Shard> shard;
  if (s.shard) {
    try {
      shard = parse_shard(*s.shard, [&](const std::string& name) { return host.getenv(name); });
    } catch (const std::runtime_error& e) {
      err << "velloran-cli: " << e.what() << '\n';
      return 2;
    }
  }
  if (const auto problem = read_lists(s.lists, s.paths)) {
    err << "velloran-cli: " << *problem << '\n';
    return 2;
  }
  std::unique_ptr<ReportFile> report;
  if (s.report) {
    try {
      report = std::make_unique<ReportFile>(*s.report, host_name(),
                                            shard_text(shard.value_or(Shard{})));
    } catch (const std::runtime_error& e) {
      err << "velloran-cli: " << e.what() << '\n';
      return 2;
    }
  }

  // Sources, in the order given; folders scanned as the window scans them.
  const files::ExtensionList exts = mode == MODE_CAD_TO_PDF ? files::ExtensionList(CAD_EXTS)
                                                            : files::ExtensionList(PDF_EXTS);
  const files::ExtensionList other = mode == MODE_CAD_TO_PDF ? files::ExtensionList(PDF_EXTS)
                                                             : files::ExtensionList(CAD_EXTS);
  const auto style = files::native_path_style();
  std::vector<std::string> sources;
  std::vector<EarlyResult> early;
  // Folder scans leave out the folders this program writes into.
  std::vector<std::string> outputs;
  if (s.output) outputs.push_back(files::native_absolute_path(platform::trim_unicode(*s.output)));
  for (const auto& path : s.paths) {
    const std::string absolute = files::native_absolute_path(path);
    if (platform::is_directory(absolute)) {
      const files::SourceScan scan = files::scan_for_sources(absolute, exts, outputs);
      for (const auto& skipped : scan.skipped_folders) err << msg::SKIPPED_OUTPUT_FOLDER << skipped << '\n';
      const auto batch = files::accept_new_files(sources, scan.files, exts);
      sources.insert(sources.end(), batch.begin(), batch.end());
    } else if (!platform::path_exists(absolute)) {
      early.push_back({path, absolute, job::FileStatus::Failed,
                       std::string(msg::FILE_FAILED) + path + " " + std::string(msg::FAILURE_REASON) +
                           std::string(PATH_MISSING),
                       std::string(PATH_MISSING)});
    } else if (!files::has_extension_in(absolute, exts, style)) {
      early.push_back({path, absolute, job::FileStatus::Skipped, std::string(OTHER_MODE_SKIPPED) + path, ""});
    } else {
      const auto batch = files::accept_new_files(sources, {absolute}, exts);
      sources.insert(sources.end(), batch.begin(), batch.end());
    }
  }

  // The default output folder follows the whole list's first file, so that
  // every shard agrees on it.
  const std::string first_source = sources.empty() ? std::string() : sources.front();
  // Nothing to convert in the whole list is a mistake; an empty shard of a
  // short list is not.
  const bool nothing_found = sources.empty();
  if (shard) keep_shard(*shard, sources, early);

  std::size_t succeeded = 0;
  std::size_t failed = 0;
  Reporter reporter(out, err, s.json, progress_on_err, sources.size(), report.get());
  for (const auto& r : early) {
    reporter.early(r);
    (r.status == job::FileStatus::Failed ? failed : succeeded) += 1;
  }
  if (nothing_found) {
    err << NOTHING_FOUND << '\n';
    return 1;
  }
  bool job_failed = false;
  int stop_signal = 0;
  if (!sources.empty()) {
    const std::string output_dir =
        s.output ? platform::trim_unicode(*s.output)
                 : files::output_dir_for_first_file(
                       first_source, mode == MODE_CAD_TO_PDF ? DEFAULT_PLOT_OUTPUT_SUFFIX : DEFAULT_IMPORT_OUTPUT_SUFFIX,
                       style);
    auto built = job::build_options(mode, s.texts, output_dir);
    job::JobRequest request{std::string(mode), sources, std::get<job::JobOptions>(std::move(built)), engine,
                            job::EngineRun{s.jobs, s.max_seconds, s.max_memory, s.confine}};
    if (s.mirror) request.mirror_root = files::native_absolute_path(*s.mirror);
    if (s.merge) request.merge_target = files::native_absolute_path(platform::trim_unicode(*s.merge));
    request.fallback_report = s.verbose;
    job::JobControl control;
    const job::JobSeams seams{host.com(), host.registry(), host.clock()};
    const StopOnSignal stop_on_signal(control);
    job::run_convert_job(request, seams, control, reporter);
    stop_signal = stop_on_signal.signal();
    if (reporter.refused()) return 2;
    succeeded += reporter.counts().succeeded;
    failed += reporter.counts().failed;
    job_failed = reporter.failed();
  }
  job::JobCounts total;
  total.succeeded = succeeded;
  total.failed = failed;
  // A job stopped by a signal says so, with the files it left.
  total.unprocessed = reporter.counts().unprocessed;
  total.stopped = reporter.counts().stopped;
  // An interrupted job has said why; a count of its files would read as
  // a finished one.
  if (job_failed) return 1;
  if (s.json) {
    err << job::summary_text(total) << '\n';
  } else {
    out << job::summary_text(total) << '\n';
  }
  // Stopped by a signal: the shell's status for it, the files left undone.
  if (stop_signal) return 128 + stop_signal;
  return failed > 0 || job_failed || reporter.report_failed() ? 1 : 0;
}

}  // namespace velloran::cli
