/*
 * Routes a command call by exact name to the function that does the work and sends the outcome
 * back as the call's answer. Five commands go to spawn_command_task as tasks that own their call.
 * The two desktop ones run inside command_dispatcher itself, on its caller's thread, since
 * desktop_set_unread is bound to the main thread.
 */
#include "lib/command_dispatcher.hpp"

#include <array>
#include <string_view>

#include "agent/agent_commands.hpp"
#include "desktop/messaging.hpp"
#include "lib/modules.hpp"
#include "platform/core/runtime.hpp"

namespace corvale {
namespace {

using os::Error;
using os::Status;
using platform::CommandCall;

// These commands return no value, so success is answered with the text null. Failed reads of
// states and arguments come through here too, and their error becomes the answer.
void answer(CommandCall& call, const Status& status) {
  if (status) {
    respond_to_command(call, std::string("null"));
  } else {
    respond_to_command(call, status);
  }
}

// Each task reads its state and arguments first and answers the first rejection.
void run_open_module(CommandCall call) {
  auto layout = platform::read_state_arg<Guarded<Layout>>(call);
  if (!layout) return answer(call, layout);
  auto module = read_command_arg<std::string>(call, "module");
  if (!module) return answer(call, module);
  auto left = read_command_arg<double>(call, "left");
  if (!left) return answer(call, left);
  // The first star unwraps the read result, the second reaches the shared record itself, so
  // open_module locks the registered Layout and not a copy.
  answer(call, open_module(get_invoking_app(call), **layout, *module, *left));
}

void run_hide_modules(CommandCall call) {
  auto layout = platform::read_state_arg<Guarded<Layout>>(call);
  if (!layout) return answer(call, layout);
  answer(call, hide_modules(get_invoking_app(call), **layout));
}

void run_reload_module(CommandCall call) {
  auto module = read_command_arg<std::string>(call, "module");
  if (!module) return answer(call, module);
  answer(call, reload_module(get_invoking_app(call), *module));
}

void run_desktop_notify(CommandCall& call) {
  platform::App& app = get_invoking_app(call);
  auto title = read_command_arg<std::string>(call, "title");
  if (!title) return answer(call, title);
  auto body = read_command_arg<std::string>(call, "body");
  if (!body) return answer(call, body);
  // Two layers: the outer result fails when the argument is rejected, while an empty inner
  // optional is a valid value.
  auto conversation = read_command_arg<std::optional<std::string>>(call, "conversationId");
  if (!conversation) return answer(call, conversation);
  desktop_notify(app, *title, *body, *conversation);
  answer(call, os::ok_status());
}

void run_desktop_set_unread(CommandCall& call) {
  platform::App& app = get_invoking_app(call);
  auto unread = platform::read_state_arg<Unread>(call);
  if (!unread) return answer(call, unread);
  auto count = read_command_arg<std::uint32_t>(call, "count");
  if (!count) return answer(call, count);
  desktop_set_unread(app, **unread, *count);
  answer(call, os::ok_status());
}

// The agent's commands see only the app's paths, not the app.
void run_agent_status(CommandCall call) {
  // Read before the next line moves the call away, as get_invoking_app needs it intact.
  const os::AppPaths& paths = get_invoking_app(call).paths();
  agent_status(std::move(call), paths);
}

void run_start_agent(CommandCall call) {
  const os::AppPaths& paths = get_invoking_app(call).paths();
  start_agent(std::move(call), paths);
}

struct AsyncCommand {
  std::string_view name;
  void (*task)(CommandCall);
};

// The size is written out: an entry too many fails to compile, but a size too large would leave an
// entry with an empty name and a null task.
constexpr std::array<AsyncCommand, 5> kAsyncCommands{{
    {"open_module", run_open_module},
    {"hide_modules", run_hide_modules},
    {"reload_module", run_reload_module},
    {"agent_status", run_agent_status},
    {"start_agent", run_start_agent},
}};

}  // namespace

// True means the name was known, even when the command answered with an error; on false the call
// is neither answered nor moved from.
bool command_dispatcher(CommandCall&& call) {
  for (const AsyncCommand& command : kAsyncCommands) {
    if (call.name == command.name) {
      // The call is moved only on a match, and the return below ends the loop, so no later
      // comparison reads a moved-from name.
      platform::spawn_command_task(
          [task = command.task, call = std::move(call)]() mutable { task(std::move(call)); });
      return true;
    }
  }
  if (call.name == "desktop_notify") {
    run_desktop_notify(call);
    return true;
  }
  if (call.name == "desktop_set_unread") {
    run_desktop_set_unread(call);
    return true;
  }
  return false;
}

}  // namespace corvale
