#include "engine/model/drawing.h"

namespace velloran::engine {

std::string table_key(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

namespace {
template <class Map>
const typename Map::mapped_type* find_in(const Map& map, std::string_view name) {
  auto it = map.find(table_key(name));
  return it == map.end() ? nullptr : &it->second;
}
}  // namespace

const Block* Drawing::model_space() const { return find_in(blocks, "*MODEL_SPACE"); }
const Block* Drawing::block(std::string_view name) const { return find_in(blocks, name); }
const Layer* Drawing::layer(std::string_view name) const { return find_in(layers, name); }
const Linetype* Drawing::linetype(std::string_view name) const { return find_in(linetypes, name); }
const TextStyle* Drawing::text_style(std::string_view name) const { return find_in(text_styles, name); }

}  // namespace velloran::engine
