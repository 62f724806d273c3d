#pragma once

// Inside the platform only: the command groups that the bridge itself answers.

#include <string>
#include <string_view>

#include "platform/app_impl.hpp"

namespace corvale::platform {

// JSON text for a page, with any invalid UTF-8 replaced.
inline std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The "event" group: listen, unlisten, emit and emit_to. False when it has no such command.
bool handle_event_command(App::Impl& impl, WebViewEntry& entry, std::string_view command,
                          CommandCall& call);

// The "app" group: the application's name, version and the like. False when it has no such
// command.
bool handle_app_command(App::Impl& impl, std::string_view command, CommandCall& call);

}  // namespace corvale::platform
