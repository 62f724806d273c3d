// The page bridge with commands answered on threads of their own, in a running application whose
// window "main" shows a blank page: every call gets its answer, also one whose responder is
// dropped unanswered, and the script context of the bridge's messages is let go of on the main
// thread while a worker still keeps a responder. The application runs in a child process, which
// ends with status 0 when every check held.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "config/app_config.hpp"
#include "own_desktop.hpp"
#include "platform/app.hpp"
#include "platform/app_impl.hpp"
#include "platform/core/runtime.hpp"

namespace corvale {
namespace {

using platform::CommandCall;

// Every path is the same blank page, which calls nothing itself.
class BlankPage : public platform::AssetReader {
 public:
  std::optional<std::vector<std::uint8_t>> get(std::string_view) const override {
    constexpr std::string_view page = "<!doctype html><title>blank</title>";
    return std::vector<std::uint8_t>(page.begin(), page.end());
  }
};

// The page's own call through the bridge, reported as JSON text {"ok", "value" | "error"}.
constexpr char kCallFromPage[] = R"(
  try {
    return JSON.stringify({ ok: true, value: await window.__CORVALE_IPC__.invoke(command) });
  } catch (error) {
    return JSON.stringify({ ok: false, error: String(error) });
  })";

struct Step {
  const char* command;
  const char* answer;
};

// "agent_status" is answered by a worker that keeps a copy of its responder until the end;
// "hide_modules" is dropped by its worker unanswered.
constexpr Step kSteps[] = {
    {"agent_status", R"({"ok":true,"value":"from a worker"})"},
    {"hide_modules", R"({"ok":false,"error":"Command hide_modules was not answered"})"},
};

// Main thread only, but for the promise that lets the keeping worker go.
struct Run {
  platform::App* app = nullptr;
  WebKitWebView* view = nullptr;
  std::size_t step = 0;
  bool loaded = false;
  int failures = 0;
  std::set<JSCContext*> contexts;  // seen with a message and not yet finalized
  std::promise<void> let_go;
  std::shared_future<void> let_go_seen = let_go.get_future().share();
};

Run& run() {
  static Run state;
  return state;
}

void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  ++run().failures;
}

bool handle(CommandCall&& call) {
  if (call.name == "agent_status") {
    std::thread([call = std::move(call), until = run().let_go_seen]() mutable {
      const platform::Responder kept = call.responder;
      respond_to_command(call, std::string("\"from a worker\""));
      until.wait();
    }).detach();
    return true;
  }
  if (call.name == "hide_modules") {
    std::thread([call = std::move(call)] {}).detach();
    return true;
  }
  return false;
}

// Ends once every call is answered and every context seen is gone.
void finish_when_done() {
  Run& state = run();
  if (state.step < std::size(kSteps) || !state.contexts.empty()) return;
  state.let_go.set_value();
  platform::exit_app(*state.app, state.failures == 0 ? 0 : 1);
}

void on_context_finalized(gpointer, GObject* context) {
  if (!platform::on_main_thread()) fail("a script context was finalized off the main thread");
  run().contexts.erase(reinterpret_cast<JSCContext*>(context));
  finish_when_done();
}

gboolean on_script_message(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 2) return TRUE;
  auto* value = static_cast<JSCValue*>(g_value_get_object(&values[1]));
  JSCContext* context = jsc_value_get_context(value);
  if (run().contexts.insert(context).second) {
    g_object_weak_ref(G_OBJECT(context), on_context_finalized, nullptr);
  }
  return TRUE;
}

void call_next();

void on_answered(GObject*, GAsyncResult* result, gpointer) {
  Run& state = run();
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value =
      webkit_web_view_call_async_javascript_function_finish(state.view, result, &error);
  g_autofree char* text = value != nullptr ? jsc_value_to_string(value) : nullptr;
  const Step& step = kSteps[state.step];
  const std::string answer = text != nullptr ? text : error != nullptr ? error->message : "";
  if (answer != step.answer) fail(std::string(step.command) + " answered " + answer);
  ++state.step;
  call_next();
}

void call_next() {
  Run& state = run();
  if (state.step == std::size(kSteps)) return finish_when_done();
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "command", "s", kSteps[state.step].command);
  webkit_web_view_call_async_javascript_function(state.view, kCallFromPage, -1,
                                                 g_variant_dict_end(&arguments), nullptr, nullptr,
                                                 nullptr, on_answered, nullptr);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED || std::exchange(run().loaded, true)) return;
  call_next();
}

[[noreturn]] void run_bridge() {
  platform::AppBuilder builder = platform::new_app_builder();
  builder.set_command_handler(handle);
  builder.set_setup_hook([](platform::App& app) {
    Run& state = run();
    state.app = &app;
    state.view = app.impl().web_view("main")->view;
    g_signal_add_emission_hook(
        g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER), 0,
        on_script_message, nullptr, nullptr);
    g_signal_connect(state.view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    // Within a generous deadline, so that a call never answered fails rather than hangs.
    g_timeout_add_seconds(
        60,
        [](gpointer) -> gboolean {
          Run& state = run();
          fail("after " + std::to_string(state.step) + " answers, " +
               std::to_string(state.contexts.size()) + " script contexts still held");
          platform::exit_app(*state.app, 1);
          return G_SOURCE_REMOVE;
        },
        nullptr);
    return os::ok_status();
  });
  platform::AppContext context = config::build_app_context(config::page_file_table);
  context.page_files = std::make_unique<BlankPage>();
  platform::run_app(std::move(builder), std::move(context));
}

TEST(Bridge, AnswersFromWorkersArriveAndTheScriptContextGoesOnTheMainThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_bridge(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvale
