#pragma once

#include <gio/gio.h>

#include <functional>

namespace corvale::platform {

// Main thread only, and never waits: starts connecting to the session bus, unless connected or
// connecting already. The first connection gives up on a bus that does not answer within a
// moment, and the next one waits as long as it takes.
void start_session_bus();

// Main thread only, and never waits: runs `then` on the main thread once the session bus has
// answered, with the shared connection, or with null when there is none (the next call then asks
// again). Callers wait in the order of their calls; while the bus does not answer, they all wait.
void when_session_bus(std::function<void(GDBusConnection*)> then);

}  // namespace corvale::platform
