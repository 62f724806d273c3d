#include "lib/handlers.hpp"

namespace corvale {

void window_event_hook(const platform::WindowRef&, platform::WindowEvent&) {}

}  // namespace corvale
