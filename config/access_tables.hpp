#pragma once

#include <string_view>

#include "platform/core/acl.hpp"

namespace corvale::config {

// The one window; its own web view, the sidebar, carries the window's label.
inline constexpr std::string_view main_window_label = "main";
// The tray icon's id.
inline constexpr std::string_view tray_icon_id = "main";

// The web views that the grants name.
inline constexpr std::string_view sidebar_label = main_window_label;
inline constexpr std::string_view messaging_label = "module-messaging";

// "https://<host>/*": the messaging app's pages over https, any path, query and fragment.
os::Result<platform::RemotePattern> parse_messaging_origin(std::string_view host);

// Every manifest with its permissions and default sets, the grants of the sidebar and of the
// messaging page, and the link opener's global scope. Ends the process if the messaging
// origin pattern does not compile.
platform::AccessTables build_access_tables();

}  // namespace corvale::config
