#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "platform/core/json.hpp"

namespace corvale {

// How long connecting to the agent may take.
inline constexpr std::chrono::milliseconds agent_connect_timeout{500};
// How long the agent may leave each wait for its answer without a byte.
inline constexpr std::chrono::milliseconds agent_read_timeout{3000};
// How long the request and the whole answer may take together once connected, so that an
// agent that drips its answer or takes no request holds a thread no longer than this.
inline constexpr std::chrono::milliseconds agent_exchange_limit{6000};

// One HTTP/1.0 GET of the path on the agent's local interface at 127.0.0.1:8765: the JSON
// value that forms the body of its answer, or nothing when the agent does not answer in any
// way (nothing listening, a time-out, an answer that is not JSON). Blocks; never on the UI
// thread.
std::optional<platform::Json> agent_get(std::string_view path);

// The JSON body of an answer as the agent sent it, status line and headers included: nothing
// when the bytes are not UTF-8, hold no empty line, or the body is not exactly one JSON value.
std::optional<platform::Json> parse_agent_answer(std::string_view answer);

}  // namespace corvale
