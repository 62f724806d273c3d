// Whether the desktop's tray shows the icon: its watcher on the session bus, and whether a host
// is registered with it.
#include <memory>
#include <string_view>

#include "platform/tray_entry.hpp"

namespace corvale::platform {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kHostProperty = "IsStatusNotifierHostRegistered";

struct HostQuestion {
  TrayIconEntry* entry;  // lives as long as the application
  unsigned changes;
};

void on_host_answer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<HostQuestion> question(static_cast<HostQuestion*>(data));
  TrayIconEntry& entry = *question->entry;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (question->changes == entry.watcher_changes) {
    bool registered = false;
    if (reply != nullptr) {
      g_autoptr(GVariant) value = nullptr;
      g_variant_get(reply, "(v)", &value);
      registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
                   g_variant_get_boolean(value) != FALSE;
    }
    entry.host_registered = registered;
  }
  // The icon is made once the first answer is known, so that the program knows whether a tray
  // shows it before the icon registers there.
  create_indicator(entry);
}

void ask_host_registered(TrayIconEntry& entry) {
  const unsigned changes = ++entry.watcher_changes;
  g_dbus_connection_call(entry.bus.get(), entry.watcher_owner.c_str(), kWatcherPath,
                         "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kWatcherName, kHostProperty), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, on_host_answer,
                         new HostQuestion{&entry, changes});
}

void set_host_registered(TrayIconEntry& entry, bool registered) {
  ++entry.watcher_changes;
  entry.host_registered = registered;
}

void on_watcher_signal(GDBusConnection*, const char*, const char*, const char* interface,
                       const char* member, GVariant* parameters, gpointer data) {
  auto& entry = *static_cast<TrayIconEntry*>(data);
  const std::string_view name = member;
  if (std::string_view(interface) == kWatcherName) {
    // A host that registers shows the icon; one that leaves may not have been the last.
    if (name == "StatusNotifierHostRegistered") set_host_registered(entry, true);
    if (name == "StatusNotifierHostUnregistered") ask_host_registered(entry);
    return;
  }
  if (name != "PropertiesChanged") return;
  g_autoptr(GVariant) changed = nullptr;
  g_autofree const char** invalidated = nullptr;
  g_variant_get(parameters, "(&s@a{sv}^a&s)", nullptr, &changed, &invalidated);
  gboolean registered = FALSE;
  if (g_variant_lookup(changed, kHostProperty, "b", &registered)) {
    set_host_registered(entry, registered != FALSE);
  } else if (invalidated != nullptr && g_strv_contains(invalidated, kHostProperty)) {
    ask_host_registered(entry);
  }
}

void forget_watcher(TrayIconEntry& entry) {
  for (guint id : entry.watcher_signals) g_dbus_connection_signal_unsubscribe(entry.bus.get(), id);
  entry.watcher_signals.clear();
  entry.watcher_owner.clear();
  set_host_registered(entry, false);
}

void on_watcher_appeared(GDBusConnection* bus, const char*, const char* owner, gpointer data) {
  auto& entry = *static_cast<TrayIconEntry*>(data);
  forget_watcher(entry);
  entry.watcher_owner = owner;
  // Subscribed before the question, so that no change after its answer is missed.
  for (const char* interface : {kWatcherName, "org.freedesktop.DBus.Properties"}) {
    entry.watcher_signals.push_back(g_dbus_connection_signal_subscribe(
        bus, owner, interface, nullptr, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_watcher_signal, &entry, nullptr));
  }
  ask_host_registered(entry);
}

void on_watcher_vanished(GDBusConnection*, const char*, gpointer data) {
  auto& entry = *static_cast<TrayIconEntry*>(data);
  forget_watcher(entry);
  create_indicator(entry);
}

}  // namespace

void watch_tray_host(TrayIconEntry& entry) {
  g_bus_watch_name_on_connection(entry.bus.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                 on_watcher_appeared, on_watcher_vanished, &entry, nullptr);
}

}  // namespace corvale::platform
