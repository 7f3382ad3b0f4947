// velloran-dwg: reads one DWG drawing, plots it and writes the PDF. Started
// by the engine for each DWG (see engine/dwg/worker.h) under limits of time
// and memory; it reports on standard error and through its exit status.
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "engine/dwg/worker.h"
#include "engine/errors.h"
#include "engine/messages.h"

using namespace velloran::engine;

int main(int argc, char** argv) {
  std::string source, target;
  plot::PlotOptions options;
  if (!dwg::parse_worker_arguments(argc, argv, source, target, options)) {
    std::fprintf(stderr, "usage: velloran-dwg [--paper NAME] [--style CTB] [--center 0|1] [--fit 0|1] "
                         "[--lineweights 0|1] [--folder DIR] -- SOURCE.dwg TARGET.pdf\n");
    return 2;
  }
  try {
    const dwg::WorkerReport r = dwg::plot_dwg_in_process(source, target, options);
    std::fprintf(stderr, "%.*sread_ms=%.3f plot_ms=%.3f write_ms=%.3f\n",
                 static_cast<int>(dwg::kWorkerTimingTag.size()), dwg::kWorkerTimingTag.data(), r.read_ms,
                 r.plot_ms, r.write_ms);
    return 0;
  } catch (const std::bad_alloc&) {
    return dwg::kWorkerExitMemory;
  } catch (const ConversionError& e) {
    std::fprintf(stderr, "%.*s%s\n", static_cast<int>(dwg::kWorkerErrorTag.size()), dwg::kWorkerErrorTag.data(),
                 e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%.*s%.*s%s\n", static_cast<int>(dwg::kWorkerErrorTag.size()), dwg::kWorkerErrorTag.data(),
                 static_cast<int>(msg::DWG_READ_FAILED.size()), msg::DWG_READ_FAILED.data(), e.what());
    return 1;
  }
}
