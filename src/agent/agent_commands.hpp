#pragma once

#include "platform/core/command.hpp"

namespace corvale {

// The page commands of the agent: their blocking work runs on the pool for blocking work.
void agent_status(platform::CommandCall call);
void start_agent(platform::CommandCall call);

}  // namespace corvale
