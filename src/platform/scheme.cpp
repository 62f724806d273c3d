/*
 * Serves the app's built-in URI scheme to the web engine and makes the engine accept a configured
 * test certificate. A request arrives in on_app_scheme_request, its asset is produced on a
 * blocking thread, and finish gives the response to WebKit back on the main thread. The App::Impl
 * registered with the scheme is a bare pointer that requests also use from the blocking thread, so
 * it must outlive them all.
 */
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "os/fault.hpp"
#include "platform/app_impl.hpp"
#include "platform/core/asset_protocol.hpp"
#include "platform/core/runtime.hpp"
#include "platform/gobject.hpp"

namespace corvale::platform {
namespace {

void finish(WebKitURISchemeRequest* request, AssetResponse response) {
  // The body moves to the heap so that the GBytes can point into it without a copy. The stream may
  // be read after this function returns; the vector is deleted when the last reference to the
  // bytes goes.
  auto* body = new std::vector<std::uint8_t>(std::move(response.body));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, body);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer);
}

void on_app_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  // The string belongs to the request, so the task takes a copy; a null is turned into an empty
  // string, since std::string cannot be built from null.
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Decompression runs off the main thread; the engine takes the answer on it, and the last
  // reference to the request is dropped there too.
  spawn_blocking_task([impl, held = GObjectPtr<WebKitURISchemeRequest>::ref(request),
                       url = std::string(uri != nullptr ? uri : "")]() mutable {
    AssetResponse response = serve_app_asset(*impl->app->context().page_files, url);
    post_to_main_thread([held = std::move(held), response = std::move(response)]() mutable {
      finish(held.get(), std::move(response));
    });
  });
}

}  // namespace

// Does nothing unless the settings hold test_tls. A certificate file that cannot be loaded is
// reported, and no exception is then made for any host.
void trust_test_certificate(App::Impl& impl) {
  const auto& trust = impl.app->context().settings.test_tls;
  if (!trust) return;
  g_autoptr(GError) error = nullptr;
  g_autoptr(GTlsCertificate) certificate =
      g_tls_certificate_new_from_file(trust->certificate_file.c_str(), &error);
  if (certificate == nullptr) {
    os::write_error_line("test certificate " + trust->certificate_file + ": " + error->message);
    return;
  }
  for (const std::string& host : trust->hosts) {
    // The engine compares host names without the port.
    g_autoptr(GUri) uri = g_uri_parse(("https://" + host + "/").c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr) continue;
    webkit_web_context_allow_tls_certificate_for_host(impl.web_context, certificate,
                                                      g_uri_get_host(uri));
  }
}

void register_app_scheme(App::Impl& impl) {
  const std::string scheme(builtin_scheme);
  webkit_web_context_register_uri_scheme(impl.web_context, scheme.c_str(), on_app_scheme_request,
                                         &impl, nullptr);
  // Secure and CORS-enabled, not local: a local scheme refuses crossorigin module scripts.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl.web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace corvale::platform
