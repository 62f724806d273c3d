#pragma once

#include <string>

#include "platform/app.hpp"
#include "platform/tray.hpp"

namespace corvale {

// A close request on "main" hides it instead while a tray shows the icon, and the first time a
// notice says so; with no tray it ends the program.
void close_to_tray(const platform::WindowRef& window, platform::WindowEvent& event);

// Shows the window "main" again and brings it to the front.
void show_main(platform::App& app);

// The tray menu's choices: "show" shows the window, "quit" ends the program with status 0.
void tray_menu_handler(platform::App& app, const std::string& item_id);

// Events on the tray icon itself: the release of the left button shows the window.
void tray_click_handler(platform::App& app, const platform::TrayIconEvent& event);

}  // namespace corvale
