#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "os/result.hpp"

namespace corvale::os {

// What path resolution needs to know of the application, fixed when it starts.
struct AppPaths {
  std::string identifier;                           // names the data directories
  std::string product_name;                         // names the resource directory
  std::optional<std::filesystem::path> executable;  // this program's own file, when known
  std::optional<std::string> appdir;                // APPDIR as it was at start
};

// Reads the executable's path and APPDIR once, at start.
AppPaths capture_app_paths(std::string identifier, std::string product_name);

// XDG_DATA_HOME when absolute, else ".local/share" under HOME, joined with the identifier.
// Fails with "unknown path" when neither is known.
Result<std::filesystem::path> resolve_app_data_dir(const AppPaths& paths);
// The same folder on Linux.
Result<std::filesystem::path> resolve_app_local_data_dir(const AppPaths& paths);

// The program's resource directory: its own folder in a development build tree; else
// "../lib/<product>" beside the executable when it exists (canonical); else
// "$APPDIR/usr/lib/<product>"; else "/usr/lib/<product>". None when the executable is unknown.
std::optional<std::filesystem::path> resolve_resource_dir(const AppPaths& paths);

// The value of an environment variable, when set.
std::optional<std::string> read_env_var(const char* name);

}  // namespace corvale::os
