// Follows the desktop's preferred colour scheme from the settings portal, so that GTK and the
// pages' "prefers-color-scheme" turn dark with the desktop.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include "platform/app_impl.hpp"

namespace corvale::platform {
namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kSettingsInterface[] = "org.freedesktop.portal.Settings";
constexpr char kAppearance[] = "org.freedesktop.appearance";
constexpr char kColorScheme[] = "color-scheme";
constexpr guint32 kPreferDark = 1;

// Lives as long as the process; the bus connection and subscription stay with it.
struct ColorSchemeWatch {
  GDBusConnection* bus = nullptr;
  // A change seen before the first read's answer makes that answer stale.
  bool changed = false;
};

void apply_color_scheme(GVariant* value) {
  // The portal's Read wraps the value in a second variant; SettingChanged does not.
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
    const gboolean dark = g_variant_get_uint32(inner) == kPreferDark;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
  }
  g_variant_unref(inner);
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  if (g_str_equal(name_space, kAppearance) && g_str_equal(key, kColorScheme)) {
    static_cast<ColorSchemeWatch*>(data)->changed = true;
    apply_color_scheme(value);
  }
  g_variant_unref(value);
}

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  // No portal, or no such setting: the toolkit's default look stays, without a message.
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply == nullptr) return;
  if (!static_cast<ColorSchemeWatch*>(data)->changed) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    apply_color_scheme(value);
    g_variant_unref(value);
  }
  g_variant_unref(reply);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  auto* watch = static_cast<ColorSchemeWatch*>(data);
  watch->bus = g_bus_get_finish(result, nullptr);
  if (watch->bus == nullptr) return;
  g_dbus_connection_signal_subscribe(watch->bus, kPortalName, kSettingsInterface, "SettingChanged",
                                     kPortalPath, kAppearance, G_DBUS_SIGNAL_FLAGS_NONE,
                                     on_setting_changed, watch, nullptr);
  g_dbus_connection_call(watch->bus, kPortalName, kPortalPath, kSettingsInterface, "Read",
                         g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_read, watch);
}

}  // namespace

void follow_desktop_color_scheme(App::Impl&) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new ColorSchemeWatch);
}

}  // namespace corvale::platform
