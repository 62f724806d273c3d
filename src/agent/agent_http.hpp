#pragma once

#include <optional>
#include <string_view>

#include "platform/sys/json.hpp"

namespace corvale {

// One HTTP/1.0 GET of the path on the agent's local interface at 127.0.0.1:8765: the JSON
// value that forms the body of its answer, or nothing when the agent does not answer in any
// way (nothing listening, a time-out, an answer that is not JSON). Blocks; never on the UI
// thread.
std::optional<platform::Json> agent_get(std::string_view path);

}  // namespace corvale
