#include "lib/window_events.hpp"

#include "lib/modules.hpp"
#include "lib/tray.hpp"

namespace corvale {

void window_event_hook(const platform::WindowRef& window, platform::WindowEvent& event) {
  switch (event.kind) {
    case platform::WindowEvent::Kind::close_requested:
      if (window.label == "main") close_to_tray(window, event);
      break;
    case platform::WindowEvent::Kind::resized:
    case platform::WindowEvent::Kind::scale_factor_changed:
      replace_module_view(window);
      break;
    default:
      break;
  }
}

}  // namespace corvale
