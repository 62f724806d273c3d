// Placeholder until the tray is built: no tray icon exists.
#include "platform/tray.hpp"

namespace corvale::platform {

Result<MenuItem> create_menu_item(App&, std::string id, std::string text, bool enabled,
                                  std::optional<std::string> accelerator) {
  return MenuItem{std::move(id), std::move(text), enabled, std::move(accelerator)};
}
Result<Menu> create_menu_with_items(App&, std::vector<MenuItem> items) {
  return Menu{std::move(items)};
}
TrayIconBuilder new_tray_icon_builder(std::string id) { return TrayIconBuilder{std::move(id)}; }
void set_tray_menu_handler(TrayIconBuilder& b, TrayMenuHandler h) { b.on_menu = std::move(h); }
void set_tray_click_handler(TrayIconBuilder& b, TrayClickHandler h) { b.on_click = std::move(h); }
Result<TrayIconRef> build_tray_icon(App&, TrayIconBuilder) { return Error{"no tray yet"}; }
std::optional<TrayIconRef> find_tray_icon(App&, const std::string&) { return std::nullopt; }
Status set_tray_tooltip(const TrayIconRef&, std::string) { return ok_status(); }

}  // namespace corvale::platform
