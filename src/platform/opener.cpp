/*
 * Answers two page commands: one opens a URL with the desktop's default handler, the other shows a
 * file in the file manager. The plugin's handler picks the function by the part of the name after
 * the prefix, and the call then travels with the pending work, into a blocking task or through the
 * bus callback to the reply handler. Each path ends in one respond_to_command, with the string
 * "null" for success or an error text.
 */
#include <gio/gio.h>

#include <memory>

#include "platform/app_impl.hpp"
#include "platform/core/acl.hpp"
#include "platform/core/runtime.hpp"
#include "platform/core/scripts.hpp"
#include "platform/plugins.hpp"
#include "platform/session_bus.hpp"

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

void on_items_shown(GObject* bus, GAsyncResult* result, gpointer data) {
  // Takes back the call that reveal_item_in_dir allocated for this callback, so it is freed on
  // both branches.
  const std::unique_ptr<CommandCall> call(static_cast<CommandCall*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply != nullptr) {
    respond_to_command(*call, std::string("null"));
  } else {
    respond_to_command(*call, os::Error{error->message});
  }
}

// Shows a file in its folder through the desktop's file manager. Asked without waiting, so a
// bus or a file manager that never answers holds no thread.
void reveal_item_in_dir(App&, CommandCall&& call) {
  auto path = read_command_arg<std::string>(call, "path");
  if (!path) return respond_to_command(call, path);
  g_autoptr(GError) error = nullptr;
  g_autofree gchar* uri = g_filename_to_uri(path->c_str(), nullptr, &error);
  if (uri == nullptr) return respond_to_command(call, os::Error{error->message});
  // The callback may run after this function has returned and freed uri, so it carries a copy of
  // its own.
  when_session_bus([call = std::move(call), uri = std::string(uri)](GDBusConnection* bus) mutable {
    if (bus == nullptr) {
      return respond_to_command(call, os::Error{"cannot show the item: no session bus"});
    }
    // The variant copies the strings of this null-terminated array, so the array may live on the
    // stack while the call is pending.
    const gchar* uris[] = {uri.c_str(), nullptr};
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems",
                           g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                           nullptr, on_items_shown, new CommandCall(std::move(call)));
  });
}

}  // namespace

Plugin opener_plugin() {
  Plugin plugin;
  plugin.name = "opener";
  plugin.page_script = scripts::opener_page;
  plugin.handle = [](App& app, CommandCall&& call) {
    // sizeof counts the closing NUL, so 8 - 1 = 7 characters are dropped and "opener.open_url"
    // leaves "open_url". A name shorter than 7 characters would make substr throw.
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
