// The UI thread's side of a job: one tick of the queue drain, with the log
// view already holding many lines, and a batch of files appended to the list
// in one go. Needs an X display (run under scripts/with-xvfb.sh).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "app/velloran_app.h"
#include "support/window_fixture.h"

namespace {

using namespace velloran;

struct Window {
  test::TempDir scratch;
  test::TestHost host{scratch.make_dir("bin")};
  test::RecordingDialogs dialogs;
  std::unique_ptr<tk::Interp> interp = tk::Interp::create();
  std::unique_ptr<VelloranApp> app;
  Window() { app = std::make_unique<VelloranApp>(*interp, AppEnvironment{host, dialogs, false}); }
};

// Messages of one file of a job, as the worker posts them.
void post_file(MessageQueue& q, int i) {
  q.post("status", "正在处理：drawing_" + std::to_string(i) + ".dwg (" + std::to_string(i) + "/10000)");
  q.post("log", "[" + std::to_string(i) + "/10000] D:\\Projects\\Site A\\drawing_" + std::to_string(i) + ".dwg");
  q.post("log", "成功输出：D:\\Projects\\Site A\\Site A_PDF\\drawing_" + std::to_string(i) + ".pdf");
  q.post("progress", std::to_string(i));
}

// One tick applying the messages of 10 files, with `range(0)` log lines
// already in the view: the cost must not grow with the log.
void BM_PollTickWithLongLog(benchmark::State& state) {
  Window w;
  const auto existing = state.range(0);
  std::string block;
  for (int i = 0; i < 1000; ++i) block += "[12:00:00] 成功输出：D:\\Projects\\Site A\\Site A_PDF\\drawing.pdf\n";
  for (int64_t i = 0; i < existing / 1000; ++i) w.interp->call({w.app->log_text, "insert", "end", block});
  w.interp->update();
  int n = 0;
  for (auto _ : state) {
    for (int k = 0; k < 10; ++k) post_file(*w.app->msg_queue, ++n);
    w.app->_poll_queue();
    w.interp->update();  // the redraw is part of what the user waits for
  }
  state.counters["log_lines"] = static_cast<double>(existing);
}
BENCHMARK(BM_PollTickWithLongLog)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Adding a batch of paths to the list box: one insert call for the batch.
void BM_AppendRowsToList(benchmark::State& state) {
  Window w;
  std::vector<tk::Arg> words{w.app->file_listbox, "insert", "end"};
  for (int64_t i = 0; i < state.range(0); ++i) words.emplace_back("D:\\Projects\\drawing_" + std::to_string(i) + ".dwg");
  for (auto _ : state) {
    w.interp->call({w.app->file_listbox, "delete", 0, "end"});
    w.interp->call(words);
    w.interp->update();
  }
}
BENCHMARK(BM_AppendRowsToList)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "ui_tick_bench needs an X display (scripts/with-xvfb.sh)\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
