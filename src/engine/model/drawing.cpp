#include "engine/model/drawing.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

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

std::optional<std::uint64_t> handle_value(std::string_view hex) {
  if (hex.empty() || hex.size() > 16) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : hex) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = (v << 4) | static_cast<std::uint64_t>(d);
  }
  return v;
}

void apply_draw_order(Block& block, const std::vector<SortHandle>& table) {
  if (table.empty() || block.entities.size() < 2) return;
  std::unordered_map<std::uint64_t, std::uint64_t> sort_of;
  for (const SortHandle& s : table) sort_of.emplace(s.entity, s.sort);
  std::vector<std::uint64_t> keys;
  keys.reserve(block.entities.size());
  std::uint64_t before = 0;
  for (const Entity& e : block.entities) {
    if (const auto own = handle_value(e.props.handle)) {
      const auto it = sort_of.find(*own);
      before = it == sort_of.end() ? *own : it->second;
    }
    keys.push_back(before);
  }
  if (std::is_sorted(keys.begin(), keys.end())) return;
  std::vector<std::size_t> order(keys.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<Entity> moved;
  moved.reserve(keys.size());
  for (Entity& e : block.entities) moved.push_back(std::move(e));
  std::vector<Entity> sorted;
  sorted.reserve(moved.size());
  for (std::size_t i : order) sorted.push_back(std::move(moved[i]));
  block.entities = std::move(sorted);
}

}  // namespace velloran::engine
