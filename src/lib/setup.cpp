/*
 * Starts the agent on a separate thread, then builds the tray icon with its menu and handlers. A
 * menu or tray step that fails ends the set-up with its error.
 */
#include "lib/setup.hpp"

#include "agent/agent_autostart.hpp"
#include "config/access_tables.hpp"
#include "lib/tray.hpp"
#include "os/fault.hpp"
#include "os/thread.hpp"
#include "platform/tray.hpp"

namespace corvale {

os::Status setup_hook(platform::App& app) {
  // The launch-time agent start runs alongside the rest of start-up; nobody waits for it.
  auto started =
      os::start_thread([paths = app.paths()] { autostart_thread_main(paths); }, {.detached = true});
  // The detached thread holds its own copy of the paths, so it does not rely on this call's
  // locals.
  if (!started) os::fault("failed to spawn thread: " + started.error());

  // tray_menu_handler compares against the ids "show" and "quit", so they must change together.
  auto show = platform::create_menu_item(app, "show", "Show Corvale", true, std::nullopt);
  if (!show) return show;
  auto quit = platform::create_menu_item(app, "quit", "Quit Corvale", true, std::nullopt);
  if (!quit) return quit;
  auto menu = platform::create_menu_with_items(app, {std::move(*show), std::move(*quit)});
  if (!menu) return menu;

  platform::TrayIconBuilder tray =
      platform::new_tray_icon_builder(std::string(config::tray_icon_id));
  tray.tooltip = "Corvale";
  tray.menu = std::move(*menu);
  // Keeps the left button free for tray_click_handler, which shows the window on its release.
  tray.menu_on_left_click = false;
  platform::set_tray_menu_handler(tray, tray_menu_handler);
  platform::set_tray_click_handler(tray, tray_click_handler);
  tray.icon = platform::get_default_window_icon(app);
  if (auto icon = platform::build_tray_icon(app, std::move(tray)); !icon) {
    return icon;
  }
  return os::ok_status();
}

}  // namespace corvale
