#pragma once

#include <string>
#include <string_view>

#include "os/paths.hpp"
#include "os/result.hpp"

namespace corvale {

// Starts the Pictavon agent as a process of its own: the shipped agent, unpacked again into
// the application's local data folder whenever its archive changed, else an installed agent.
// Never waits for the agent. Blocking; never on the UI thread. Calls are serialised, so that
// two unpackings never share the staging folder.
os::Status launch_agent(const os::AppPaths& app);

// The text of a failed extraction as the page shows it.
std::string unpack_error_text(std::string_view why);

}  // namespace corvale
