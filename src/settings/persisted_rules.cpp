#include "settings/persisted_rules.h"

namespace velloran::settings {

namespace {

const nlohmann::ordered_json* member(const nlohmann::ordered_json& section, std::string_view key) {
  if (!section.is_object()) return nullptr;
  const auto it = section.find(std::string(key));
  return it == section.end() ? nullptr : &*it;
}

}  // namespace

std::string persisted_text(const nlohmann::ordered_json& value) {
  using Type = nlohmann::ordered_json::value_t;
  switch (value.type()) {
    case Type::string:
      return value.get<std::string>();
    case Type::number_integer:
      return std::to_string(value.get<std::int64_t>());
    case Type::number_unsigned:
      return std::to_string(value.get<std::uint64_t>());
    default:
      return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
}

bool persisted_truth(const nlohmann::ordered_json& value) {
  using Type = nlohmann::ordered_json::value_t;
  switch (value.type()) {
    case Type::null:
    case Type::discarded:
      return false;
    case Type::boolean:
      return value.get<bool>();
    case Type::number_integer:
      return value.get<std::int64_t>() != 0;
    case Type::number_unsigned:
      return value.get<std::uint64_t>() != 0;
    case Type::number_float:
      return value.get<double>() != 0.0;
    case Type::string:
      return !value.get_ref<const std::string&>().empty();
    case Type::array:
    case Type::object:
    case Type::binary:
      return !value.empty();
  }
  return true;
}

std::optional<std::string> text_member(const nlohmann::ordered_json& section,
                                       std::string_view key) {
  const auto* value = member(section, key);
  if (value == nullptr) return std::nullopt;
  return persisted_text(*value);
}

std::optional<bool> truth_member(const nlohmann::ordered_json& section, std::string_view key) {
  const auto* value = member(section, key);
  if (value == nullptr) return std::nullopt;
  return persisted_truth(*value);
}

nlohmann::ordered_json section_of(const nlohmann::ordered_json& document, std::string_view key) {
  const auto* value = member(document, key);
  if (value == nullptr || !value->is_object()) return nlohmann::ordered_json::object();
  return *value;
}

}  // namespace velloran::settings
