#pragma once

#include <filesystem>
#include <optional>

#include "os/paths.hpp"

namespace corvale {

// Whether the agent was set up on this device: "$HOME/.pictavon/device.json" is a regular file.
bool agent_is_registered();

// The packed agent delivered with the shell: "agent/pictavon-agent.tar.gz" in the resource
// directory, when it is a regular file.
std::optional<std::filesystem::path> shipped_agent_archive(const os::AppPaths& app);

// An agent installed by the user: PICTAVON_AGENT_PATH when it names an existing path, else the
// first existing "Pictavon-Agent*.AppImage" in ~/Applications, ~/.local/bin or ~/Downloads.
std::optional<std::filesystem::path> find_installed_agent();

}  // namespace corvale
