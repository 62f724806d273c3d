#include <gio/gio.h>

#include <mutex>
#include <vector>

#include "os/fault.hpp"
#include "os/text.hpp"
#include "platform/core/runtime.hpp"
#include "platform/core/scripts.hpp"
#include "platform/plugins.hpp"
#include "platform/session_bus.hpp"

namespace corvale::platform {
namespace {

// The desktop-notification plugin's state: it exists once the plugin is registered.
struct NotificationService {};

constexpr const char* kServerName = "org.freedesktop.Notifications";
constexpr const char* kServerPath = "/org/freedesktop/Notifications";

struct Notification {
  std::string app_name;
  std::string title;
  std::string body;
};

// Whether the desktop's notification server reads bodies as markup. It is asked once, without
// waiting: notifications handed over before its answer wait for it, in their order, so none goes
// out as markup that is plain text. The answer holds until the server leaves the bus.
class ServerBodies {
 public:
  void send(GDBusConnection* bus, Notification notification) {
    std::lock_guard lock(mutex_);
    if (state_ == State::known) {
      deliver(bus, notification);
      return;
    }
    waiting_.push_back(std::move(notification));
    if (state_ == State::asking) return;
    state_ = State::asking;
    departures_asked_ = departures_;
    // Answered on the main loop, which only sends what waits.
    g_dbus_connection_call(bus, kServerName, kServerPath, kServerName, "GetCapabilities", nullptr,
                           G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           on_capabilities, this);
  }

  // A server that goes or is replaced may read bodies differently: the next notification asks.
  void server_left() {
    std::lock_guard lock(mutex_);
    ++departures_;
    if (state_ == State::known) state_ = State::unknown;
  }

  void watch(GDBusConnection* bus) {
    g_dbus_connection_signal_subscribe(bus, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                       "NameOwnerChanged", "/org/freedesktop/DBus", kServerName,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed, this, nullptr);
  }

 private:
  enum class State { unknown, asking, known };

  static void on_owner_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                               GVariant* parameters, gpointer data) {
    const char* old_owner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", nullptr, &old_owner, nullptr);
    // A server that starts where none ran is the one that the question reaches.
    if (*old_owner != '\0') static_cast<ServerBodies*>(data)->server_left();
  }

  static void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
    auto& self = *static_cast<ServerBodies*>(data);
    auto* bus = G_DBUS_CONNECTION(source);
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(bus, result, nullptr);
    bool markup = false;
    if (reply != nullptr) {
      g_autofree const char** capabilities = nullptr;
      g_variant_get(reply, "(^a&s)", &capabilities);
      markup = g_strv_contains(capabilities, "body-markup");
    }
    std::lock_guard lock(self.mutex_);
    // Without an answer there is most likely no server; the next notification asks again.
    const bool keep = reply != nullptr && self.departures_ == self.departures_asked_;
    self.markup_ = markup;
    self.state_ = keep ? State::known : State::unknown;
    for (const Notification& notification : self.waiting_) self.deliver(bus, notification);
    self.waiting_.clear();
  }

  void deliver(GDBusConnection* bus, const Notification& n) const {
    // Titles are never markup; bodies come here already cut, so no entity is ever cut.
    const std::string body = markup_ ? os::escape_markup(n.body) : n.body;
    // Nobody waits for the answer; the bus may start the desktop's notification daemon.
    g_dbus_connection_call(
        bus, kServerName, kServerPath, kServerName, "Notify",
        g_variant_new("(susss@as@a{sv}i)", n.app_name.c_str(), 0u, "", n.title.c_str(),
                      body.c_str(), g_variant_new_strv(nullptr, 0),
                      g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0), -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }

  std::mutex mutex_;
  State state_ = State::unknown;
  bool markup_ = false;
  unsigned departures_ = 0;
  unsigned departures_asked_ = 0;
  std::vector<Notification> waiting_;
};

// Main thread only. Hands the notification over once the session bus has answered; without a bus
// it is dropped, and the next one asks for the bus again.
void send_on_session_bus(Notification notification) {
  static auto* bodies = new ServerBodies;     // kept for the life of the process, with the bus
  static GDBusConnection* watched = nullptr;  // the connection on which the server is followed
  when_session_bus([notification = std::move(notification)](GDBusConnection* bus) mutable {
    if (bus == nullptr) return;
    if (bus != watched) {
      watched = bus;
      bodies->watch(bus);
    }
    bodies->send(bus, std::move(notification));
  });
}

}  // namespace

Plugin notification_plugin() {
  Plugin plugin;
  plugin.name = "notification";
  plugin.page_script = scripts::notification_page;
  plugin.on_register = [](AppBuilder& builder) {
    builder.register_shared_state<NotificationService>();
  };
  return plugin;
}

os::Status show_desktop_notification(App& app, std::string title, std::string body) {
  if (app.get_shared_state<NotificationService>() == nullptr) {
    os::fault("the desktop-notification service is not registered");
  }
  // Both go out as C strings, so a NUL byte would cut them short.
  if (!os::is_nul_free_utf8(title) || !os::is_nul_free_utf8(body)) {
    return os::Error{"a notification's title and body must be UTF-8 text"};
  }
  // Notifications go out under the product's name.
  post_to_main_thread([notification = Notification{app.context().settings.identity.product_name,
                                                   std::move(title), std::move(body)}]() mutable {
    send_on_session_bus(std::move(notification));
  });
  return os::ok_status();
}

}  // namespace corvale::platform
