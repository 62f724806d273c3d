#include "agent/agent_autostart.hpp"

#include <cstdio>
#include <string>

#include "agent/agent_http.hpp"
#include "agent/agent_launch.hpp"
#include "agent/agent_locations.hpp"

namespace corvale {

void autostart_agent(const os::AppPaths& app) {
  if (!agent_is_registered()) return;
  if (agent_get("/api/stats")) return;
  if (const auto started = launch_agent(app); !started) {
    // One write, so that the line never mixes with another thread's output.
    const std::string line = "[agent] " + started.error() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

void autostart_thread_main(os::AppPaths app) { autostart_agent(app); }

}  // namespace corvale
