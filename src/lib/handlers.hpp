#pragma once

#include "platform/app.hpp"

namespace corvale {

// The shell's one command handler: its seven commands by exact name.
bool command_dispatcher(platform::CommandCall&& call);

// Runs once when the event loop is ready, after the window "main" exists.
os::Status setup_hook(platform::App& app);

// Every event of every window.
void window_event_hook(const platform::WindowRef& window, platform::WindowEvent& event);

}  // namespace corvale
