/*
 * Works out where the application keeps its data and finds its resources. The executable's path
 * and APPDIR come from the snapshot made by capture_app_paths, while XDG_DATA_HOME and HOME are
 * read afresh at each call.
 */
#include "os/paths.hpp"

#include <cstdlib>
#include <system_error>

namespace corvale::os {
namespace fs = std::filesystem;

std::optional<std::string> read_env_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

AppPaths capture_app_paths(std::string identifier, std::string product_name) {
  AppPaths paths{std::move(identifier), std::move(product_name), std::nullopt,
                 read_env_var("APPDIR")};
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // On failure the field stays empty, and resolve_resource_dir then gives nothing.
  if (!ec && exe.is_absolute()) paths.executable = std::move(exe);
  return paths;
}

Result<fs::path> resolve_app_data_dir(const AppPaths& paths) {
  // A relative or empty value is passed over in favour of HOME.
  if (auto xdg = read_env_var("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) {
    return fs::path(*xdg) / paths.identifier;
  }
  if (auto home = read_env_var("HOME"); home && !home->empty()) {
    return fs::path(*home) / ".local/share" / paths.identifier;
  }
  return Error{"unknown path"};
}

Result<fs::path> resolve_app_local_data_dir(const AppPaths& paths) {
  return resolve_app_data_dir(paths);
}

std::optional<fs::path> resolve_resource_dir(const AppPaths& paths) {
  if (!paths.executable) return std::nullopt;
  const fs::path exe_dir = paths.executable->parent_path();
  std::error_code ec;
  // A CMake build tree keeps its cache next to the executable.
  if (fs::is_regular_file(exe_dir / "CMakeCache.txt", ec)) return exe_dir;
  // For /opt/x/bin/app and product Demo this is /opt/x/bin/../lib/Demo, which canonical turns into
  // /opt/x/lib/Demo.
  const fs::path beside = exe_dir / ".." / "lib" / paths.product_name;
  if (fs::exists(beside, ec)) {
    fs::path canonical = fs::canonical(beside, ec);
    if (!ec) return canonical;
  }
  // Neither this path nor the last one is checked for existence.
  if (paths.appdir) return fs::path(*paths.appdir + "/usr/lib/" + paths.product_name);
  return fs::path("/usr/lib/" + paths.product_name);
}

}  // namespace corvale::os
