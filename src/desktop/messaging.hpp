#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/app.hpp"

namespace corvale {

// What the desktop shows of the unread count. Main thread only.
struct UnreadDisplay {
  // A showing of `latest` is scheduled for after the calls at hand.
  bool scheduled = false;
  std::uint32_t latest = 0;
  std::chrono::steady_clock::time_point last_shown;
  // What was last set, so that an update that changes nothing is not sent again.
  std::optional<std::string> tooltip;
  std::optional<std::optional<std::int64_t>> badge;
};

// The messaging page's unread count; written only by desktop_set_unread.
struct Unread {
  std::mutex lock;
  std::uint32_t count = 0;
  UnreadDisplay display;
};

// Shows a desktop notification with the first 120 characters of the title and the first 300
// of the body.
void desktop_notify(platform::App& app, const std::string& title, const std::string& body,
                    const std::optional<std::string>& conversation_id);

// Stores the count at once and shows it on the sidebar's badge, the tray tooltip, the window
// title and the launcher badge once the main loop has handled the calls at hand, at most once a
// frame: a burst of calls shows only its last count. Main thread only.
void desktop_set_unread(platform::App& app, Unread& unread, std::uint32_t count);

// Hands a notification to the desktop; a hand-over failure goes to standard error.
void notify(platform::App& app, std::string title, std::string body);

}  // namespace corvale
