#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace corvale::platform {

using Json = nlohmann::json;
// Keeps members in insertion order, for answers whose key order is fixed.
using OrderedJson = nlohmann::ordered_json;

// Deepest nesting of arrays and objects that parse_json_text accepts.
inline constexpr int max_json_depth = 127;

// One strict RFC 8259 value with optional surrounding whitespace, nested at most
// max_json_depth levels; a repeated member name keeps its last value. Nothing on any fault.
std::optional<Json> parse_json_text(std::string_view text);

}  // namespace corvale::platform
