// The job's own overhead per file: the whole plot sequence against the
// scripted AutoCAD answering at once, on a virtual clock, with every message
// posted into the queue. What remains is the program's work per file.
#include <benchmark/benchmark.h>

#include "app/constants.h"
#include "app/worker_message.h"
#include "job/convert_job.h"
#include "platform/in_memory_registry.h"
#include "platform/table_com_client.h"
#include "support/scripted_autocad.h"
#include "support/temp_dir.h"

namespace {

using namespace velloran;

void BM_JobOverheadPerFile(benchmark::State& state) {
  test::TempDir scratch;
  const auto n = state.range(0);
  std::vector<std::string> files;
  for (int64_t i = 0; i < n; ++i) files.push_back(scratch.write_file("src/d" + std::to_string(i) + ".dwg", "x"));
  test::ScriptedAutocad acad;
  acad.write_output_on("Plot.PlotToFile", 16);
  platform::TableComClient com;
  com.register_progid("AutoCAD.Application", acad.factory());
  platform::InMemoryRegistry registry;
  job::CADToPDFOptions options{"DWG To PDF.pc3", "ISO_A4_(210.00_x_297.00_MM)", true, "monochrome.ctb", true, true,
                               true, false, true, true, scratch.sub("out")};
  MessageQueue queue;
  for (auto _ : state) {
    platform::VirtualClock clock;
    job::JobControl control;
    job::PostingObserver observer([&](std::string_view k, std::string_view p) { queue.post(k, p); });
    job::run_convert_job(job::JobRequest{std::string(MODE_CAD_TO_PDF), files, options, job::EngineChoice::AutoCAD, 1},
                         job::JobSeams{com, registry, clock}, control, observer);
    while (queue.try_take()) {
    }
    acad.clear_calls();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_JobOverheadPerFile)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
