#pragma once

#include <string_view>

#include "platform/app.hpp"

namespace corvale {

// A close request on "main" hides it instead; the first time a notice says so.
void close_to_tray(const platform::WindowRef& window, platform::WindowEvent& event);

// Shows the window "main" again and brings it to the front.
void show_main(platform::App& app);

}  // namespace corvale
