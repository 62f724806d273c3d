#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "os/paths.hpp"

namespace corvale {

// What the sidebar shows of the agent.
struct AgentStatus {
  bool running = false;
  std::optional<std::uint64_t> total;
  bool installed = false;
  std::optional<std::string> owner;

  bool operator==(const AgentStatus&) const = default;
};

// The answer when the probe could not run to its end.
inline const AgentStatus failed_agent_status{};

// Asks the agent for "/api/stats" and, when it answers, "/api/account/status"; when it does
// not, looks for a shipped or installed agent. Blocking; runs on the blocking pool.
AgentStatus agent_status_probe(const os::AppPaths& app);

// The status as one compact JSON object: running, total, installed, owner, in this order.
std::string write_agent_status(const AgentStatus& status);

}  // namespace corvale
