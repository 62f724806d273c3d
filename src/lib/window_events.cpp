/*
 * Passes a close request on the main window to close_to_tray, and a change of size or scale to
 * place_module_view_again; other events are left alone.
 */
#include "lib/window_events.hpp"

#include "config/access_tables.hpp"
#include "lib/modules.hpp"
#include "lib/tray.hpp"

namespace corvale {

void window_event_hook(const platform::WindowRef& window, platform::WindowEvent& event) {
  switch (event.kind) {
    case platform::WindowEvent::Kind::close_requested:
      if (window.label == config::main_window_label) close_to_tray(window, event);
      break;
    case platform::WindowEvent::Kind::resized:
    case platform::WindowEvent::Kind::scale_factor_changed:
      place_module_view_again(window);
      break;
    default:
      break;
  }
}

}  // namespace corvale
