// The tray icon through the desktop's app-indicator library, loaded at run time.
#include "platform/tray.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "os/fault.hpp"
#include "platform/app_impl.hpp"
#include "platform/core/runtime.hpp"
#include "platform/gobject.hpp"
#include "platform/shared_library.hpp"
#include "platform/system_tray.hpp"

namespace corvale::platform {
namespace {

// The library's own type, never looked into: it is a GObject.
struct AppIndicator;

// The few functions of the library that the tray calls, with the C types of its public header.
struct IndicatorLibrary {
  AppIndicator* (*create)(const char* id, const char* icon_name, int category) = nullptr;
  void (*set_status)(AppIndicator* indicator, int status) = nullptr;
  void (*set_menu)(AppIndicator* indicator, GtkMenu* menu) = nullptr;
  void (*set_icon_full)(AppIndicator* indicator, const char* name, const char* desc) = nullptr;
  // Older versions of the library lack it; the tooltip is then only kept.
  void (*set_title)(AppIndicator* indicator, const char* title) = nullptr;
};

// The values of AppIndicatorCategory and AppIndicatorStatus that the tray uses.
constexpr int kCategoryApplicationStatus = 0;
constexpr int kStatusActive = 1;

// A library counts as loaded only when it has every function the tray needs.
bool bind_indicator_library(const SharedLibrary& handle, IndicatorLibrary& library) {
  if (!handle.resolve("app_indicator_new", library.create) ||
      !handle.resolve("app_indicator_set_status", library.set_status) ||
      !handle.resolve("app_indicator_set_menu", library.set_menu) ||
      !handle.resolve("app_indicator_set_icon_full", library.set_icon_full)) {
    return false;
  }
  handle.resolve("app_indicator_set_title", library.set_title);
  return true;
}

// Loaded once, on first use; without any of the libraries there can be no tray, so start-up ends.
const IndicatorLibrary& indicator_library() {
  static const IndicatorLibrary library = [] {
    IndicatorLibrary loaded;
    std::vector<std::string> errors;
    // The maintained fork first, then the original, each by its run-time name before the
    // development link.
    if (load_first_library(
            {"libayatana-appindicator3.so.1", "libappindicator3.so.1",
             "libayatana-appindicator3.so", "libappindicator3.so"},
            [&](const SharedLibrary& handle) { return bind_indicator_library(handle, loaded); },
            errors)) {
      return loaded;
    }
    std::string report = "Failed to load ayatana-appindicator3 or appindicator3 dynamic library";
    for (const std::string& error : errors) report += "\n" + error;
    fault(report);
  }();
  return library;
}

}  // namespace

struct TrayIconEntry {
  std::string id;
  const IndicatorLibrary* library = nullptr;
  // Null until the session bus is connected and the desktop's tray watcher was asked about, then
  // owned by `owner`.
  AppIndicator* indicator = nullptr;
  // Whether the library is registered with a tray watcher (else it shows its old-style icon).
  bool indicator_connected = false;
  // The tray watcher's unique bus name, empty while none runs, and whether it has a host that
  // shows registered icons. Each change of either counts up `watcher_changes`, so that an answer
  // to an older question is dropped.
  std::string watcher_owner;
  bool host_registered = false;
  unsigned watcher_changes = 0;
  std::vector<guint> watcher_signals;
  GObjectPtr<GObject> owner;
  GObjectPtr<GDBusConnection> bus;
  std::optional<std::string> icon_file;  // the image as a PNG
  GObjectPtr<GtkWidget> menu;
  std::string tooltip;
  bool has_tooltip = false;
  bool menu_on_left_click = true;
  TrayMenuHandler on_menu;
  // The app indicator delivers no clicks on the icon itself; kept for an icon that does.
  TrayClickHandler on_click;
};

namespace {

struct MenuItemSignal {
  App* app;
  TrayIconEntry* entry;  // lives as long as the application
  std::string item_id;
};

void on_menu_item_activate(GtkMenuItem*, gpointer data) {
  auto* signal = static_cast<MenuItemSignal*>(data);
  if (signal->entry->on_menu) signal->entry->on_menu(*signal->app, signal->item_id);
}

bool parse_accelerator(const std::string& text, guint& key, GdkModifierType& modifiers) {
  key = 0;
  modifiers = GdkModifierType(0);
  gtk_accelerator_parse(text.c_str(), &key, &modifiers);
  return key != 0;
}

GObjectPtr<GtkWidget> build_menu(App& app, TrayIconEntry& entry, const Menu& menu) {
  auto widget = GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
  for (const MenuItem& item : menu.items) {
    GtkWidget* menu_item = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(menu_item, item.enabled);
    guint key = 0;
    GdkModifierType modifiers{};
    if (item.accelerator && parse_accelerator(*item.accelerator, key, modifiers)) {
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(menu_item))), key,
                                modifiers);
    }
    g_signal_connect_data(menu_item, "activate", G_CALLBACK(on_menu_item_activate),
                          new MenuItemSignal{&app, &entry, item.id},
                          delete_closure_data<MenuItemSignal>, GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(widget.get()), menu_item);
  }
  // The library exports only what is shown at the time the menu is set.
  gtk_widget_show_all(widget.get());
  return widget;
}

// The indicator takes icons by name from a folder, so the image becomes a PNG in a folder of the
// platform's own. Nothing is reported when that fails: the icon is then shown without an image.
std::optional<std::string> write_icon_file(const RgbaImage& image) {
  auto pixbuf = rgba_pixbuf(image);
  if (!pixbuf) return std::nullopt;
  // The program's name (set from its package name at start) keeps the folder its own.
  const std::filesystem::path folder =
      std::filesystem::path(g_get_user_runtime_dir()) / g_get_prgname() / "tray";
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return std::nullopt;
  // A fresh name for each image, so that no desktop shows an older one from its cache.
  static unsigned images = 0;
  const std::string path =
      (folder / ("tray-" + std::to_string(getpid()) + "-" + std::to_string(++images) + ".png"))
          .string();
  if (!gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", nullptr, nullptr)) return std::nullopt;
  return path;
}

void on_connection_changed(GObject*, gboolean connected, gpointer data) {
  static_cast<TrayIconEntry*>(data)->indicator_connected = connected != FALSE;
}

void create_indicator(TrayIconEntry& entry) {
  if (entry.owner) return;
  const IndicatorLibrary& library = *entry.library;
  AppIndicator* indicator = library.create(entry.id.c_str(), "", kCategoryApplicationStatus);
  if (indicator == nullptr) return;
  entry.owner = GObjectPtr<GObject>::adopt(reinterpret_cast<GObject*>(indicator));
  g_signal_connect(entry.owner.get(), "connection-changed", G_CALLBACK(on_connection_changed),
                   &entry);
  if (entry.icon_file) {
    // A full path rather than a theme folder and a name: without a tray host the library falls
    // back to an old-style status icon, and its theme-folder code there reads past the end of
    // the toolkit's search-path array.
    library.set_icon_full(indicator, entry.icon_file->c_str(), nullptr);
  }
  if (entry.has_tooltip && library.set_title) library.set_title(indicator, entry.tooltip.c_str());
  if (entry.menu) library.set_menu(indicator, GTK_MENU(entry.menu.get()));
  library.set_status(indicator, kStatusActive);
  entry.indicator = indicator;
}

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

// The library connects to the session bus and watches for the desktop's tray in two separate
// steps. While the bus connection is still being set up, the watch can answer first, and the icon
// then never registers with the tray; made after the connection, the library's own look-up of
// the bus answers at once.
void connect_session_bus(TrayIconEntry& entry) {
  // Without a session bus the library shows the icon in the older system tray.
  entry.bus = session_bus();
  if (!entry.bus) {
    create_indicator(entry);
    return;
  }
  g_bus_watch_name_on_connection(entry.bus.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                 on_watcher_appeared, on_watcher_vanished, &entry, nullptr);
}

std::shared_ptr<TrayIconEntry> find_entry(App::Impl& impl, std::string_view id) {
  std::lock_guard lock(impl.registry_mutex);
  auto it = impl.tray_icons.find(id);
  return it == impl.tray_icons.end() ? nullptr : it->second;
}

}  // namespace

Result<MenuItem> create_menu_item(App&, std::string id, std::string text, bool enabled,
                                  std::optional<std::string> accelerator) {
  if (accelerator) {
    const bool valid = run_on_main_thread([&] {
      guint key = 0;
      GdkModifierType modifiers{};
      return parse_accelerator(*accelerator, key, modifiers);
    });
    if (!valid) return Error{"invalid accelerator `" + *accelerator + "`"};
  }
  return MenuItem{std::move(id), std::move(text), enabled, std::move(accelerator)};
}

Result<Menu> create_menu_with_items(App&, std::vector<MenuItem> items) {
  return Menu{std::move(items)};
}

TrayIconBuilder new_tray_icon_builder(std::string id) {
  TrayIconBuilder builder;
  builder.id = std::move(id);
  return builder;
}

void set_tray_menu_handler(TrayIconBuilder& builder, TrayMenuHandler handler) {
  builder.on_menu = std::move(handler);
}

void set_tray_click_handler(TrayIconBuilder& builder, TrayClickHandler handler) {
  builder.on_click = std::move(handler);
}

Result<TrayIconRef> build_tray_icon(App& app, TrayIconBuilder builder) {
  return run_on_main_thread([&]() -> Result<TrayIconRef> {
    App::Impl& impl = app.impl();
    if (find_entry(impl, builder.id)) {
      return Error{"a tray icon with the id " + builder.id + " already exists"};
    }
    auto entry = std::make_shared<TrayIconEntry>();
    entry->id = builder.id;
    entry->library = &indicator_library();
    if (builder.icon) entry->icon_file = write_icon_file(*builder.icon);
    entry->has_tooltip = builder.tooltip.has_value();
    entry->tooltip = builder.tooltip.value_or("");
    entry->menu_on_left_click = builder.menu_on_left_click;
    entry->on_menu = std::move(builder.on_menu);
    entry->on_click = std::move(builder.on_click);
    if (builder.menu) entry->menu = build_menu(app, *entry, *builder.menu);
    {
      std::lock_guard lock(impl.registry_mutex);
      impl.tray_icons.emplace(builder.id, entry);
    }
    // The entry lives as long as the application, so the bus watch may hold it.
    connect_session_bus(*entry);
    return TrayIconRef{&app, builder.id};
  });
}

bool tray_icon_shown(const TrayIconRef& icon) {
  std::shared_ptr<TrayIconEntry> entry = find_entry(icon.app->impl(), icon.id);
  if (!entry) return false;
  return run_on_main_thread([&] {
    // Registered with a watcher, the library shows the icon only through the watcher's hosts;
    // otherwise it falls back to the old-style tray.
    if (entry->indicator_connected && !entry->watcher_owner.empty()) return entry->host_registered;
    return system_tray_runs();
  });
}

std::optional<TrayIconRef> find_tray_icon(App& app, const std::string& id) {
  if (!find_entry(app.impl(), id)) return std::nullopt;
  return TrayIconRef{&app, id};
}

Status set_tray_tooltip(const TrayIconRef& icon, std::string tooltip) {
  std::shared_ptr<TrayIconEntry> entry = find_entry(icon.app->impl(), icon.id);
  if (!entry) return Error{"tray icon not found"};
  // The indicator shows no tooltip; its title is what desktops offer in its place.
  post_to_main_thread([entry, tooltip = std::move(tooltip)]() mutable {
    entry->tooltip = std::move(tooltip);
    entry->has_tooltip = true;
    if (entry->indicator != nullptr && entry->library->set_title) {
      entry->library->set_title(entry->indicator, entry->tooltip.c_str());
    }
  });
  return ok_status();
}

}  // namespace corvale::platform
