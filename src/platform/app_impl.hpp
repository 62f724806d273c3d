#pragma once

// Inside the platform only: what App keeps of GTK and WebKit.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <mutex>
#include <set>

#include "platform/app.hpp"
#include "platform/gobject.hpp"
#include "platform/session_bus.hpp"

namespace corvale::platform {

struct WebViewEntry {
  std::string label;
  std::string window_label;
  WebKitWebView* view = nullptr;  // owned by its container for the life of the app
  bool child = false;
  LogicalPosition position;
  LogicalSize size;
  DownloadHandler download_handler;
  // Event name to the page's handler ids; reset when a new page is committed.
  std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners;
};

struct WindowEntry {
  std::string label;
  GtkWindow* window = nullptr;
  GtkOverlay* overlay = nullptr;
};

// A tray icon with its menu; defined by the tray.
struct TrayIconEntry;

struct App::Impl {
  App* app = nullptr;
  std::string command_key;
  std::vector<Plugin> plugins;
  CommandHandler command_handler;
  SetupHook setup_hook;
  std::vector<WindowEventHook> window_hooks;
  WebKitWebContext* web_context = nullptr;
  GMainLoop* loop = nullptr;
  int exit_status = 0;

  // Workers list and find windows and views while the main thread adds them.
  mutable std::mutex registry_mutex;
  std::map<std::string, std::unique_ptr<WindowEntry>, std::less<>> windows;
  std::map<std::string, std::unique_ptr<WebViewEntry>, std::less<>> web_views;
  // Tray icons by id, under the same lock; entries live as long as the application.
  std::map<std::string, std::shared_ptr<TrayIconEntry>, std::less<>> tray_icons;

  // Main thread only: the entry of a label, or null.
  WindowEntry* window(std::string_view label);
  WebViewEntry* web_view(std::string_view label);
};

// The script world of the bridge: only its scripts hold the key and reach the native handler.
inline constexpr char bridge_world[] = "corvale-bridge";

// The image as a pixbuf (its pixels copied); none when its pixel data is not width x height x 4
// bytes long.
GObjectPtr<GdkPixbuf> rgba_pixbuf(const RgbaImage& image);

// Creates a web view with the platform's scripts and handlers, the given init scripts last.
WebKitWebView* create_web_view(App::Impl& impl, WebViewEntry& entry,
                               const std::vector<std::string>& main_frame_init_scripts);
// Creates the configured window with its web view showing the page.
os::Status create_window(App::Impl& impl, const WindowSettings& settings);
// Test builds: trusts the configured certificate for the module hosts.
void trust_test_certificate(App::Impl& impl);
// Registers the built-in origin with the web context.
void register_app_scheme(App::Impl& impl);
// Routes the downloads of web views that have a download handler through it.
void install_download_glue(App::Impl& impl);
// Sets GTK's dark preference from the desktop's colour scheme and keeps it in step.
void follow_desktop_color_scheme(App::Impl& impl);
// Routes one message of the isolated bridge world.
void install_bridge(App::Impl& impl, WebKitUserContentManager* manager, WebViewEntry& entry);
// Hands a call admitted from the entry's page to what has its name: the command handler, the
// event or app group, or a plugin. False when nothing has it, which the bridge answers with
// "Command <name> not found". Main thread only.
bool route_command(App::Impl& impl, WebViewEntry& entry, CommandCall& call);
// Removes the image files of the tray icons; once the event loop has stopped.
void remove_tray_icon_files();
// Tells the window-event hooks.
void dispatch_window_event(App::Impl& impl, const std::string& label, WindowEvent& event);

}  // namespace corvale::platform
