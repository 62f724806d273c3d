#include "app_config.hpp"

#include <glib.h>

#include <charconv>
#include <string>

#include "access_tables.hpp"
#include "build_settings.hpp"
#include "os/fault.hpp"
#include "platform/core/scripts.hpp"

namespace corvale::config {
namespace {

// The table's files behind the platform's asset-reader interface.
class PageFileReader final : public platform::AssetReader {
 public:
  explicit PageFileReader(const PageFileTable& table) : table_(table) {}
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    return read_page_file(table_, key);
  }

 private:
  const PageFileTable& table_;
};

platform::Url parse_absolute_url(const char* text) {
  GError* error = nullptr;
  GUri* uri = g_uri_parse(text, G_URI_FLAGS_NONE, &error);
  if (uri == nullptr) {
    std::string message = std::string("invalid URL ") + text + ": " + error->message;
    g_error_free(error);
    os::fault(message);
  }
  platform::Url url{g_uri_get_scheme(uri), g_uri_get_host(uri) ? g_uri_get_host(uri) : "",
                    std::nullopt, g_uri_get_path(uri)};
  if (g_uri_get_port(uri) > 0) url.port = static_cast<std::uint16_t>(g_uri_get_port(uri));
  g_uri_unref(uri);
  return url;
}

std::uint64_t parse_number(std::string_view text, std::string_view whole) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  const bool leading_zero = text.size() > 1 && text[0] == '0';
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || leading_zero) {
    os::fault("invalid semantic version " + std::string(whole));
  }
  return value;
}

platform::SemVer parse_semver(std::string_view text) {
  platform::SemVer version;
  std::string_view core = text;
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    version.build_metadata = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
  }
  const auto first = core.find('.');
  const auto second = first == std::string_view::npos ? first : core.find('.', first + 1);
  if (second == std::string_view::npos) os::fault("invalid semantic version " + std::string(text));
  version.major = parse_number(core.substr(0, first), text);
  version.minor = parse_number(core.substr(first + 1, second - first - 1), text);
  version.patch = parse_number(core.substr(second + 1), text);
  return version;
}

}  // namespace

platform::AppContext build_app_context(const PageFileTable& page_files) {
  platform::AppContext context;
  platform::Settings& settings = context.settings;
  settings.identity = {"Corvale", build::version, "com.corvale.desktop"};

  platform::WindowSettings main;
  main.label = std::string(main_window_label);
  main.title = "Corvale";
  main.page = "index.html";
  main.width = 1280;
  main.height = 820;
  main.min_width = 900;
  main.min_height = 600;
  settings.windows.push_back(std::move(main));

#ifdef CORVALE_TEST_TLS_CERT
  // 127.0.0.2 is the tests' other host, where the messaging page must load and be refused.
  settings.test_tls = platform::TestTlsTrust{
      CORVALE_TEST_TLS_CERT,
      {build::photos_host, build::viewer_host, build::messaging_host, "127.0.0.2"}};
#endif
  settings.build.dev_url = parse_absolute_url("http://localhost:1420/");
  settings.build.frontend_dist = "../dist";
  settings.packaging_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                              "icons/icon.icns", "icons/icon.ico"};

  context.page_files = std::make_unique<PageFileReader>(page_files);
  context.package = {"Corvale", parse_semver(build::version), "Corvale",
                     "Corvale desktop app: one sign-in, one window for Corvale's apps",
                     "corvale-desktop"};
  context.access_tables = std::make_shared<const platform::AccessTables>(build_access_tables());
  context.default_window_icon = default_window_icon();
  context.global_bridge_scripts = {platform::scripts::global_core,
                                   platform::scripts::global_notification,
                                   platform::scripts::global_opener};
  return context;
}

}  // namespace corvale::config
