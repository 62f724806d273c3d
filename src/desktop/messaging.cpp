#include "desktop/messaging.hpp"

#include "config/access_tables.hpp"
#include "desktop/unread_texts.hpp"
#include "os/fault.hpp"
#include "os/text.hpp"
#include "platform/core/runtime.hpp"
#include "platform/plugins.hpp"
#include "platform/tray.hpp"

namespace corvale {

void desktop_notify(platform::App& app, const std::string& title, const std::string& body,
                    const std::optional<std::string>&) {
  notify(app, std::string(os::take_leading_chars(title, 120)),
         std::string(os::take_leading_chars(body, 300)));
}

namespace {

// Only the latest count matters for what the user sees: the sidebar gets one event per showing,
// the title is set once, and a tooltip or launcher count equal to the one last set is not sent.
// What is shown is drawn at most once a frame, so it need not change more often.
constexpr std::chrono::milliseconds kFrame{16};

void show_unread(platform::App& app, UnreadDisplay& display) {
  display.scheduled = false;
  display.last_shown = std::chrono::steady_clock::now();
  const std::uint32_t count = display.latest;
  platform::emit_event_to_label(app, config::sidebar_label, "messaging-unread",
                                platform::Json(count));
  const std::string title = unread_window_title(count);
  if (const auto tray = platform::find_tray_icon(app, std::string(config::tray_icon_id))) {
    std::string tooltip = unread_tray_tooltip(count);
    if (display.tooltip != tooltip) {
      display.tooltip = tooltip;
      platform::set_tray_tooltip(*tray, std::move(tooltip));
    }
  }
  if (const auto window = platform::find_window(app, config::main_window_label)) {
    platform::set_window_title(*window, title);
    const auto badge = count > 0 ? std::optional<std::int64_t>(count) : std::nullopt;
    if (!display.badge || *display.badge != badge) {
      display.badge = badge;
      platform::set_launcher_badge(*window, badge);
    }
  }
}

}  // namespace

void desktop_set_unread(platform::App& app, Unread& unread, std::uint32_t count) {
  {
    std::lock_guard lock(unread.lock);
    unread.count = count;
  }
  UnreadDisplay& display = unread.display;
  display.latest = count;
  if (display.scheduled) return;
  display.scheduled = true;
  const auto since = std::chrono::steady_clock::now() - display.last_shown;
  const auto wait = since < kFrame ? std::chrono::ceil<std::chrono::milliseconds>(kFrame - since)
                                   : std::chrono::milliseconds(0);
  platform::defer_to_main_loop([&app, &display] { show_unread(app, display); }, wait);
}

void notify(platform::App& app, std::string title, std::string body) {
  if (os::Status handed =
          platform::show_desktop_notification(app, std::move(title), std::move(body));
      !handed) {
    os::write_error_line("[notify] " + handed.error());
  }
}

}  // namespace corvale
