// Follows the desktop's preferred colour scheme from the settings portal, so that GTK and the
// pages' "prefers-color-scheme" turn dark with the desktop.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <memory>

#include "platform/app_impl.hpp"

namespace corvale::platform {
namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kSettingsInterface[] = "org.freedesktop.portal.Settings";
constexpr char kAppearance[] = "org.freedesktop.appearance";
constexpr char kColorScheme[] = "color-scheme";
constexpr guint32 kPreferDark = 1;

// Owned by its signal subscription, which is kept for the life of the process.
struct ColorSchemeWatch {
  GObjectPtr<GDBusConnection> bus;
  // A change seen before the first read's answer makes that answer stale.
  bool changed = false;
};

void apply_color_scheme(GVariant* value) {
  // The portal's Read wraps the value in a second variant; SettingChanged does not.
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    g_autoptr(GVariant) inner = g_variant_get_variant(value);
    apply_color_scheme(inner);
    return;
  }
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    const gboolean dark = g_variant_get_uint32(value) == kPreferDark;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
  }
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  g_autoptr(GVariant) value = nullptr;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  if (g_str_equal(name_space, kAppearance) && g_str_equal(key, kColorScheme)) {
    static_cast<ColorSchemeWatch*>(data)->changed = true;
    apply_color_scheme(value);
  }
}

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  // No portal, or no such setting: the toolkit's default look stays, without a message.
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply == nullptr) return;
  if (!static_cast<ColorSchemeWatch*>(data)->changed) {
    g_autoptr(GVariant) value = nullptr;
    g_variant_get(reply, "(v)", &value);
    apply_color_scheme(value);
  }
}

void follow_color_scheme_on(GDBusConnection* bus) {
  auto watch = std::make_unique<ColorSchemeWatch>();
  watch->bus = GObjectPtr<GDBusConnection>::ref(bus);
  ColorSchemeWatch* kept = watch.get();
  g_dbus_connection_signal_subscribe(bus, kPortalName, kSettingsInterface, "SettingChanged",
                                     kPortalPath, kAppearance, G_DBUS_SIGNAL_FLAGS_NONE,
                                     on_setting_changed, watch.release(),
                                     delete_user_data<ColorSchemeWatch>);
  g_dbus_connection_call(bus, kPortalName, kPortalPath, kSettingsInterface, "Read",
                         g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_read, kept);
}

}  // namespace

void follow_desktop_color_scheme(App::Impl&) {
  // Without a session bus, the toolkit's default look stays.
  when_session_bus([](GDBusConnection* bus) {
    if (bus != nullptr) follow_color_scheme_on(bus);
  });
}

}  // namespace corvale::platform
