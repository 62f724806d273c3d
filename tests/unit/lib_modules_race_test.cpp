// Two first openings of one module in flight at once, in a running application: both must find
// the module's view missing before either creates it. The test holds each call where it parses
// the module's start URL (after its look-up, before its creation) until the other arrives
// there too, so the two always overlap in that way, on every run.
#include <dlfcn.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "config/app_config.hpp"
#include "lib/command_dispatcher.hpp"
#include "lib/modules.hpp"
#include "lib/states.hpp"
#include "own_desktop.hpp"
#include "platform/app.hpp"
#include "platform/app_impl.hpp"
#include "platform/core/runtime.hpp"

namespace corvale {
namespace {

// Where workers that parse `url` wait for each other, two at most.
struct Meeting {
  std::mutex lock;
  std::condition_variable arrived_cv;
  std::string url;  // empty: nobody waits
  int arrived = 0;
};

Meeting& meeting() {
  static Meeting m;
  return m;
}

void meet_the_other(const gchar* text) {
  Meeting& m = meeting();
  std::unique_lock lock(m.lock);
  if (m.url.empty() || text != m.url || platform::on_main_thread() || m.arrived >= 2) return;
  ++m.arrived;
  m.arrived_cv.notify_all();
  // A deadline only against a hang; the test fails when the other never came.
  m.arrived_cv.wait_for(lock, std::chrono::seconds(30), [&m] { return m.arrived >= 2; });
}

}  // namespace
}  // namespace corvale

// The platform parses URLs with GLib; this stands in front of GLib's own parser in this program.
extern "C" GUri* g_uri_parse(const gchar* uri_string, GUriFlags flags, GError** error) {
  using Parse = GUri* (*)(const gchar*, GUriFlags, GError**);
  static const auto glib_parse = reinterpret_cast<Parse>(dlsym(RTLD_NEXT, "g_uri_parse"));
  corvale::meet_the_other(uri_string);
  return glib_parse(uri_string, flags, error);
}

namespace corvale {
namespace {

using platform::Json;

struct Answer {
  bool ok;
  std::string text;
};

std::future<Answer> open(platform::App& app, const std::string& module) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answered = promise->get_future();
  platform::CommandCall command;
  command.name = "open_module";
  command.payload = Json{{"module", module}, {"left", 220}};
  command.app = &app;
  command.webview_label = "main";
  command.responder = platform::Responder([promise](bool ok, std::string text) {
    promise->set_value({ok, std::move(text)});
  });
  command_dispatcher(std::move(command));
  return answered;
}

bool view_shown(platform::App& app, const std::string& label) {
  return platform::run_on_main_thread([&] {
    platform::WebViewEntry* entry = app.impl().web_view(label);
    return entry != nullptr && gtk_widget_get_visible(GTK_WIDGET(entry->view));
  });
}

// Both openings answer `null`, one view bears the label, it is shown, and Layout names it.
[[noreturn]] void open_twice_at_once(const std::string& module) {
  platform::AppBuilder builder = platform::new_app_builder();
  builder.register_shared_state<Guarded<Layout>>(Layout{std::nullopt, 220.0});
  builder.set_setup_hook([module](platform::App& app) {
    {
      std::lock_guard lock(meeting().lock);
      meeting().url = *module_url(module);
    }
    auto first = std::make_shared<std::future<Answer>>(open(app, module));
    auto second = std::make_shared<std::future<Answer>>(open(app, module));
    std::thread([&app, module, first, second] {
      int failures = 0;
      const auto fail = [&failures](const std::string& what) {
        std::fprintf(stderr, "%s\n", what.c_str());
        ++failures;
      };
      for (auto* answer : {first.get(), second.get()}) {
        if (answer->wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
          fail("an opening was not answered");
          continue;
        }
        const Answer a = answer->get();
        if (!a.ok || a.text != "null") fail("answered " + a.text);
      }
      {
        std::lock_guard lock(meeting().lock);
        if (meeting().arrived != 2) fail("the two openings did not both look before creating");
      }
      const std::string label = "module-" + module;
      std::multiset<std::string> labels;
      for (const platform::WebViewRef& view : platform::list_web_views(app)) {
        labels.insert(view.label);
      }
      if (labels != std::multiset<std::string>{"main", label}) fail("not one view for the module");
      if (!view_shown(app, label)) fail("the module's view is not shown");
      auto& layout = *app.get_shared_state<Guarded<Layout>>();
      {
        std::lock_guard lock(layout.lock);
        if (layout.value.active != module) fail("Layout does not name the module");
      }
      platform::exit_app(app, failures == 0 ? 0 : 1);
    }).detach();
    return os::ok_status();
  });
  platform::AppContext context = config::build_app_context(config::page_file_table);
  platform::run_app(std::move(builder), std::move(context));
}

TEST(ModuleRace, TwoFirstOpeningsOfOneModuleBothOpenIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(open_twice_at_once("viewer"), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvale
