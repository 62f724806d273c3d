#include "agent/agent_commands.hpp"

#include "agent/agent_launch.hpp"
#include "agent/agent_status.hpp"
#include "platform/core/runtime.hpp"

namespace corvale {

void agent_status(platform::CommandCall call, const os::AppPaths& paths) {
  platform::spawn_blocking_task([&paths] { return agent_status_probe(paths); },
                                [call = std::move(call)](AgentStatus status) mutable {
                                  respond_to_command(call, write_agent_status(status));
                                });
}

void start_agent(platform::CommandCall call, const os::AppPaths& paths) {
  platform::spawn_blocking_task([&paths] { return launch_agent(paths); },
                                [call = std::move(call)](os::Status started) mutable {
                                  if (started) {
                                    respond_to_command(call, std::string("null"));
                                  } else {
                                    respond_to_command(call, started);
                                  }
                                });
}

}  // namespace corvale
