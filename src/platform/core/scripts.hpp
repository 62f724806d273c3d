#pragma once

#include <string_view>

// The platform's page scripts (src/platform/js), compiled in as text.
namespace corvale::platform::scripts {
extern const std::string_view bridge_isolated;    // the isolated world: holds the key
extern const std::string_view bridge_page;        // the page's side of the transport
extern const std::string_view opener_page;        // the link opener's click handling
extern const std::string_view notification_page;  // replaces the page's Notification
extern const std::string_view global_core;
extern const std::string_view global_notification;
extern const std::string_view global_opener;
extern const std::string_view bridge_seal;  // freezes the page interface
}  // namespace corvale::platform::scripts
