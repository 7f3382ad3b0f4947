// The built-in engine over folders of real files, beside the peers that do
// the same work on Debian.
//
//   engine_bench [--dxf DIR] [--pdf DIR] [--dwg DIR] [--dwg-worker PATH] [--peers]
//                [--generated MB,MB,...] [--per-process N] [--cli PATH] [benchmark flags]
//
// --dxf: every .dxf in DIR converted to PDF, one benchmark per file.
// --dwg: every .dwg in DIR converted to PDF through the worker process
//   (velloran-dwg beside this program or one folder up, or --dwg-worker),
//   one benchmark per file; then the medians of the worker's own account
//   (reading, plotting and writing) and the cost of starting one worker.
// --pdf: every .pdf in DIR imported (page 1) to DXF.
// After the runs, the median and total time per file of each folder.
// --peers: the same files through `librecad dxf2pdf` and through
//   `pdftops` + `pstoedit -f dxf_s`, one process per file as a batch would,
//   timed once each; the ratio of medians is printed.
// --per-process N: instead of the in-process runs, each file of --dxf and
//   --pdf converted by its own velloran-cli process (beside this program or
//   one folder up, or --cli), as a script that starts one process per
//   drawing does; with --peers, LibreCAD and pdftops + pstoedit the same way,
//   one process per file. N rounds; in each round every file goes through
//   ours and the peer in turn, so that the load of a busy machine falls on
//   both alike. Prints per file the median of the rounds, then per folder
//   the median over the files and the ratio to the peer; also what starting
//   costs alone (`velloran-cli --version`, a one-line drawing).
// --generated: drawings of the given sizes in MB (lines, arcs, polylines and
//   text), each converted in a child process; prints time and peak memory,
//   to show both linear in the size.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/convert.h"
#include "engine/dwg/process.h"
#include "engine/dwg/worker.h"

namespace {

namespace fs = std::filesystem;
using namespace velloran;
using Clock = std::chrono::steady_clock;

fs::path scratch_dir() {
  static const fs::path dir = [] {
    fs::path p = fs::temp_directory_path() / ("velloran_engine_bench_" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  return dir;
}

std::vector<fs::path> files_in(const std::string& dir, const std::string& ext) {
  std::vector<fs::path> out;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    std::fprintf(stderr, "engine_bench: not a folder: %s\n", dir.c_str());
    return out;
  }
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string e = entry.path().extension().string();
    std::transform(e.begin(), e.end(), e.begin(), ::tolower);
    if (entry.is_regular_file() && e == ext) out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Converts one file; a file the engine refuses is reported, not fatal.
bool convert_one(const fs::path& source, bool to_pdf, std::string* error = nullptr) {
  const fs::path target = scratch_dir() / (source.stem().string() + (to_pdf ? ".pdf" : ".dxf"));
  try {
    if (to_pdf) {
      engine::convert_cad_to_pdf(source.string(), target.string(), engine::plot::PlotOptions{});
    } else {
      engine::convert_pdf_to_dxf(source.string(), target.string(), engine::pdfin::ImportOptions{});
    }
    return true;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
}

std::string dwg_worker_path;

struct DwgTimes {
  std::vector<double> read_ms, plot_write_ms, overhead_ms;
};
std::map<std::string, DwgTimes> dwg_times;  // per file

bool convert_dwg(const fs::path& source, std::string* error = nullptr) {
  const fs::path target = scratch_dir() / (source.stem().string() + "_dwg.pdf");
  try {
    engine::dwg::WorkerOptions w;
    w.executable = dwg_worker_path;
    const auto r = engine::dwg::convert_dwg_to_pdf(source.string(), target.string(), engine::plot::PlotOptions{}, w);
    DwgTimes& t = dwg_times[source.filename().string()];
    t.read_ms.push_back(r.read_ms);
    t.plot_write_ms.push_back(r.plot_ms + r.write_ms);
    t.overhead_ms.push_back(r.total_ms - r.read_ms - r.plot_ms - r.write_ms);
    return true;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
}

std::string find_dwg_worker(const char* argv0) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) self = argv0;
  for (const fs::path& p : {self.parent_path() / "velloran-dwg", self.parent_path().parent_path() / "velloran-dwg"}) {
    if (fs::exists(p)) return p.string();
  }
  return "velloran-dwg";
}

// Real time per file and group, gathered from the benchmark runs.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      const std::string name = run.benchmark_name();
      const std::string group = name.substr(0, name.find('/'));
      // Adjusted times are per iteration, in the run's own unit.
      const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      times_ms_[group].push_back(seconds * 1e3);
    }
  }
  const std::map<std::string, std::vector<double>>& times_ms() const { return times_ms_; }

 private:
  std::map<std::string, std::vector<double>> times_ms_;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double total(const std::vector<double>& v) {
  double t = 0;
  for (double x : v) t += x;
  return t;
}

// Runs a shell-free command line; returns wall time in milliseconds or a
// negative number when it failed. A command still running after
// `limit_ms` (0: no limit) is killed and counts as failed at that time.
double time_command(const std::vector<std::string>& argv, double limit_ms = 0) {
  const auto start = Clock::now();
  // A child must not print again what the parent has buffered.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  if (limit_ms > 0) {
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::duration<double, std::milli>(Clock::now() - start).count() > limit_ms) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -limit_ms;
      }
      ::usleep(200);
    }
  } else {
    ::waitpid(pid, &status, 0);
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -ms;
}

void run_peers(const std::vector<fs::path>& dxfs, const std::vector<fs::path>& pdfs,
               const std::map<std::string, std::vector<double>>& ours) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!dxfs.empty()) {
    std::vector<double> times;
    int failed = 0;
    const fs::path out = scratch_dir() / "librecad";
    fs::create_directories(out);
    for (const auto& f : dxfs) {
      const double ms = time_command({"librecad", "dxf2pdf", "-a", "-t", out.string(), f.string()});
      if (ms < 0) ++failed;
      times.push_back(std::abs(ms));
    }
    const auto it = ours.find("dxf_to_pdf");
    const double our_median = it == ours.end() ? 0 : median(it->second);
    std::printf("peer librecad dxf2pdf: median %.1f ms, total %.1f ms, %d failed; ours median %.2f ms; ratio %.1fx\n",
                median(times), total(times), failed, our_median, our_median > 0 ? median(times) / our_median : 0.0);
  }
  if (!pdfs.empty()) {
    std::vector<double> times;
    int failed = 0;
    for (const auto& f : pdfs) {
      const fs::path ps = scratch_dir() / (f.stem().string() + ".ps");
      const fs::path dxf = scratch_dir() / (f.stem().string() + "_pstoedit.dxf");
      const double a = time_command({"pdftops", "-f", "1", "-l", "1", f.string(), ps.string()});
      const double b = a < 0 ? -1 : time_command({"pstoedit", "-q", "-f", "dxf_s", ps.string(), dxf.string()});
      if (a < 0 || b < 0) ++failed;
      times.push_back(std::abs(a) + std::abs(b));
    }
    const auto it = ours.find("pdf_to_dxf");
    const double our_median = it == ours.end() ? 0 : median(it->second);
    std::printf(
        "peer pdftops + pstoedit -f dxf_s: median %.1f ms, total %.1f ms, %d failed; ours median %.2f ms; ratio "
        "%.1fx\n",
        median(times), total(times), failed, our_median, our_median > 0 ? median(times) / our_median : 0.0);
  }
}

// One process per file: velloran-cli beside the peers, as users start them.
std::string find_cli(const std::string& given) {
  if (!given.empty()) return given;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  for (const fs::path& p : {self.parent_path() / "velloran-cli", self.parent_path().parent_path() / "velloran-cli"}) {
    if (fs::exists(p)) return p.string();
  }
  return "velloran-cli";
}

// Times of one kind of work: per file, one entry per round; failures counted.
struct ProcessTimes {
  std::map<std::string, std::vector<double>> per_file;
  std::set<std::string> failed_files;
  int failed = 0;
  void add(const fs::path& f, double ms) {
    if (ms < 0) {
      ++failed;
      failed_files.insert(f.filename().string());
    }
    per_file[f.filename().string()].push_back(std::abs(ms));
  }
  double file_median(const std::string& name) const {
    const auto it = per_file.find(name);
    return it == per_file.end() ? 0 : median(it->second);
  }
  // The median over the files of each file's median, leaving out `except`.
  double overall(const std::set<std::string>& except = {}) const {
    std::vector<double> m;
    for (const auto& [name, t] : per_file) {
      if (!except.count(name)) m.push_back(median(t));
    }
    return median(m);
  }
};

void print_process_group(const char* group, const std::vector<fs::path>& files, const ProcessTimes& ours,
                         const ProcessTimes& peer, const char* peer_name, int rounds) {
  const bool with_peer = !peer.per_file.empty();
  for (const auto& f : files) {
    const std::string name = f.filename().string();
    if (with_peer) {
      std::printf("per-process %s %s: ours %.1f ms, %s %.1f ms (%.1fx)\n", group, name.c_str(), ours.file_median(name),
                  peer_name, peer.file_median(name), peer.file_median(name) / ours.file_median(name));
    } else {
      std::printf("per-process %s %s: ours %.1f ms\n", group, name.c_str(), ours.file_median(name));
    }
  }
  std::printf("per-process %s: %zu files x %d rounds, median per file: ours %.1f ms (%d failed runs)", group,
              files.size(), rounds, ours.overall(), ours.failed);
  if (with_peer) {
    std::printf(", %s %.1f ms (%d failed runs); ratio %.1fx", peer_name, peer.overall(), peer.failed,
                peer.overall() / ours.overall());
  }
  std::printf("\n");
  if (with_peer && !(peer.failed_files.empty() && ours.failed_files.empty())) {
    // A run that failed or was stopped says little about speed: the same
    // over the files that both converted every time.
    std::set<std::string> either = peer.failed_files;
    either.insert(ours.failed_files.begin(), ours.failed_files.end());
    std::printf("per-process %s, %zu files that both converted: ours %.1f ms, %s %.1f ms; ratio %.1fx\n", group,
                files.size() - either.size(), ours.overall(either), peer_name, peer.overall(either),
                peer.overall(either) / ours.overall(either));
  }
}

void run_per_process(int rounds, const std::string& cli, const std::vector<fs::path>& dxfs,
                     const std::vector<fs::path>& pdfs, bool peers) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const fs::path out = scratch_dir() / "per_process";
  const fs::path peer_out = scratch_dir() / "per_process_peer";
  fs::create_directories(out);
  fs::create_directories(peer_out);
  const auto ours_dxf = [&](const fs::path& f) {
    return time_command({cli, "--engine", "builtin", "-o", out.string(), f.string()});
  };
  const auto ours_pdf = [&](const fs::path& f) {
    return time_command({cli, "--engine", "builtin", "--to", "dxf", "-o", out.string(), f.string()});
  };
  // A peer that hangs on a file (LibreCAD on some MTEXT) must not stop the
  // measurement: after 20 seconds it counts as failed, at that time.
  constexpr double kPeerLimitMs = 20000;
  const auto librecad = [&](const fs::path& f) {
    return time_command({"librecad", "dxf2pdf", "-a", "-t", peer_out.string(), f.string()}, kPeerLimitMs);
  };
  const auto pstoedit = [&](const fs::path& f) {
    const fs::path ps = peer_out / (f.stem().string() + ".ps");
    const fs::path dxf = peer_out / (f.stem().string() + ".dxf");
    const double a = time_command({"pdftops", "-f", "1", "-l", "1", f.string(), ps.string()}, kPeerLimitMs);
    if (a < 0) return a;
    const double b = time_command({"pstoedit", "-q", "-f", "dxf_s", ps.string(), dxf.string()}, kPeerLimitMs);
    return b < 0 ? b - a : a + b;
  };
  // What starting alone costs: no conversion, and the smallest drawing.
  const fs::path one_line = scratch_dir() / "one_line.dxf";
  {
    std::ofstream o(one_line, std::ios::binary);
    o << "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n100\n21\n50\n31\n0\n0\nENDSEC\n0\nEOF\n";
  }
  ProcessTimes version, line, ours_d, ours_p, peer_d, peer_p;
  // Round 0 fills the page cache for every program and file; it is not counted.
  for (int round = 0; round <= rounds; ++round) {
    std::fprintf(stderr, "per-process: round %d of %d%s\n", round, rounds, round == 0 ? " (warm-up, not counted)" : "");
    ProcessTimes scratch;
    const bool counted = round > 0;
    (counted ? version : scratch).add("--version", time_command({cli, "--version"}));
    (counted ? line : scratch).add(one_line, ours_dxf(one_line));
    for (const auto& f : dxfs) {
      (counted ? ours_d : scratch).add(f, ours_dxf(f));
      if (peers) (counted ? peer_d : scratch).add(f, librecad(f));
    }
    for (const auto& f : pdfs) {
      (counted ? ours_p : scratch).add(f, ours_pdf(f));
      if (peers) (counted ? peer_p : scratch).add(f, pstoedit(f));
    }
  }
  std::printf("per-process velloran-cli --version: median %.1f ms; a one-line drawing to PDF: median %.1f ms\n",
              version.overall(), line.overall());
  if (!dxfs.empty()) print_process_group("dxf_to_pdf", dxfs, ours_d, peer_d, "librecad dxf2pdf", rounds);
  if (!pdfs.empty()) print_process_group("pdf_to_dxf", pdfs, ours_p, peer_p, "pdftops + pstoedit", rounds);
}

// A drawing of about `megabytes` MB: rows of lines, arcs, polylines and text
// on a few layers, in the R2000 form.
void write_generated(const fs::path& path, double megabytes) {
  std::ofstream out(path, std::ios::binary);
  out << "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n";
  out << "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n";
  for (int i = 0; i < 4; ++i) out << "0\nLAYER\n2\nL" << i << "\n70\n0\n62\n" << (i + 1) << "\n6\nCONTINUOUS\n";
  out << "0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
  const auto limit = static_cast<std::streamoff>(megabytes * 1024 * 1024);
  for (long i = 0; out.tellp() < limit; ++i) {
    const double x = static_cast<double>(i % 1000) * 10, y = static_cast<double>(i / 1000) * 10;
    const int layer = static_cast<int>(i % 4);
    switch (i % 4) {
      case 0:
        out << "0\nLINE\n8\nL" << layer << "\n10\n" << x << "\n20\n" << y << "\n30\n0\n11\n" << x + 8 << "\n21\n"
            << y + 6 << "\n31\n0\n";
        break;
      case 1:
        out << "0\nARC\n8\nL" << layer << "\n10\n" << x + 4 << "\n20\n" << y + 4 << "\n30\n0\n40\n3\n50\n0\n51\n270\n";
        break;
      case 2:
        out << "0\nLWPOLYLINE\n8\nL" << layer << "\n90\n4\n70\n1\n10\n" << x << "\n20\n" << y << "\n10\n" << x + 5
            << "\n20\n" << y << "\n42\n0.4\n10\n" << x + 5 << "\n20\n" << y + 5 << "\n10\n" << x << "\n20\n" << y + 5
            << "\n";
        break;
      default:
        out << "0\nTEXT\n8\nL" << layer << "\n10\n" << x << "\n20\n" << y << "\n30\n0\n40\n2\n1\nR" << i << "\n";
        break;
    }
  }
  out << "0\nENDSEC\n0\nEOF\n";
}

std::string self_path;

void run_generated(const std::string& sizes) {
  std::size_t at = 0;
  while (at < sizes.size()) {
    const std::size_t comma = sizes.find(',', at);
    const double mb = std::atof(sizes.substr(at, comma - at).c_str());
    at = comma == std::string::npos ? sizes.size() : comma + 1;
    const fs::path path = scratch_dir() / ("generated_" + std::to_string(static_cast<int>(mb)) + ".dxf");
    write_generated(path, mb);
    const auto size = fs::file_size(path);
    const auto start = Clock::now();
    // A child must not print again what the parent has buffered.
    std::fflush(nullptr);
    // A fresh program image, so that the peak is the conversion's own and
    // not what this process had touched before the fork.
    const pid_t pid = ::fork();
    if (pid == 0) {
      const std::string file = path.string();
      char flag[] = "--convert-one";
      char* args[] = {const_cast<char*>(self_path.c_str()), flag, const_cast<char*>(file.c_str()), nullptr};
      ::execv(self_path.c_str(), args);
      ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const double peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    const double file_mb = static_cast<double>(size) / (1024.0 * 1024.0);
    std::printf(
        "generated %.1f MB: %s in %.0f ms (%.1f ms/MB), peak memory %.0f MB (limit 10 x size + 50 = %.0f MB)\n",
        file_mb, WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "converted" : "FAILED", ms, ms / file_mb, peak_mb,
        10 * file_mb + 50);
    fs::remove(path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The child of --generated: one conversion, its failure on stderr.
  if (argc == 3 && std::string(argv[1]) == "--convert-one") {
    std::string error;
    const bool ok = convert_one(argv[2], true, &error);
    if (!ok) std::fprintf(stderr, "generated %s: %s\n", argv[2], error.c_str());
    return ok ? 0 : 1;
  }
  {
    std::error_code ec;
    self_path = fs::read_symlink("/proc/self/exe", ec).string();
  }
  std::string dxf_dir, pdf_dir, dwg_dir, generated, cli;
  bool peers = false;
  int per_process = 0;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--dxf" && i + 1 < argc) {
      dxf_dir = argv[++i];
    } else if (a == "--dwg" && i + 1 < argc) {
      dwg_dir = argv[++i];
    } else if (a == "--dwg-worker" && i + 1 < argc) {
      dwg_worker_path = argv[++i];
    } else if (a == "--pdf" && i + 1 < argc) {
      pdf_dir = argv[++i];
    } else if (a == "--generated" && i + 1 < argc) {
      generated = argv[++i];
    } else if (a == "--peers") {
      peers = true;
    } else if (a == "--per-process" && i + 1 < argc) {
      per_process = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--cli" && i + 1 < argc) {
      cli = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  int rest_argc = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_argc, rest.data());

  std::vector<fs::path> dxfs, pdfs;
  if (!dxf_dir.empty()) dxfs = files_in(dxf_dir, ".dxf");
  if (!pdf_dir.empty()) pdfs = files_in(pdf_dir, ".pdf");
  if (per_process > 0) {
    run_per_process(per_process, find_cli(cli), dxfs, pdfs, peers);
    std::error_code ignored;
    fs::remove_all(scratch_dir(), ignored);
    return 0;
  }
  for (const auto& f : dxfs) {
    std::string error;
    if (!convert_one(f, true, &error)) {
      std::printf("dxf_to_pdf %s: refused: %s\n", f.filename().c_str(), error.c_str());
      continue;
    }
    benchmark::RegisterBenchmark(("dxf_to_pdf/" + f.filename().string()).c_str(),
                                 [f](benchmark::State& state) {
                                   for (auto _ : state) convert_one(f, true);
                                 })
        ->Unit(benchmark::kMillisecond);
  }
  if (dwg_worker_path.empty()) dwg_worker_path = find_dwg_worker(argv[0]);
  std::vector<fs::path> dwgs;
  if (!dwg_dir.empty()) dwgs = files_in(dwg_dir, ".dwg");
  for (const auto& f : dwgs) {
    std::string error;
    if (!convert_dwg(f, &error)) {
      std::printf("dwg_to_pdf %s: refused: %s\n", f.filename().c_str(), error.c_str());
      continue;
    }
    benchmark::RegisterBenchmark(("dwg_to_pdf/" + f.filename().string()).c_str(),
                                 [f](benchmark::State& state) {
                                   for (auto _ : state) convert_dwg(f);
                                 })
        ->Unit(benchmark::kMillisecond);
  }
  for (const auto& f : pdfs) {
    std::string error;
    if (!convert_one(f, false, &error)) {
      std::printf("pdf_to_dxf %s: refused: %s\n", f.filename().c_str(), error.c_str());
      continue;
    }
    benchmark::RegisterBenchmark(("pdf_to_dxf/" + f.filename().string()).c_str(),
                                 [f](benchmark::State& state) {
                                   for (auto _ : state) convert_one(f, false);
                                 })
        ->Unit(benchmark::kMillisecond);
  }
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [group, times] : reporter.times_ms()) {
    std::printf("%s: %zu files, median %.2f ms, total %.1f ms per pass\n", group.c_str(), times.size(), median(times),
                total(times));
  }
  if (!dwgs.empty()) {
    // Per file the median of its runs; then the median over the files.
    std::vector<double> reads, plots, rests;
    for (const auto& [name, t] : dwg_times) {
      std::printf("dwg_to_pdf %s: reading %.2f ms, plotting and writing %.2f ms, process start and the rest %.2f ms\n",
                  name.c_str(), median(t.read_ms), median(t.plot_write_ms), median(t.overhead_ms));
      reads.push_back(median(t.read_ms));
      plots.push_back(median(t.plot_write_ms));
      rests.push_back(median(t.overhead_ms));
    }
    std::printf("dwg_to_pdf, median over the files: reading %.2f ms, plotting and writing %.2f ms, process start and "
                "the rest %.2f ms\n",
                median(reads), median(plots), median(rests));
    // Starting and reaping one worker that does nothing (usage error).
    std::vector<double> start_ms;
    for (int i = 0; i < 50; ++i) {
      const auto t = Clock::now();
      engine::dwg::run_child({dwg_worker_path}, engine::dwg::ChildLimits{});
      start_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    }
    std::printf("dwg worker start and exit: median %.2f ms over %zu runs\n", median(start_ms), start_ms.size());
  }
  if (peers) run_peers(dxfs, pdfs, reporter.times_ms());
  if (!generated.empty()) run_generated(generated);
  std::error_code ignored;
  fs::remove_all(scratch_dir(), ignored);
  return 0;
}
