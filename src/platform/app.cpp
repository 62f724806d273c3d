/*
 * Builds the application from what the builder collected, starts GTK and runs the main loop until
 * exit_app stops it. The builder's handlers, plugins and hooks move into App and its Impl, which
 * are never freed, so posted work may hold plain pointers to them. Start-up has two stages:
 * process-wide set-up before the loop, then windows and the set-up hook from inside it. The label
 * lookups share registry_mutex with the code that adds windows and views.
 */
#include "platform/app.hpp"

#include <cxxabi.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "os/fault.hpp"
#include "platform/app_impl.hpp"
#include "platform/core/runtime.hpp"
#include "platform/core/z85.hpp"

namespace corvale::platform {
namespace {

// The demangler allocates its result with malloc, so the text is copied before the free. When it
// fails, the mangled name is used instead.
std::string demangle(const char* mangled) {
  int status = 0;
  char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string text = status == 0 && name != nullptr ? name : mangled;
  std::free(name);
  return text;
}

// _exit does not flush stdio, so buffered output would be lost without the flush first.
[[noreturn]] void end_process(int status) {
  std::fflush(nullptr);
  // Workers may still run: leave without static destructors.
  _exit(status);
}

}  // namespace

AppBuilder new_app_builder() {
  AppBuilder builder;
  builder.command_key_ = draw_command_key();
  // The defaults keep both functions callable, since calling an empty std::function throws and
  // neither caller checks. False makes the bridge answer that the command was not found.
  builder.command_handler_ = [](CommandCall&&) { return false; };
  builder.setup_hook_ = [](App&) { return os::ok_status(); };
  return builder;
}

void AppBuilder::register_plugin(Plugin plugin) {
  // Runs before the plugin joins the list, so a plugin registered from inside on_register comes
  // ahead of this one. Order matters when names are equal: route_command takes the first match
  // that has a handler.
  if (plugin.on_register) plugin.on_register(*this);
  plugins_.push_back(std::move(plugin));
}

void AppBuilder::add_state(std::type_index type, const char* mangled_name,
                           std::shared_ptr<void> value) {
  // emplace keeps the existing entry, so a second state of the same type ends in the fault and
  // does not replace the first.
  if (!states_.emplace(type, std::move(value)).second) {
    os::fault("state for type '" + demangle(mangled_name) + "' is already being managed");
  }
}

// Members are initialised in the order the class declares them. context_ must stay ahead of
// paths_, which reads the identity from the member because the parameter has already been moved
// from.
App::App(AppBuilder builder, AppContext context)
    : context_(std::move(context)),
      paths_(os::capture_app_paths(context_.settings.identity.identifier,
                                   context_.settings.identity.product_name)),
      states_(std::move(builder.states_)),
      impl_(std::make_unique<Impl>()) {
  impl_->app = this;
  impl_->command_key = std::move(builder.command_key_);
  impl_->plugins = std::move(builder.plugins_);
  impl_->command_handler = std::move(builder.command_handler_);
  impl_->setup_hook = std::move(builder.setup_hook_);
  impl_->window_hooks = std::move(builder.window_hooks_);
}

// The lock covers the search only, not later use of the returned entry, which is why this is kept
// to the main thread.
WindowEntry* App::Impl::window(std::string_view label) {
  std::lock_guard lock(registry_mutex);
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second.get();
}

WebViewEntry* App::Impl::web_view(std::string_view label) {
  std::lock_guard lock(registry_mutex);
  auto it = web_views.find(label);
  return it == web_views.end() ? nullptr : it->second.get();
}

void run_app(AppBuilder builder, AppContext context) {
  adopt_main_thread();
  // The window manager and the desktop know the program by these names.
  g_set_prgname(context.package.code_package_name.c_str());
  // Both names are read here, before the context is moved into the App below.
  g_set_application_name(context.settings.identity.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    os::fault("error while running the application: cannot open the display");
  }
  // The application lives until the process ends.
  App* app = new App(std::move(builder), std::move(context));
  App::Impl& impl = app->impl();
  // A null context means GLib's default one, where the idle callback below is also queued.
  impl.loop = g_main_loop_new(nullptr, FALSE);
  // Before the first web view: GTK looks the bus up synchronously there, and then waits for this
  // connection, which gives up on a bus that does not answer rather than hold up the window.
  start_session_bus();
  impl.web_context = webkit_web_context_get_default();
  register_app_scheme(impl);
  install_download_glue(impl);
  follow_desktop_color_scheme(impl);
  trust_test_certificate(impl);

  // Once the loop runs: the configured windows, then the set-up hook.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        App& app = *static_cast<App*>(data);
        for (const WindowSettings& settings : app.context().settings.windows) {
          if (!settings.create_at_start) continue;
          if (os::Status created = create_window(app.impl(), settings); !created) {
            os::fault("Failed to setup app: " + created.error());
          }
        }
        if (os::Status set_up = app.impl().setup_hook(app); !set_up) {
          os::fault("Failed to setup app: error encountered during setup hook: " + set_up.error());
        }
        // Makes the callback run once; otherwise the windows would be created and the hook run
        // again.
        return G_SOURCE_REMOVE;
      },
      app, nullptr);
  g_main_loop_run(impl.loop);
  remove_tray_icon_files();
  end_process(impl.exit_status);
}

// The status is set on the main thread, where run_app reads it after the loop returns, so it needs
// no lock.
void exit_app(App& app, int status) {
  App::Impl* impl = &app.impl();
  post_to_main_thread([impl, status] {
    impl->exit_status = status;
    g_main_loop_quit(impl->loop);
  });
}

std::optional<RgbaImage> get_default_window_icon(const App& app) {
  return app.context().default_window_icon;
}

// The result carries the label, not the entry, so it may outlive the window; each later operation
// has to look the label up again.
std::optional<WindowRef> find_window(App& app, std::string_view label) {
  std::lock_guard lock(app.impl().registry_mutex);
  if (!app.impl().windows.contains(label)) return std::nullopt;
  return WindowRef{&app, std::string(label)};
}

std::optional<WebViewRef> find_web_view(App& app, std::string_view label) {
  std::lock_guard lock(app.impl().registry_mutex);
  if (!app.impl().web_views.contains(label)) return std::nullopt;
  return WebViewRef{&app, std::string(label)};
}

// A snapshot in label order, as the map sorts it; views added later are not in it.
std::vector<WebViewRef> list_web_views(App& app) {
  std::lock_guard lock(app.impl().registry_mutex);
  std::vector<WebViewRef> views;
  views.reserve(app.impl().web_views.size());
  for (const auto& [label, entry] : app.impl().web_views) views.push_back({&app, label});
  return views;
}

// Hooks run in the order they were added and share one event, so a later hook sees close_prevented
// as an earlier one left it.
void dispatch_window_event(App::Impl& impl, const std::string& label, WindowEvent& event) {
  const WindowRef window{impl.app, label};
  for (const WindowEventHook& hook : impl.window_hooks) hook(window, event);
}

}  // namespace corvale::platform
