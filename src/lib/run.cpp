#include "lib/run.hpp"

#include <pthread.h>

#include <cstring>
#include <optional>

#include "config/app_context.hpp"
#include "desktop/messaging.hpp"
#include "lib/handlers.hpp"
#include "lib/states.hpp"
#include "platform/app.hpp"
#include "platform/services.hpp"
#include "platform/sys/fault.hpp"

namespace corvale {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
  const config::PageFileTable* page_files;
  std::optional<platform::AppContext> context;
};

void* on_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  job->context = context_thread_main(*job->page_files);
  return nullptr;
}

// Builds the context on a thread with a stack of exactly 8 MiB, whatever the default is.
platform::AppContext build_context_on_own_thread() {
  ContextJob job{&config::page_file_table, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int error = pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread{};
  if (error == 0) error = pthread_create(&thread, &attr, on_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (error != 0) {
    platform::fault(std::string("unable to create thread with 8MiB stack: ") +
                    std::strerror(error));
  }
  pthread_setname_np(thread, "context-builder");
  pthread_join(thread, nullptr);
  return std::move(*job.context);
}

}  // namespace

platform::AppContext context_thread_main(const config::PageFileTable& page_files) {
  return config::build_app_context(page_files);
}

void run() {
  platform::AppBuilder builder = platform::new_app_builder();
  builder.register_plugin(platform::opener_plugin());
  builder.register_plugin(platform::notification_plugin());
  builder.register_shared_state<Unread>();
  builder.register_shared_state<Guarded<Layout>>(Layout{std::nullopt, 220.0});
  builder.set_command_handler(command_dispatcher);
  builder.set_setup_hook(setup_hook);
  builder.add_window_event_hook(window_event_hook);
  platform::AppContext context = build_context_on_own_thread();
  platform::run_app(std::move(builder), std::move(context));
}

}  // namespace corvale
