#pragma once

#include <string>

#include "platform/app.hpp"

namespace corvale::platform {

// The link opener: opens addresses its scope admits with the desktop's default handler.
Plugin opener_plugin();

// Desktop notifications through org.freedesktop.Notifications on the session bus.
Plugin notification_plugin();

// Hands one notification to the plugin, which sends it in the background; an error means it
// could not be handed over.
os::Status show_desktop_notification(App& app, std::string title, std::string body);

}  // namespace corvale::platform
