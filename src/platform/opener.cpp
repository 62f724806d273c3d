#include <gio/gio.h>

#include "platform/app_impl.hpp"
#include "platform/core/acl.hpp"
#include "platform/core/runtime.hpp"
#include "platform/core/scripts.hpp"
#include "platform/plugins.hpp"

namespace corvale::platform {
namespace {

void open_url(App& app, CommandCall&& call) {
  auto url = read_command_arg<std::string>(call, "url");
  if (!url) return respond_to_command(call, url);
  if (!opener_url_allowed(*app.context().access_tables, *url)) {
    return respond_to_command(call, os::Error{"Not allowed to open url " + *url});
  }
  // Launching may look up handlers on disk: off the main thread.
  spawn_blocking_task([call = std::move(call), url = std::move(*url)]() mutable {
    g_autoptr(GError) error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      respond_to_command(call, std::string("null"));
    } else {
      respond_to_command(call, os::Error{error->message});
    }
  });
}

// Shows a file in its folder through the desktop's file manager.
void reveal_item_in_dir(App&, CommandCall&& call) {
  auto path = read_command_arg<std::string>(call, "path");
  if (!path) return respond_to_command(call, path);
  spawn_blocking_task([call = std::move(call), path = std::move(*path)]() mutable {
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    const auto bus = uri ? session_bus(&error) : GObjectPtr<GDBusConnection>();
    g_autoptr(GVariant) result = nullptr;
    if (bus) {
      const gchar* uris[] = {uri, nullptr};
      result = g_dbus_connection_call_sync(
          bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
          "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    }
    if (result != nullptr) {
      respond_to_command(call, std::string("null"));
    } else {
      respond_to_command(call,
                         os::Error{error != nullptr ? error->message : "cannot show the item"});
    }
  });
}

}  // namespace

Plugin opener_plugin() {
  Plugin plugin;
  plugin.name = "opener";
  plugin.page_script = scripts::opener_page;
  plugin.handle = [](App& app, CommandCall&& call) {
    const std::string_view command = std::string_view(call.name).substr(sizeof("opener.") - 1);
    if (command == "open_url") {
      open_url(app, std::move(call));
    } else if (command == "reveal_item_in_dir") {
      reveal_item_in_dir(app, std::move(call));
    } else {
      return false;
    }
    return true;
  };
  return plugin;
}

}  // namespace corvale::platform
