/*
 * Round-trips a URL through GLib: parsed into a GUri, then written back as text.
 */
#include "platform/core/url.hpp"

#include <glib.h>

namespace corvale::platform {

os::Result<std::string> parse_url(std::string_view text) {
  g_autoptr(GError) error = nullptr;
  // The copy supplies the terminating NUL that a string_view may lack.
  g_autoptr(GUri) uri = g_uri_parse(std::string(text).c_str(), G_URI_FLAGS_NONE, &error);
  if (uri == nullptr) return os::Error{error->message};
  g_autofree gchar* parsed = g_uri_to_string(uri);
  return std::string(parsed);
}

}  // namespace corvale::platform
