#include "desktop/messaging.hpp"

#include <cstdio>

#include "desktop/unread_texts.hpp"
#include "os/text.hpp"
#include "platform/services.hpp"
#include "platform/tray.hpp"

namespace corvale {

void desktop_notify(platform::App& app, const std::string& title, const std::string& body,
                    const std::optional<std::string>&) {
  notify(app, std::string(platform::take_leading_chars(title, 120)),
         std::string(platform::take_leading_chars(body, 300)));
}

void desktop_set_unread(platform::App& app, Unread& unread, std::uint32_t count) {
  {
    std::lock_guard lock(unread.lock);
    unread.count = count;
  }
  (void)platform::emit_event_to_label(app, "main", "messaging-unread", platform::Json(count));
  const std::string title = unread_window_title(count);
  if (const auto tray = platform::find_tray_icon(app, "main")) {
    (void)platform::set_tray_tooltip(*tray, unread_tray_tooltip(count));
  }
  if (const auto window = platform::find_window(app, "main")) {
    (void)platform::set_window_title(*window, title);
    (void)platform::set_launcher_badge(
        *window, count > 0 ? std::optional<std::int64_t>(count) : std::nullopt);
  }
}

void notify(platform::App& app, std::string title, std::string body) {
  if (platform::Status handed =
          platform::show_desktop_notification(app, std::move(title), std::move(body));
      !handed) {
    std::fprintf(stderr, "[notify] %s\n", handed.error().c_str());
  }
}

}  // namespace corvale
