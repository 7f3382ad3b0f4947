#include "engine/plot/text_layout.h"

namespace velloran::engine::plot {

// Placeholder until text layout lands: codes are not interpreted.
std::vector<LaidOutRun> text_runs(const std::string& content, const LaidOutRun& base) {
  LaidOutRun run = base;
  run.text = content;
  return {run};
}

TextLayout layout_mtext(const MTextEnt& mtext, const TextStyle*, double default_height, const MeasureFn& measure) {
  TextLayout layout;
  LaidOutRun run;
  run.text = mtext.contents;
  run.height = mtext.char_height > 0 ? mtext.char_height : default_height;
  run.y = -run.height;
  layout.max_x = measure(run);
  layout.min_y = run.y;
  layout.runs.push_back(run);
  return layout;
}

}  // namespace velloran::engine::plot
