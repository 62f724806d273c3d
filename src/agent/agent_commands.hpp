#pragma once

#include "os/paths.hpp"
#include "platform/core/command.hpp"

namespace corvale {

// The page commands of the agent: their blocking work runs on the pool for blocking work.
// The paths are the invoking app's, which outlives every call.
void agent_status(platform::CommandCall call, const os::AppPaths& paths);
void start_agent(platform::CommandCall call, const os::AppPaths& paths);

}  // namespace corvale
