#pragma once

#include <gio/gio.h>

#include <functional>

#include "platform/gobject.hpp"

namespace corvale::platform {

// GIO's shared session-bus connection, which every part of the platform uses; connected on first
// use, and null while there is none, to be asked for again on the next call. It waits for the bus
// to answer, which a stuck bus never does: never call it on the main thread.
inline GObjectPtr<GDBusConnection> session_bus(GError** error = nullptr) {
  return GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error));
}

// Main thread only, and never waits: starts connecting to the session bus, unless connected or
// connecting already. The first connection gives up on a bus that does not answer within a
// moment, and the next one waits as long as it takes.
void start_session_bus();

// Main thread only, and never waits: runs `then` on the main thread once the session bus has
// answered, with the shared connection, or with null when there is none (the next call then asks
// again). Callers wait in the order of their calls; while the bus does not answer, they all wait.
void when_session_bus(std::function<void(GDBusConnection*)> then);

}  // namespace corvale::platform
