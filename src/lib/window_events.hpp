#pragma once

#include "platform/app.hpp"

namespace corvale {

// Every event of every window.
void window_event_hook(const platform::WindowRef& window, platform::WindowEvent& event);

}  // namespace corvale
