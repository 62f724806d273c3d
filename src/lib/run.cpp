/*
 * Puts the application together and starts it. run first makes the builder, with its plugins,
 * shared states and hooks, then the context on a thread of its own, and moves both into run_app.
 */
#include "lib/run.hpp"

#include <optional>

#include "config/app_config.hpp"
#include "desktop/messaging.hpp"
#include "lib/command_dispatcher.hpp"
#include "lib/setup.hpp"
#include "lib/states.hpp"
#include "lib/window_events.hpp"
#include "os/fault.hpp"
#include "os/thread.hpp"
#include "platform/app.hpp"
#include "platform/plugins.hpp"

namespace corvale {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// Builds the context on a thread with a stack of exactly 8 MiB, whatever the default is.
platform::AppContext build_context_on_own_thread() {
  // The thread writes to this local through a reference, so it must be awaited before the value is
  // read or the function returns.
  std::optional<platform::AppContext> context;
  auto thread =
      os::start_thread([&context] { context = context_thread_main(config::page_file_table); },
                       {kContextStack, "context-builder", false});
  if (!thread) os::fault("unable to create thread with 8MiB stack: " + thread.error());
  os::await_thread(*thread);
  return std::move(*context);
}

}  // namespace

platform::AppContext context_thread_main(const config::PageFileTable& page_files) {
  return config::build_app_context(page_files);
}

platform::AppBuilder shell_app_builder() {
  platform::AppBuilder builder = platform::new_app_builder();
  builder.register_plugin(platform::opener_plugin());
  builder.register_plugin(platform::notification_plugin());
  // States are looked up by type: the commands and place_module_view_again ask for exactly Unread
  // and Guarded<Layout>, so a type changed here must change there too.
  builder.register_shared_state<Unread>();
  builder.register_shared_state<Guarded<Layout>>(Layout{std::nullopt, 220.0});
  builder.set_command_handler(command_dispatcher);
  builder.set_setup_hook(setup_hook);
  builder.add_window_event_hook(window_event_hook);
  return builder;
}

void run() {
  platform::AppBuilder builder = shell_app_builder();
  platform::AppContext context = build_context_on_own_thread();
  platform::run_app(std::move(builder), std::move(context));
}

}  // namespace corvale
