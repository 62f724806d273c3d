#pragma once

#include "platform/app.hpp"

namespace corvale {

// Runs once when the event loop is ready, after the window "main" exists.
os::Status setup_hook(platform::App& app);

}  // namespace corvale
