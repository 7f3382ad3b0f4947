// How stored values become the window's variables on restore. Nothing here
// validates: a stored text a job would refuse is restored as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velloran::settings {

// Text rule: a JSON string gives itself, untrimmed; an integer its decimal
// notation. Values the program never writes for text members give their
// compact JSON text: true, false, null, 1.5, [1,2], {"a":1}.
std::string persisted_text(const nlohmann::ordered_json& value);

// Truth rule: false for JSON false, null, the number zero, "", [] and {};
// true for every other value, so the string "false" is true.
bool persisted_truth(const nlohmann::ordered_json& value);

// The member `key` of `section` by the text or truth rule; nullopt when
// `section` is not an object or has no such member, in which case the
// variable keeps its value.
std::optional<std::string> text_member(const nlohmann::ordered_json& section,
                                       std::string_view key);
std::optional<bool> truth_member(const nlohmann::ordered_json& section, std::string_view key);

// The member `key` of `document` when it is an object, else an empty
// object, so that a damaged section leaves only its own variables alone.
nlohmann::ordered_json section_of(const nlohmann::ordered_json& document, std::string_view key);

}  // namespace velloran::settings
