#pragma once

#include <gio/gio.h>

#include "platform/gobject.hpp"

namespace corvale::platform {

// GIO's shared session-bus connection, which every part of the platform uses; connected on first
// use, and null while there is none, to be asked for again on the next call.
inline GObjectPtr<GDBusConnection> session_bus(GError** error = nullptr) {
  return GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error));
}

}  // namespace corvale::platform
