// The tray icon through the desktop's app-indicator library, loaded at run time.
#include "platform/tray.hpp"

#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/runtime.hpp"
#include "platform/system_tray.hpp"
#include "platform/tray_entry.hpp"

namespace corvale::platform {
namespace {

std::shared_ptr<TrayIconEntry> find_entry(App::Impl& impl, std::string_view id) {
  std::lock_guard lock(impl.registry_mutex);
  auto it = impl.tray_icons.find(id);
  return it == impl.tray_icons.end() ? nullptr : it->second;
}

}  // namespace

os::Result<MenuItem> create_menu_item(App&, std::string id, std::string text, bool enabled,
                                      std::optional<std::string> accelerator) {
  if (accelerator) {
    const bool valid = run_on_main_thread([&] {
      guint key = 0;
      GdkModifierType modifiers{};
      return parse_accelerator(*accelerator, key, modifiers);
    });
    if (!valid) return os::Error{"invalid accelerator `" + *accelerator + "`"};
  }
  return MenuItem{std::move(id), std::move(text), enabled, std::move(accelerator)};
}

os::Result<Menu> create_menu_with_items(App&, std::vector<MenuItem> items) {
  return Menu{std::move(items)};
}

TrayIconBuilder new_tray_icon_builder(std::string id) {
  TrayIconBuilder builder;
  builder.id = std::move(id);
  return builder;
}

void set_tray_menu_handler(TrayIconBuilder& builder, TrayMenuHandler handler) {
  builder.on_menu = std::move(handler);
}

void set_tray_click_handler(TrayIconBuilder& builder, TrayClickHandler handler) {
  builder.on_click = std::move(handler);
}

os::Result<TrayIconRef> build_tray_icon(App& app, TrayIconBuilder builder) {
  return run_on_main_thread([&]() -> os::Result<TrayIconRef> {
    App::Impl& impl = app.impl();
    if (find_entry(impl, builder.id)) {
      return os::Error{"a tray icon with the id " + builder.id + " already exists"};
    }
    auto entry = std::make_shared<TrayIconEntry>();
    entry->id = builder.id;
    entry->library = &indicator_library();
    if (builder.icon) entry->icon_file = write_icon_file(*builder.icon);
    entry->has_tooltip = builder.tooltip.has_value();
    entry->tooltip = builder.tooltip.value_or("");
    entry->on_menu = std::move(builder.on_menu);
    if (builder.menu) entry->menu = build_menu(app, *entry, *builder.menu);
    {
      std::lock_guard lock(impl.registry_mutex);
      impl.tray_icons.emplace(builder.id, entry);
    }
    // The entry lives as long as the application, so the bus watch may hold it.
    connect_session_bus(*entry);
    return TrayIconRef{&app, builder.id};
  });
}

bool tray_icon_shown(const TrayIconRef& icon) {
  std::shared_ptr<TrayIconEntry> entry = find_entry(icon.app->impl(), icon.id);
  if (!entry) return false;
  return run_on_main_thread([&] {
    // Until the session bus answers, the icon is not made (without a bus it is made at once):
    // nothing shows it.
    if (!entry->bus && entry->indicator == nullptr) return false;
    // Registered with a watcher, the library shows the icon only through the watcher's hosts;
    // otherwise it falls back to the old-style tray.
    if (entry->indicator_connected && !entry->watcher_owner.empty()) return entry->host_registered;
    return system_tray_runs();
  });
}

std::optional<TrayIconRef> find_tray_icon(App& app, const std::string& id) {
  if (!find_entry(app.impl(), id)) return std::nullopt;
  return TrayIconRef{&app, id};
}

void set_tray_tooltip(const TrayIconRef& icon, std::string tooltip) {
  std::shared_ptr<TrayIconEntry> entry = find_entry(icon.app->impl(), icon.id);
  if (!entry) return;  // the icon is gone: nothing shows the tooltip
  // The indicator shows no tooltip; its title is what desktops offer in its place.
  post_to_main_thread([entry, tooltip = std::move(tooltip)]() mutable {
    entry->tooltip = std::move(tooltip);
    entry->has_tooltip = true;
    if (entry->indicator != nullptr && entry->library->set_title) {
      entry->library->set_title(entry->indicator, entry->tooltip.c_str());
    }
  });
}

}  // namespace corvale::platform
