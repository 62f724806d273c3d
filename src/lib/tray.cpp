// Placeholder until close to tray is built.
#include "lib/tray.hpp"

namespace corvale {

void close_to_tray(const platform::WindowRef& window, platform::WindowEvent& event) {
  platform::prevent_window_close(event);
  (void)platform::hide_window(window);
}

void show_main(platform::App&) {}

}  // namespace corvale
