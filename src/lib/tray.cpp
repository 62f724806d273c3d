#include "lib/tray.hpp"

#include "config/access_tables.hpp"
#include "desktop/messaging.hpp"
#include "os/file_system.hpp"
#include "os/paths.hpp"

namespace corvale {

void close_to_tray(const platform::WindowRef& window, platform::WindowEvent& event) {
  // The window is never destroyed: work handed to the main thread before the close may still
  // run in this turn of the main loop, and it finds the window and its views by label.
  platform::prevent_window_close(event);
  // Hidden with no tray to show it from, the program could neither be shown again nor quit: the
  // close then ends the program.
  const auto tray = platform::find_tray_icon(*window.app, std::string(config::tray_icon_id));
  if (!tray || !platform::tray_icon_shown(*tray)) {
    platform::exit_app(*window.app, 0);
    return;
  }
  platform::hide_window(window);
  const auto data_dir = os::resolve_app_data_dir(window.app->paths());
  if (!data_dir) return;
  // Any kind of file under the marker's name means the notice was shown before.
  const auto marker = *data_dir / "closed-to-tray-once";
  if (os::path_exists(marker)) return;
  // The notice goes out even when the marker cannot be written; it is then shown again next time.
  (void)os::make_directories(*data_dir);
  (void)os::write_file(marker, "1");
  notify(*window.app, "Corvale keeps running",
         "Messages keep coming in the background. Open Corvale from its tray icon; quit from its "
         "menu.");
}

void show_main(platform::App& app) {
  const auto window = platform::find_window(app, config::main_window_label);
  if (!window) return;
  // Each step is tried even when an earlier one failed.
  platform::show_window(*window);
  platform::unminimize_window(*window);
  platform::focus_window(*window);
}

void tray_menu_handler(platform::App& app, const std::string& item_id) {
  if (item_id == "show") {
    show_main(app);
  } else if (item_id == "quit") {
    platform::exit_app(app, 0);
  }
}

void tray_click_handler(platform::App& app, const platform::TrayIconEvent& event) {
  using Event = platform::TrayIconEvent;
  if (event.kind == Event::Kind::click && event.button == Event::Button::left &&
      event.state == Event::ButtonState::released) {
    show_main(app);
  }
}

}  // namespace corvale
