// Small drawings built in code for the plot stage's tests.
#pragma once

#include <string>
#include <utility>

#include "engine/model/drawing.h"
#include "engine/plot/scene.h"
#include "engine/support/recording_device.h"

namespace velloran::engine::plot::fixtures {

inline Drawing drawing() {
  Drawing d;
  d.layers[table_key("0")] = Layer{.name = "0"};
  d.blocks[table_key("*Model_Space")] = Block{.name = "*Model_Space"};
  return d;
}

inline Block& model(Drawing& d) { return d.blocks[table_key("*Model_Space")]; }

inline Layer& add_layer(Drawing& d, const std::string& name, int aci = 7) {
  Layer& l = d.layers[table_key(name)];
  l.name = name;
  l.color = Color{aci, {}};
  return l;
}

inline Block& add_block(Drawing& d, const std::string& name) {
  Block& b = d.blocks[table_key(name)];
  b.name = name;
  return b;
}

inline Entity entity(Geometry g, const std::string& layer = "0") {
  Entity e;
  e.props.layer = layer;
  e.geometry = std::move(g);
  return e;
}

inline Entity line(double x0, double y0, double x1, double y1, const std::string& layer = "0") {
  return entity(LineEnt{{x0, y0, 0}, {x1, y1, 0}}, layer);
}

inline Entity insert(const std::string& block, Vec3 at = {}, const std::string& layer = "0") {
  InsertEnt i;
  i.block = block;
  i.insert = at;
  return entity(i, layer);
}

// The primitives of the active layout in layout units.
inline Scene collect(const Drawing& d, const PlotOptions& options = {}) {
  testing::RecordingDevice device;
  Scene scene;
  collect_layout(d, options, device, scene);
  return scene;
}

}  // namespace velloran::engine::plot::fixtures
