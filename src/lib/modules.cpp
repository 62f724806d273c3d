/*
 * Shows remote web apps as child web views of the main window, beside the sidebar. The label,
 * "module-" plus the id, is the only link between a module and its view: views are created, found
 * and hidden by it. open_module computes the area, hides the other views, shows or creates its own
 * and records it in Layout last; place_module_view_again reads that record when the window
 * changes.
 */
#include "lib/modules.hpp"

#include <array>
#include <cmath>

#include "build_settings.hpp"
#include "config/access_tables.hpp"
#include "lib/downloads.hpp"
#include "os/fault.hpp"
#include "platform/core/url.hpp"

namespace corvale {
namespace {

using os::Error;
using os::Result;
using os::Status;

constexpr std::string_view kModulePrefix = "module-";
constexpr char kDesktopFlag[] = "window.__CORVALE_DESKTOP__ = true;";

struct Module {
  std::string_view id;
  const char* host;
};

constexpr std::array<Module, 3> kModules{{
    {"photos", build::photos_host},
    {"viewer", build::viewer_host},
    {"messaging", build::messaging_host},
}};

bool is_module_view(std::string_view label) { return label.starts_with(kModulePrefix); }

std::string view_label(std::string_view module) {
  return std::string(kModulePrefix) + std::string(module);
}

// Scale first, then the inner size; a scale that is not a positive number breaks the
// platform's contract.
Result<ModuleArea> read_module_area(const platform::WindowRef& window, double left) {
  auto scale = platform::read_window_scale_factor(window);
  if (!scale) return scale;
  auto inner = platform::read_window_inner_size(window);
  if (!inner) return inner;
  // isnormal turns away zero, NaN and infinity, and the second test negative values, so
  // module_geometry can divide by the scale.
  if (!std::isnormal(*scale) || *scale < 0) os::fault("window scale factor is not positive");
  return module_geometry(*inner, *scale, left);
}

// The prefix test leaves views that belong to no module untouched.
void hide_module_views(platform::App& app, std::string_view except) {
  for (const platform::WebViewRef& view : platform::list_web_views(app)) {
    if (is_module_view(view.label) && view.label != except) platform::hide_web_view(view);
  }
}

void place_and_show(const platform::WebViewRef& view, const ModuleArea& area) {
  platform::move_web_view(view, area.position);
  platform::resize_web_view(view, area.size);
  platform::show_web_view(view);
  platform::focus_web_view(view);
}

}  // namespace

// For an inner size of 1500 by 900, scale 1.5 and left 220, the window is 1000 by 600 logical
// pixels and the area 780 by 600 at (220, 0). With left 1200 the width would be -200 and becomes
// 0.
ModuleArea module_geometry(platform::PhysicalSize inner, double scale, double left) {
  const double width = inner.width / scale;
  const double height = inner.height / scale;
  return {{left, 0.0}, {std::max(width - left, 0.0), height}};
}

std::optional<std::string> module_url(std::string_view module) {
  for (const Module& entry : kModules) {
    if (entry.id == module) return "https://" + std::string(entry.host) + "/";
  }
  return std::nullopt;
}

Status open_module(platform::App& app, Guarded<Layout>& layout, const std::string& module,
                   double left) {
  // The id, the window and its size are checked before a view is touched, so a failure here leaves
  // the screen as it was.
  const auto url = module_url(module);
  if (!url) return Error{"unknown module " + module};
  const auto window = platform::find_window(app, config::main_window_label);
  if (!window) return Error{"no main window"};
  auto area = read_module_area(*window, left);
  if (!area) return area;

  const std::string label = view_label(module);
  hide_module_views(app, label);
  // A view that exists is placed and shown but not navigated, so its page stays where the user
  // left it; reload_module is the way back to the start URL.
  if (const auto view = platform::find_web_view(app, label)) {
    place_and_show(*view, *area);
  } else {
    auto start = platform::parse_url(*url);
    if (!start) return start;
    platform::ChildWebViewSpec spec = platform::new_child_web_view(label, std::move(*start));
    platform::add_init_script(spec, kDesktopFlag);
    platform::set_download_handler(spec, download_handler);
    auto created =
        platform::add_child_web_view(*window, std::move(spec), area->position, area->size);
    if (!created) {
      // Creations run on the main thread one at a time: when another opening of the module
      // created the view since the look-up above, this creation fails and the view is there,
      // to be placed and shown like any view that existed.
      const auto made_meanwhile = platform::find_web_view(app, label);
      if (!made_meanwhile) return created;
      place_and_show(*made_meanwhile, *area);
    }
  }

  // Locked only after the platform calls. Creations run on the main thread, where
  // place_module_view_again takes this same lock, so holding it across them could leave each side
  // waiting for the other.
  std::lock_guard lock(layout.lock);
  layout.value.active = module;
  layout.value.left = left;
  return os::ok_status();
}

Status hide_modules(platform::App& app, Guarded<Layout>& layout) {
  // An empty exception equals no module label, since those begin with the prefix, so no module
  // view is spared.
  hide_module_views(app, {});
  std::lock_guard lock(layout.lock);
  layout.value.active.reset();
  return os::ok_status();
}

Status reload_module(platform::App& app, const std::string& module) {
  const auto url = module_url(module);
  if (!url) return Error{"unknown module " + module};
  const auto view = platform::find_web_view(app, view_label(module));
  // Not an error: without a view there is nothing to take back, and open_module will create it at
  // the start URL.
  if (!view) return os::ok_status();
  auto start = platform::parse_url(*url);
  if (!start) return start;
  platform::navigate_web_view(*view, std::move(*start));
  return os::ok_status();
}

void place_module_view_again(const platform::WindowRef& window) {
  auto* layout = window.app->get_shared_state<Guarded<Layout>>();
  if (layout == nullptr) return;
  // Held for the whole re-placement; on the main thread every step below runs at once.
  std::lock_guard lock(layout->lock);
  if (!layout->value.active) return;
  const auto view = platform::find_web_view(*window.app, view_label(*layout->value.active));
  auto area = read_module_area(window, layout->value.left);
  // There is no result to report through, so a missing view or an unreadable size just leaves
  // things as they are.
  if (!view || !area) return;
  // place_and_show would also focus the view, pulling the focus to it at each resize.
  platform::move_web_view(*view, area->position);
  platform::resize_web_view(*view, area->size);
}

}  // namespace corvale
