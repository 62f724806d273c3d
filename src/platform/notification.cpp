#include <gio/gio.h>

#include <mutex>

#include "platform/services.hpp"
#include "platform/sys/fault.hpp"
#include "platform/sys/runtime.hpp"
#include "platform/sys/scripts.hpp"

namespace corvale::platform {
namespace {

// The desktop-notification service's state: it exists once the service is registered.
struct NotificationService {};

GDBusConnection* session_bus() {
  // Kept for the life of the process; a failed connection is tried again next time.
  static GDBusConnection* bus = nullptr;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (bus == nullptr) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return bus;
}

}  // namespace

Plugin notification_plugin() {
  Plugin plugin;
  plugin.name = "notification";
  plugin.page_script = scripts::notification_page;
  plugin.on_register = [](AppBuilder& builder) {
    builder.register_shared_state<NotificationService>();
  };
  return plugin;
}

Status show_desktop_notification(App& app, std::string title, std::string body) {
  if (app.get_shared_state<NotificationService>() == nullptr) {
    fault("the desktop-notification service is not registered");
  }
  if (!g_utf8_validate(title.data(), static_cast<gssize>(title.size()), nullptr) ||
      !g_utf8_validate(body.data(), static_cast<gssize>(body.size()), nullptr)) {
    return Error{"a notification's title and body must be UTF-8 text"};
  }
  // Notifications go out under the product's name.
  spawn_blocking_task([app_name = app.context().settings.identity.product_name,
                       title = std::move(title), body = std::move(body)] {
    GDBusConnection* bus = session_bus();
    if (bus == nullptr) return;
    // Nobody waits for the answer; the bus may start the desktop's notification daemon.
    g_dbus_connection_call(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susss@as@a{sv}i)", app_name.c_str(), 0u, "", title.c_str(), body.c_str(),
                      g_variant_new_strv(nullptr, 0),
                      g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0), -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  });
  return ok_status();
}

}  // namespace corvale::platform
