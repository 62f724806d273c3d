#include "lib/downloads.hpp"

#include <glib.h>

#include <memory>

#include "desktop/messaging.hpp"
#include "os/file_system.hpp"
#include "os/text.hpp"
#include "os/user_dirs.hpp"
#include "platform/core/download_names.hpp"

namespace corvale {
namespace fs = std::filesystem;
namespace {

constexpr char kFallbackName[] = "download";

// The last component of a path when it is an ordinary name; a trailing "/" is skipped.
std::optional<std::string> last_name(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (!platform::is_plain_file_name(name)) return std::nullopt;
  return std::string(name);
}

// The URL's path as it is written, percent escapes kept; none when it cannot be parsed.
std::optional<std::string> encoded_url_path(std::string_view url) {
  const std::string text(url);
  std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
      g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr), &g_uri_unref);
  if (!uri) return std::nullopt;
  return std::string(g_uri_get_path(uri.get()));
}

// The name's split at its last dot: a leading dot alone belongs to the stem.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

std::string download_file_name(std::string_view proposed_path, std::string_view url) {
  if (auto name = last_name(proposed_path); name && os::is_valid_utf8(*name)) return *name;
  if (auto path = encoded_url_path(url); path && path->starts_with('/')) {
    // Only an ordinary name, so that nothing is written outside the folder.
    const std::string piece = path->substr(path->rfind('/') + 1);
    if (platform::is_plain_file_name(piece)) return piece;
  }
  return kFallbackName;
}

std::optional<fs::path> unique_download_path(const fs::path& folder, const std::string& name) {
  if (fs::path path = folder / name; !os::path_exists(path)) return path;
  const auto [stem, extension] = split_extension(name);
  for (int n = 1; n <= platform::max_numbered_download_names; ++n) {
    std::string numbered(stem);
    numbered += " (" + std::to_string(n) + ")";
    numbered += extension;
    if (fs::path path = folder / numbered; !os::path_exists(path)) return path;
  }
  return std::nullopt;
}

bool download_handler(const platform::WebViewRef& view, platform::DownloadEvent& event) {
  using Kind = platform::DownloadEvent::Kind;
  if (event.kind == Kind::requested) {
    const std::string name = download_file_name(event.path.value_or(""), event.url);
    const std::optional<fs::path> folder = os::resolve_download_dir();
    if (!folder) return true;
    (void)os::make_directories(*folder);
    // With every name taken the existing one stays, and the platform refuses to overwrite it.
    event.path = unique_download_path(*folder, name).value_or(*folder / name).string();
    return true;
  }
  if (!event.succeeded) {
    notify(*view.app, "Download failed", "The file couldn't be saved.");
  } else if (event.path) {
    const auto name = last_name(*event.path);
    notify(*view.app, "Saved to Downloads", name && os::is_valid_utf8(*name) ? *name : "The file");
  }
  return true;
}

}  // namespace corvale
