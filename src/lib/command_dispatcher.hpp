#pragma once

#include "platform/app.hpp"

namespace corvale {

// The shell's one command handler: its seven commands by exact name.
bool command_dispatcher(platform::CommandCall&& call);

}  // namespace corvale
