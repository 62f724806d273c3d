// The module commands' rejections in a running application: the shell's dispatcher on the real
// platform, with the window "main" showing its page, or with no window at all. Each case runs
// the application in a child process, which ends with status 0 when every check held.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.hpp"
#include "lib/command_dispatcher.hpp"
#include "lib/states.hpp"
#include "own_desktop.hpp"
#include "platform/app.hpp"

namespace corvale {
namespace {

using platform::Json;

struct Call {
  std::string command;
  Json args;
  bool ok;
  std::string answer;  // the JSON result, or the rejection's text
};

struct Answer {
  bool ok;
  std::string text;
};

// One call through the dispatcher, answered within a generous deadline.
std::optional<Answer> dispatch(platform::App& app, const Call& call) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answered = promise->get_future();
  platform::CommandCall command;
  command.name = call.command;
  command.payload = call.args;
  command.app = &app;
  command.webview_label = "main";
  command.responder = platform::Responder([promise](bool ok, std::string text) {
    promise->set_value({ok, std::move(text)});
  });
  if (!command_dispatcher(std::move(command))) return std::nullopt;
  if (answered.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return std::nullopt;
  return answered.get();
}

std::set<std::string> view_labels(platform::App& app) {
  std::set<std::string> labels;
  for (const platform::WebViewRef& view : platform::list_web_views(app)) labels.insert(view.label);
  return labels;
}

// Sends the calls in turn once the event loop runs, then checks that Layout still holds what
// it held and that no web view came or went. Never returns.
[[noreturn]] void run_calls(bool with_main_window, std::vector<Call> calls) {
  platform::AppBuilder builder = platform::new_app_builder();
  builder.register_shared_state<Guarded<Layout>>(Layout{"viewer", 300.0});
  builder.set_setup_hook([calls = std::move(calls)](platform::App& app) {
    // The calls wait for their answers, so they run off the UI thread.
    std::thread([&app, calls] {
      int failures = 0;
      const auto fail = [&failures](const std::string& what) {
        std::fprintf(stderr, "%s\n", what.c_str());
        ++failures;
      };
      const std::set<std::string> views = view_labels(app);
      for (const Call& call : calls) {
        const std::string name = call.command + " " + call.args.dump();
        const std::optional<Answer> answer = dispatch(app, call);
        if (!answer) {
          fail(name + ": no answer");
        } else if (answer->ok != call.ok || answer->text != call.answer) {
          fail(name + ": answered " + (answer->ok ? "ok " : "error ") + answer->text);
        }
      }
      auto& layout = *app.get_shared_state<Guarded<Layout>>();
      {
        std::lock_guard lock(layout.lock);
        if (layout.value.active != "viewer" || layout.value.left != 300.0) {
          fail("Layout changed to " + layout.value.active.value_or("none") + " at " +
               std::to_string(layout.value.left));
        }
      }
      if (view_labels(app) != views) fail("the web views changed");
      platform::exit_app(app, failures == 0 ? 0 : 1);
    }).detach();
    return os::ok_status();
  });
  platform::AppContext context = config::build_app_context(config::page_file_table);
  if (!with_main_window) context.settings.windows.clear();
  platform::run_app(std::move(builder), std::move(context));
}

Json open_args(const std::string& module) { return {{"module", module}, {"left", 220}}; }
Json reload_args(const std::string& module) { return {{"module", module}}; }

TEST(ModuleCommands, RejectAnUnknownIdWithItAndChangeNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<Call> calls;
  for (const char* id : {"Photos", "", "module-photos", "main", "photos "}) {
    calls.push_back({"open_module", open_args(id), false, std::string("unknown module ") + id});
    calls.push_back({"reload_module", reload_args(id), false, std::string("unknown module ") + id});
  }
  EXPECT_EXIT(run_calls(true, std::move(calls)), ::testing::ExitedWithCode(0), "");
}

TEST(ModuleCommands, WithoutTheMainWindowOpeningIsRejectedAndChangesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_calls(false,
                        {
                            {"open_module", open_args("photos"), false, "no main window"},
                            {"open_module", open_args("messaging"), false, "no main window"},
                            // The id is looked up first.
                            {"open_module", open_args("Photos"), false, "unknown module Photos"},
                            // A module never opened has no view to reload.
                            {"reload_module", reload_args("photos"), true, "null"},
                        }),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvale
