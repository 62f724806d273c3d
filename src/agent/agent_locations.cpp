#include "agent/agent_locations.hpp"

#include <dirent.h>

#include <memory>
#include <string_view>
#include <vector>

#include "os/file_system.hpp"
#include "os/text.hpp"

namespace corvale {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view installed_prefix = "Pictavon-Agent";
constexpr std::string_view installed_suffix = ".AppImage";

// The prefix and suffix are ASCII, and reading a name with invalid bytes replaced never adds
// or removes an ASCII byte, so the raw bytes are compared directly.
bool is_installed_agent_name(std::string_view name) {
  return name.size() >= installed_prefix.size() + installed_suffix.size() &&
         name.starts_with(installed_prefix) && name.ends_with(installed_suffix);
}

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Matching entries of the folder in the order of its listing; an unreadable folder gives none.
void collect_installed_agents(const fs::path& folder, std::vector<fs::path>& kept) {
  std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.c_str()));
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (is_installed_agent_name(name)) kept.push_back(folder / name);
  }
}

}  // namespace

bool agent_is_registered() {
  const auto home = os::read_env_var("HOME");
  if (!home) return false;
  return os::is_regular_file(fs::path(*home) / ".pictavon" / "device.json");
}

std::optional<fs::path> shipped_agent_archive(const os::AppPaths& app) {
  const auto resources = os::resolve_resource_dir(app);
  if (!resources) return std::nullopt;
  fs::path archive = *resources / "agent" / "pictavon-agent.tar.gz";
  if (!os::is_regular_file(archive)) return std::nullopt;
  return archive;
}

std::optional<fs::path> find_installed_agent() {
  if (const auto chosen = os::read_env_var("PICTAVON_AGENT_PATH");
      chosen && !chosen->empty() && os::is_valid_utf8(*chosen) && os::path_exists(*chosen)) {
    return fs::path(*chosen);
  }
  const auto home = os::read_env_var("HOME");
  if (!home) return std::nullopt;
  const fs::path home_dir(*home);
  std::vector<fs::path> kept;
  for (const fs::path& folder :
       {home_dir / "Applications", home_dir / ".local" / "bin", home_dir / "Downloads"}) {
    collect_installed_agents(folder, kept);
  }
  for (fs::path& candidate : kept) {
    if (os::path_exists(candidate)) return std::move(candidate);
  }
  return std::nullopt;
}

}  // namespace corvale
