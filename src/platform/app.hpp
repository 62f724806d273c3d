#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "os/paths.hpp"
#include "os/result.hpp"
#include "platform/core/command.hpp"
#include "platform/core/json.hpp"
#include "platform/core/settings.hpp"

namespace corvale::platform {

class App;
class AppBuilder;

// A window or web view, named by its label; operations on it run on the main thread.
struct WindowRef {
  App* app;
  std::string label;
};
struct WebViewRef {
  App* app;
  std::string label;
};

struct LogicalPosition {
  double x = 0, y = 0;
};
struct LogicalSize {
  double width = 0, height = 0;
};
struct PhysicalSize {
  std::uint32_t width = 0, height = 0;
};

struct WindowEvent {
  enum class Kind { close_requested, resized, scale_factor_changed, focused, destroyed };
  Kind kind;
  // Set through prevent_window_close on a close request.
  bool close_prevented = false;
};

// The web engine's download events on a web view.
struct DownloadEvent {
  enum class Kind { requested, finished };
  Kind kind;
  std::string url;
  // requested: the proposed destination, which the handler may replace; finished: where the
  // file was written, when known.
  std::optional<std::string> path;
  bool succeeded = false;
};

using CommandHandler = std::function<bool(CommandCall&&)>;
using SetupHook = std::function<os::Status(App&)>;
using WindowEventHook = std::function<void(const WindowRef&, WindowEvent&)>;
using DownloadHandler = std::function<bool(const WebViewRef&, DownloadEvent&)>;

// A plugin of the platform: a page script run in every page, and the commands of its group.
struct Plugin {
  std::string name;
  std::string_view page_script;
  // Handles "<name>.<command>" calls; false when it has no such command.
  std::function<bool(App&, CommandCall&&)> handle;
  // Registers what the plugin keeps, such as its shared state.
  std::function<void(AppBuilder&)> on_register;
};

// The application under construction.
class AppBuilder {
 public:
  AppBuilder(AppBuilder&&) = default;
  void register_plugin(Plugin plugin);

  template <class T, class... Args>
  void register_shared_state(Args&&... args) {
    add_state(std::type_index(typeid(T)), typeid(T).name(),
              std::make_shared<T>(std::forward<Args>(args)...));
  }

  void set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }
  void set_setup_hook(SetupHook hook) { setup_hook_ = std::move(hook); }
  void add_window_event_hook(WindowEventHook hook) { window_hooks_.push_back(std::move(hook)); }

 private:
  friend AppBuilder new_app_builder();
  friend class App;
  AppBuilder() = default;
  void add_state(std::type_index type, const char* mangled_name, std::shared_ptr<void> value);

  std::string command_key_;
  std::vector<Plugin> plugins_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
  CommandHandler command_handler_;
  SetupHook setup_hook_;
  std::vector<WindowEventHook> window_hooks_;
};

// A builder with the platform's defaults, among them a fresh per-run command key.
AppBuilder new_app_builder();

// Builds the application, creates its windows, runs the set-up hook and then the event loop.
// Leaves only by ending the process.
[[noreturn]] void run_app(AppBuilder builder, AppContext context);

// Asks the event loop to end; the process then exits with the status.
void exit_app(App& app, int status);

class App {
 public:
  template <class T>
  T* get_shared_state() const {
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  const AppContext& context() const { return context_; }
  const os::AppPaths& paths() const { return paths_; }

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  friend void run_app(AppBuilder, AppContext);
  App(AppBuilder builder, AppContext context);

  AppContext context_;
  os::AppPaths paths_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
  std::unique_ptr<Impl> impl_;
};

template <class T>
T* get_shared_state(const App& app) {
  return app.get_shared_state<T>();
}

std::optional<RgbaImage> get_default_window_icon(const App& app);

// Windows.
std::optional<WindowRef> find_window(App& app, std::string_view label);
os::Result<double> read_window_scale_factor(const WindowRef& window);
os::Result<PhysicalSize> read_window_inner_size(const WindowRef& window);
void prevent_window_close(WindowEvent& event);
// These post their work to the main thread; a window or view gone by then is left alone.
void hide_window(const WindowRef& window);
void show_window(const WindowRef& window);
void unminimize_window(const WindowRef& window);
void focus_window(const WindowRef& window);
void set_window_title(const WindowRef& window, std::string title);
// The launcher's count for the application's desktop entry; none hides it.
void set_launcher_badge(const WindowRef& window, std::optional<std::int64_t> count);

// Web views.
struct ChildWebViewSpec {
  std::string label;
  std::string url;  // external address
  std::vector<std::string> main_frame_init_scripts;
  DownloadHandler download_handler;
};
ChildWebViewSpec new_child_web_view(std::string label, std::string url);
void add_init_script(ChildWebViewSpec& spec, std::string script);
void set_download_handler(ChildWebViewSpec& spec, DownloadHandler handler);
os::Result<WebViewRef> add_child_web_view(const WindowRef& window, ChildWebViewSpec spec,
                                          LogicalPosition position, LogicalSize size);
std::optional<WebViewRef> find_web_view(App& app, std::string_view label);
std::vector<WebViewRef> list_web_views(App& app);
void show_web_view(const WebViewRef& view);
void hide_web_view(const WebViewRef& view);
void move_web_view(const WebViewRef& view, LogicalPosition position);
void resize_web_view(const WebViewRef& view, LogicalSize size);
void focus_web_view(const WebViewRef& view);
void navigate_web_view(const WebViewRef& view, std::string url);

// Events to the pages of every web view with this label that listens for the event.
void emit_event_to_label(App& app, std::string_view label, std::string_view event,
                         const Json& payload);

}  // namespace corvale::platform

namespace corvale::platform {

// The shared state a command declares, or the rejection that names the missing argument.
template <class T>
os::Result<T*> read_state_arg(const CommandCall& call) {
  if (T* state = call.app->get_shared_state<T>()) return state;
  return os::Error{"invalid args `state` for command `" + call.name +
                   "`: no shared state of the type the command needs is registered"};
}

}  // namespace corvale::platform
