#include "agent/agent_autostart.hpp"

#include <string>

#include "agent/agent_http.hpp"
#include "agent/agent_launch.hpp"
#include "agent/agent_locations.hpp"
#include "os/fault.hpp"

namespace corvale {

void autostart_agent(const os::AppPaths& app) {
  if (!agent_is_registered()) return;
  if (agent_get("/api/stats")) return;
  if (const auto started = launch_agent(app); !started) {
    os::write_error_line("[agent] " + started.error());
  }
}

void autostart_thread_main(os::AppPaths app) { autostart_agent(app); }

}  // namespace corvale
