#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.hpp"

namespace corvale::platform {

// A menu item of the tray's menu, by id.
struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;
};

struct Menu {
  std::vector<MenuItem> items;
};

// What happens on the tray icon itself.
struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave };
  enum class Button { left, right, middle };
  enum class ButtonState { pressed, released };
  Kind kind = Kind::click;
  Button button = Button::left;
  ButtonState state = ButtonState::released;
};

using TrayMenuHandler = std::function<void(App&, const std::string& item_id)>;
using TrayClickHandler = std::function<void(App&, const TrayIconEvent&)>;

struct TrayIconBuilder {
  std::string id;
  std::optional<std::string> tooltip;
  std::optional<Menu> menu;
  // Configuration data: through the app indicator the desktop decides how the menu opens.
  bool menu_on_left_click = true;
  std::optional<RgbaImage> icon;
  TrayMenuHandler on_menu;
  // Configuration data: the app indicator delivers no clicks on the icon itself.
  TrayClickHandler on_click;
};

struct TrayIconRef {
  App* app;
  std::string id;
};

os::Result<MenuItem> create_menu_item(App& app, std::string id, std::string text, bool enabled,
                                      std::optional<std::string> accelerator);
os::Result<Menu> create_menu_with_items(App& app, std::vector<MenuItem> items);
TrayIconBuilder new_tray_icon_builder(std::string id);
void set_tray_menu_handler(TrayIconBuilder& builder, TrayMenuHandler handler);
void set_tray_click_handler(TrayIconBuilder& builder, TrayClickHandler handler);
// Shows the icon through the desktop's app-indicator library and registers it under its id.
os::Result<TrayIconRef> build_tray_icon(App& app, TrayIconBuilder builder);
// Whether a desktop tray shows the icon now: a host of the desktop's tray watcher, or an old-style
// system tray.
bool tray_icon_shown(const TrayIconRef& icon);
std::optional<TrayIconRef> find_tray_icon(App& app, const std::string& id);
void set_tray_tooltip(const TrayIconRef& icon, std::string tooltip);

}  // namespace corvale::platform
