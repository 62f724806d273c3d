#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/app.hpp"

namespace corvale {

// The messaging page's unread count; written only by desktop_set_unread.
struct Unread {
  std::mutex lock;
  std::uint32_t count = 0;
};

// Shows a desktop notification with the first 120 characters of the title and the first 300
// of the body.
void desktop_notify(platform::App& app, const std::string& title, const std::string& body,
                    const std::optional<std::string>& conversation_id);

// Stores the count and shows it on the sidebar's badge, the tray tooltip, the window title and
// the launcher badge.
void desktop_set_unread(platform::App& app, Unread& unread, std::uint32_t count);

// Hands a notification to the desktop; a hand-over failure goes to standard error.
void notify(platform::App& app, std::string title, std::string body);

}  // namespace corvale
