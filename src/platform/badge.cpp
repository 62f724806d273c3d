// The launcher badge through libunity, loaded at run time so that the program runs without it.
#include <glib.h>

#include <map>

#include "platform/app.hpp"
#include "platform/core/runtime.hpp"
#include "platform/session_bus.hpp"
#include "platform/shared_library.hpp"

namespace corvale::platform {
namespace {

// The few libunity functions the badge needs, declared here because no headers are installed.
struct UnityLauncher {
  void* (*get_for_desktop_id)(const char* desktop_id);
  void (*set_count)(void* entry, gint64 count);
  void (*set_count_visible)(void* entry, gboolean visible);
};

std::optional<UnityLauncher> load_unity_launcher() {
  UnityLauncher unity{};
  std::vector<std::string> errors;  // without libunity there is no badge, and nothing to report
  const bool loaded = load_first_library(
      {"libunity.so.4", "libunity.so.6", "libunity.so.9"},
      [&unity](const SharedLibrary& library) {
        return library.resolve("unity_launcher_entry_get_for_desktop_id",
                               unity.get_for_desktop_id) &&
               library.resolve("unity_launcher_entry_set_count", unity.set_count) &&
               library.resolve("unity_launcher_entry_set_count_visible", unity.set_count_visible);
      },
      errors);
  if (!loaded) return std::nullopt;
  return unity;
}

// Main thread only. The entry holds libunity's bus connection, and docks drop the badge of an
// entry whose connection goes away, so entries are kept until the process ends.
void show_launcher_count(const std::string& desktop_id, std::optional<std::int64_t> count) {
  static const std::optional<UnityLauncher> unity = load_unity_launcher();
  static std::map<std::string, void*> entries;
  if (!unity) return;
  void*& entry = entries[desktop_id];
  if (entry == nullptr) entry = unity->get_for_desktop_id(desktop_id.c_str());
  if (entry == nullptr) return;
  unity->set_count(entry, count.value_or(0));
  unity->set_count_visible(entry, count.has_value() ? TRUE : FALSE);
}

}  // namespace

void set_launcher_badge(const WindowRef& window, std::optional<std::int64_t> count) {
  std::string desktop_id = window.app->context().settings.identity.product_name + ".desktop";
  // libunity connects to the session bus synchronously: it is called once the bus has answered,
  // and not at all without a bus, where no dock could show the count.
  post_to_main_thread([desktop_id = std::move(desktop_id), count] {
    when_session_bus([desktop_id, count](GDBusConnection* bus) {
      if (bus != nullptr) show_launcher_count(desktop_id, count);
    });
  });
}

}  // namespace corvale::platform
