#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/states.hpp"
#include "platform/app.hpp"

namespace corvale {

// The module area in logical pixels: at (left, 0), as wide as the window less `left` (at least
// 0) and as high as the window; the inner size is physical, so it is divided by the scale.
struct ModuleArea {
  platform::LogicalPosition position;
  platform::LogicalSize size;
};
ModuleArea module_geometry(platform::PhysicalSize inner, double scale, double left);

// The start URL of a module's remote web app, or none for an unknown id.
std::optional<std::string> module_url(std::string_view module);

// Shows the module's web view beside the sidebar from `left` to the window's right edge,
// creating it on first use, hides every other module view and records it in Layout.
os::Status open_module(platform::App& app, Guarded<Layout>& layout, const std::string& module,
                       double left);

// Hides every module view; no module is active afterwards.
os::Status hide_modules(platform::App& app, Guarded<Layout>& layout);

// Takes a module's view back to its start URL, if the view exists.
os::Status reload_module(platform::App& app, const std::string& module);

// Places the active module's view again after the window changed size or scale.
void place_module_view_again(const platform::WindowRef& window);

}  // namespace corvale
