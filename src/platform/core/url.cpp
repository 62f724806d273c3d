#include "platform/core/url.hpp"

#include <glib.h>

namespace corvale::platform {

os::Result<std::string> parse_url(std::string_view text) {
  GError* error = nullptr;
  GUri* uri = g_uri_parse(std::string(text).c_str(), G_URI_FLAGS_NONE, &error);
  if (uri == nullptr) {
    os::Error failure{error->message};
    g_error_free(error);
    return failure;
  }
  gchar* parsed = g_uri_to_string(uri);
  std::string url = parsed;
  g_free(parsed);
  g_uri_unref(uri);
  return url;
}

}  // namespace corvale::platform
