#include "platform/core/asset_protocol.hpp"

#include <glib.h>

#include <array>
#include <utility>

namespace corvale::platform {
namespace {

// With explicit lengths throughout: a NUL, raw or escaped, is one more byte of the path and
// never its end.
std::string percent_decode(std::string_view text) {
  g_autoptr(GBytes) bytes =
      g_uri_unescape_bytes(text.data(), static_cast<gssize>(text.size()), nullptr, nullptr);
  if (bytes == nullptr) return std::string(text);  // a malformed escape: keep the text as it came
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // Bytes that do not form UTF-8 become replacement characters.
  g_autofree gchar* valid =
      g_utf8_make_valid(data != nullptr ? data : "", static_cast<gssize>(size));
  return std::string(valid);
}

std::string_view content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
  }};
  for (const auto& [ending, type] : kTypes) {
    if (key.size() >= ending.size() && key.substr(key.size() - ending.size()) == ending) {
      return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace

AssetResponse serve_app_asset(const AssetReader& files, std::string_view url) {
  std::string_view path = url.substr(0, url.find_first_of("?#"));
  // The path starts after the built-in origin's authority; other URLs are looked up whole.
  if (is_builtin_origin_url(url)) {
    const std::size_t start = path.find('/', builtin_scheme.size() + 3);
    path = start == std::string_view::npos ? std::string_view() : path.substr(start);
  }
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  if (decoded.empty()) {
    decoded = "index.html";
  } else if (decoded.front() == '/') {
    decoded.erase(0, 1);
  }

  const std::string base = "/" + decoded;
  for (const std::string& key :
       {base, base + ".html", base + "/index.html", std::string("/index.html")}) {
    if (auto bytes = files.get(key)) {
      return {200, std::string(content_type_for(key)), std::move(*bytes)};
    }
  }
  const std::string text = "asset not found: " + decoded;
  return {500, "text/plain", {text.begin(), text.end()}};
}

}  // namespace corvale::platform
