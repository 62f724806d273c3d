#include "platform/core/download_names.hpp"

#include <utility>

#include "os/file_system.hpp"

namespace corvale::platform {
namespace fs = std::filesystem;
namespace {

// The name's split at its last dot: a leading dot alone belongs to the stem.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

// Anything with the name takes it, a symbolic link too, even one that points nowhere: the
// platform only ever creates a new file, so a name that is there could never be written.
bool name_taken(const fs::path& path) { return os::link_stat_path(path).ok(); }

}  // namespace

std::optional<fs::path> unique_download_path(const fs::path& folder, const std::string& name) {
  if (fs::path path = folder / name; !name_taken(path)) return path;
  const auto [stem, extension] = split_extension(name);
  for (int n = 1; n <= max_numbered_download_names; ++n) {
    std::string numbered(stem);
    numbered += " (" + std::to_string(n) + ")";
    numbered += extension;
    if (fs::path path = folder / numbered; !name_taken(path)) return path;
  }
  return std::nullopt;
}

}  // namespace corvale::platform
