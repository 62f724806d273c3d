// Every command name the access tables grant reaches a handler: each is handed to the bridge's
// router in the program's own application (its plugins and the shell's dispatcher), with the
// window "main" showing its page, as the bridge hands an admitted call. The platform groups that
// are deliberately not built are listed here and must still answer "Command <name> not found".
// The application runs in a child process, which ends with status 0 when every check held.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_locations.hpp"
#include "config/app_config.hpp"
#include "lib/run.hpp"
#include "own_desktop.hpp"
#include "platform/app.hpp"
#include "platform/app_impl.hpp"
#include "platform/core/acl.hpp"
#include "platform/core/runtime.hpp"

namespace corvale {
namespace {

using platform::Json;

// Granted to the sidebar by the platform's default set, but no page uses them and they are not
// built. Written out name by name, so that a new grant in these groups shows, and so does a
// name that something now handles.
const std::map<std::string, std::vector<std::string>> unbuilt_groups = {
    {"image", {"create", "from_bytes", "from_path", "pixels", "size"}},
    {"menu", {"create",           "create_default",
              "append",           "prepend",
              "insert",           "remove",
              "remove_at",        "find_item",
              "list_items",       "text",
              "set_text",         "is_enabled",
              "set_enabled",      "is_checked",
              "set_checked",      "set_icon",
              "set_accelerator",  "popup",
              "set_as_app_menu",  "set_as_window_menu",
              "set_as_help_menu", "set_as_windows_menu"}},
    {"path",
     {"base_dir", "bundled_program", "resolve", "normalize", "join", "dirname", "extension",
      "basename", "is_absolute"}},
    {"resources", {"close"}},
    {"tray",
     {"create", "find", "find_all", "find_default", "remove", "set_icon", "set_icon_as_template",
      "set_native_icon", "set_menu", "set_tooltip", "set_title", "set_visible", "set_temp_dir",
      "set_menu_on_left_click", "set_menu_on_right_click", "show_menu"}},
    {"webview", {"list", "position", "size", "toggle_devtools"}},
    {"window", {"list",           "scale_factor",     "inner_position",
                "outer_position", "inner_size",       "outer_size",
                "is_fullscreen",  "is_minimized",     "is_maximized",
                "is_focused",     "is_decorated",     "is_resizable",
                "is_maximizable", "is_minimizable",   "is_closable",
                "is_visible",     "is_enabled",       "is_always_on_top",
                "title",          "current_monitor",  "primary_monitor",
                "all_monitors",   "monitor_at_point", "cursor_position",
                "theme",          "activity_name",    "scene_identifier",
                "toggle_maximize"}},
};

std::set<std::string> unbuilt_names() {
  std::set<std::string> names;
  for (const auto& [group, commands] : unbuilt_groups) {
    for (const std::string& command : commands) names.insert(group + "." + command);
  }
  return names;
}

// Every name an allowing or a denying grant names.
std::set<std::string> granted_names(const platform::AccessTables& tables) {
  std::set<std::string> names;
  for (const platform::GrantTable* table : {&tables.allowed, &tables.denied}) {
    for (const auto& [name, grants] : *table) names.insert(name);
  }
  return names;
}

struct Routed {
  std::string name;
  bool handled = false;
  std::future<std::string> answer;
};

// Hands each name to the router on the main thread, as the bridge does, without arguments: a
// command that acts needs an argument it lacks, the others only read or hide module views that
// are not open, and start_agent finds no agent to start.
std::vector<Routed> route_all(platform::App& app, const std::set<std::string>& names) {
  return platform::run_on_main_thread([&app, &names] {
    std::vector<Routed> routed;
    platform::WebViewEntry* entry = app.impl().web_view("main");
    if (entry == nullptr) return routed;
    for (const std::string& name : names) {
      auto promise = std::make_shared<std::promise<std::string>>();
      Routed& r = routed.emplace_back(Routed{name, false, promise->get_future()});
      platform::CommandCall call;
      call.name = name;
      call.payload = Json::object();
      call.app = &app;
      call.webview_label = entry->label;
      call.responder = platform::Responder([promise](bool ok, std::string text) {
        promise->set_value((ok ? "ok " : "error ") + text);
      });
      r.handled = platform::route_command(app.impl(), *entry, call);
    }
    return routed;
  });
}

[[noreturn]] void run_every_granted_name() {
  // No agent of the machine's own is found, so start_agent has nothing to start.
  unsetenv("PICTAVON_AGENT_PATH");
  unsetenv("APPDIR");
  platform::AppBuilder builder = shell_app_builder();
  builder.set_setup_hook([](platform::App& app) {
    // The answers come from the workers too, so the waiting runs off the main thread.
    std::thread([&app] {
      int failures = 0;
      const auto fail = [&failures](const std::string& what) {
        std::fprintf(stderr, "%s\n", what.c_str());
        ++failures;
      };
      if (shipped_agent_archive(app.paths()) || find_installed_agent()) {
        fail("an agent is found, which start_agent would start");
        platform::exit_app(app, 1);
        return;
      }
      const std::set<std::string> granted = granted_names(*app.context().access_tables);
      const std::set<std::string> unbuilt = unbuilt_names();
      std::vector<Routed> routed = route_all(app, granted);
      if (routed.size() != granted.size()) fail("no web view \"main\"");
      for (Routed& r : routed) {
        const std::string not_found = "Command " + r.name + " not found";
        std::string answer = "error " + not_found;  // what the bridge answers for it
        if (r.handled) {
          if (r.answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            fail(r.name + ": handled, but no answer");
            continue;
          }
          answer = r.answer.get();
        }
        const bool answered_not_found = answer == "error " + not_found;
        if (unbuilt.contains(r.name) && !answered_not_found) {
          fail(r.name + ": listed as not built, but handled: " + answer);
        } else if (!unbuilt.contains(r.name) && answered_not_found) {
          fail(r.name + ": granted, but nothing handles it: " + not_found);
        }
      }
      for (const std::string& name : unbuilt) {
        if (!granted.contains(name)) fail(name + ": listed as not built, but not granted");
      }
      platform::exit_app(app, failures == 0 ? 0 : 1);
    }).detach();
    return os::ok_status();
  });
  platform::run_app(std::move(builder), config::build_app_context(config::page_file_table));
}

TEST(GrantedCommands, EveryNameReachesAHandlerSaveTheListedUnbuiltGroups) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_every_granted_name(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvale
