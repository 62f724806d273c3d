// The access check: a command key, a web-view label, a window label and a page URL, split at
// NULs, against the program's own tables; and the same texts as a URL pattern and label glob.
#include <glib.h>

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "build_settings.hpp"
#include "config/access_tables.hpp"
#include "platform/core/acl.hpp"

namespace {

using namespace corvale::platform;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = g_ascii_tolower(c);
  return out;
}

// Whether the URL's authority names exactly the messaging host, read as a web engine reads it:
// after the last "@", up to the first "/", "?" or "#", with https's default port or none.
bool names_messaging_host(std::string_view url) {
  const std::string text = lower(url);
  constexpr std::string_view scheme = "https://";
  if (!text.starts_with(scheme)) return false;
  std::string_view authority = std::string_view(text).substr(scheme.size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != authority.npos) {
    authority.remove_prefix(at + 1);
  }
  const std::string host = lower(corvale::build::messaging_host);
  if (host.find(':') != host.npos) return authority == host;
  const std::size_t colon = authority.find(':');
  if (authority.substr(0, colon) != host) return false;
  if (colon == authority.npos || colon + 1 == authority.size()) return true;
  const std::string_view port = authority.substr(colon + 1);
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  return ec == std::errc() && end == port.data() + port.size() && value == 443;
}

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view prefix : prefixes) {
    if (text.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const AccessTables tables = corvale::config::build_access_tables();
  std::array<std::string_view, 4> fields;  // command, web view, window, page URL
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::size_t nul = i + 1 < fields.size() ? rest.find('\0') : rest.npos;
    fields[i] = rest.substr(0, nul);
    rest = nul == rest.npos ? std::string_view() : rest.substr(nul + 1);
  }
  const auto [command, webview, window, url] = fields;

  const bool local = std::holds_alternative<LocalOrigin>(page_origin_of(url));
  if (local && !lower(url).starts_with("corvale:")) std::abort();

  for (std::string_view key : {command, std::string_view("desktop_notify"),
                               std::string_view("open_module"), std::string_view("event.emit")}) {
    for (std::string_view label : {webview, std::string_view("module-messaging")}) {
      if (!check_command_access(tables, key, label, window, url) || local) continue;
      // The only grants for pages off the built-in origin: the messaging page's two commands.
      if ((key != "desktop_notify" && key != "desktop_set_unread") ||
          label != corvale::config::messaging_label || !names_messaging_host(url)) {
        std::abort();
      }
    }
  }
  if (opener_url_allowed(tables, url) &&
      !starts_with_any(url, {"http://", "https://", "mailto:", "tel:"})) {
    std::abort();
  }

  // The same texts as a pattern and a glob: nothing to check but that they are read safely.
  if (const auto pattern = UrlPattern::compile(command)) (void)pattern->matches(url);
  (void)compile_label_pattern(webview).matches(window);
  return 0;
}
