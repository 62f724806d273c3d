// Closing the window "main" while no tray shows the icon ends the program, in a running
// application with the shell's window-event hook. Work that other threads handed to the main
// thread before the close still runs in the main loop's turn that takes the close, so the
// window and its web view must still be there for it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "config/access_tables.hpp"
#include "config/app_config.hpp"
#include "lib/states.hpp"
#include "lib/window_events.hpp"
#include "own_desktop.hpp"
#include "platform/app.hpp"
#include "platform/app_impl.hpp"
#include "platform/core/runtime.hpp"

namespace corvale {
namespace {

bool destroyed = false;  // main thread only

// Asks for the close as the window manager does, then hands over work from another thread
// while the main thread waits, so that the work runs after the close in the same turn.
void close_with_work_in_flight(platform::App& app) {
  std::promise<void> asked, handed_over;
  platform::post_to_main_thread([&] {
    platform::WindowEntry* window = app.impl().window(config::main_window_label);
    g_signal_connect(window->window, "destroy",
                     G_CALLBACK(+[](GtkWidget*, gpointer) { destroyed = true; }), nullptr);
    gtk_window_close(window->window);
    asked.set_value();
    handed_over.get_future().wait();
  });
  asked.get_future().wait();
  const auto window = platform::find_window(app, config::main_window_label);
  const auto view = platform::find_web_view(app, config::main_window_label);
  platform::set_window_title(*window, "Corvale: 1 unread message");
  platform::focus_window(*window);
  platform::show_web_view(*view);
  platform::focus_web_view(*view);
  platform::post_to_main_thread([] {
    if (destroyed) {
      std::fprintf(stderr, "the window was destroyed before the program ended\n");
      std::_Exit(1);
    }
  });
  handed_over.set_value();
}

[[noreturn]] void close_without_tray() {
  platform::AppBuilder builder = platform::new_app_builder();
  builder.register_shared_state<Guarded<Layout>>(Layout{std::nullopt, 220.0});
  builder.add_window_event_hook(window_event_hook);
  // No tray icon is built, so none shows.
  builder.set_setup_hook([](platform::App& app) {
    std::thread([&app] {
      close_with_work_in_flight(app);
      // The close ends the program; a deadline only against a hang.
      std::this_thread::sleep_for(std::chrono::seconds(30));
      std::fprintf(stderr, "the close did not end the program\n");
      std::_Exit(2);
    }).detach();
    return os::ok_status();
  });
  platform::AppContext context = config::build_app_context(config::page_file_table);
  platform::run_app(std::move(builder), std::move(context));
}

TEST(CloseWithoutTray, EndsWithStatus0AfterTheWorkHandedOverBeforeIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(close_without_tray(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvale
