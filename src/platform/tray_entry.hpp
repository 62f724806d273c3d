#pragma once

// Inside the platform only: a tray icon's state, shared by the files of the tray.

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/app_impl.hpp"
#include "platform/gobject.hpp"
#include "platform/tray.hpp"

namespace corvale::platform {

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

// Loaded once, on first use; without any of the libraries there can be no tray, so start-up ends.
const IndicatorLibrary& indicator_library();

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
  GObjectPtr<GDBusConnection> bus;       // null until the session bus answers, and without one
  std::optional<std::string> icon_file;  // the image as a PNG
  GObjectPtr<GtkWidget> menu;
  std::string tooltip;
  bool has_tooltip = false;
  TrayMenuHandler on_menu;
};

// Whether the text is an accelerator GTK reads, and its key and modifiers.
bool parse_accelerator(const std::string& text, guint& key, GdkModifierType& modifiers);

// The menu's widget, whose items call the entry's menu handler.
GObjectPtr<GtkWidget> build_menu(App& app, TrayIconEntry& entry, const Menu& menu);

// The image as a PNG file for the indicator, or none when it cannot be written. The file goes
// when the program ends; one that a crashed or killed program left goes at the next start.
std::optional<std::string> write_icon_file(const RgbaImage& image);

// Makes the entry's indicator, once.
void create_indicator(TrayIconEntry& entry);

// Connects the entry to the session bus once the bus answers, then follows the desktop's tray
// watcher on it; returns at once.
void connect_session_bus(TrayIconEntry& entry);

// Follows the tray watcher and whether a host shows its icons; makes the indicator once the
// first answer is known.
void watch_tray_host(TrayIconEntry& entry);

}  // namespace corvale::platform
