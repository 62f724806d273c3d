// The names downloads are saved under; apart from the handler so that they build without GTK.
#include "platform/core/download_names.hpp"

#include <glib.h>

#include <memory>

#include "lib/downloads.hpp"
#include "os/text.hpp"

namespace corvale {
namespace {

constexpr char kFallbackName[] = "download";

// The URL's path as it is written, percent escapes kept; none when it cannot be parsed.
std::optional<std::string> encoded_url_path(std::string_view url) {
  const std::string text(url);
  std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
      g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr), &g_uri_unref);
  if (!uri) return std::nullopt;
  return std::string(g_uri_get_path(uri.get()));
}

}  // namespace

std::optional<std::string> last_path_name(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (!platform::is_plain_file_name(name)) return std::nullopt;
  return std::string(name);
}

std::string download_file_name(std::string_view proposed_path, std::string_view url) {
  if (auto name = last_path_name(proposed_path); name && os::is_valid_utf8(*name)) {
    return *name;
  }
  if (auto path = encoded_url_path(url); path && path->starts_with('/')) {
    // Only a plain name, so that nothing is written outside the folder.
    const std::string piece = path->substr(path->rfind('/') + 1);
    if (platform::is_plain_file_name(piece)) return piece;
  }
  return kFallbackName;
}

}  // namespace corvale
