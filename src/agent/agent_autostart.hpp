#pragma once

#include "os/paths.hpp"

namespace corvale {

// On a device where the agent was set up, starts it when it does not answer; a failed start
// is reported on standard error as "[agent] " and its text.
void autostart_agent(const os::AppPaths& app);

// The body of the launch-time thread: one autostart_agent with the handle it owns.
void autostart_thread_main(os::AppPaths app);

}  // namespace corvale
