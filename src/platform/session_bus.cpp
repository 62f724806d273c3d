#include "platform/session_bus.hpp"

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "os/thread.hpp"
#include "platform/gobject.hpp"

namespace corvale::platform {
namespace {

// How long the first connection may take; a working bus answers within milliseconds. GTK looks the
// bus up synchronously while the first web view is made, and that look-up waits for this
// connection: on a bus that does not answer, the connection gives up after this long, so that the
// window comes up without the bus.
constexpr std::chrono::milliseconds kFirstConnectionPatience{500};

// Main thread only; kept until the process ends.
struct SessionBusState {
  GObjectPtr<GDBusConnection> bus;
  bool connecting = false;
  bool first = true;
  std::vector<std::function<void(GDBusConnection*)>> waiting;
};

SessionBusState& state() {
  static auto* state = new SessionBusState;
  return *state;
}

void begin_connecting();

void on_bus(GObject*, GAsyncResult* result, gpointer) {
  SessionBusState& s = state();
  s.connecting = false;
  g_autoptr(GError) error = nullptr;
  s.bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, &error));
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    // The first connection gave up (also one made in time whose answer came in late): the next
    // one waits as long as the bus takes, and so do those who wait for it.
    begin_connecting();
    return;
  }
  // GIO's shared connection ends the process when the bus goes away. The window and its pages
  // work without the bus (only the desktop services go quiet), so the connection is told
  // otherwise before anyone here uses it.
  if (s.bus) g_dbus_connection_set_exit_on_close(s.bus.get(), FALSE);
  const GObjectPtr<GDBusConnection> bus = s.bus;
  for (auto& then : std::exchange(s.waiting, {})) then(bus.get());
}

void begin_connecting() {
  SessionBusState& s = state();
  s.connecting = true;
  g_autoptr(GCancellable) cancellable = nullptr;
  if (std::exchange(s.first, false)) {
    // Given up from a thread of its own: the main thread may be the one that waits.
    cancellable = g_cancellable_new();
    auto* held = static_cast<GCancellable*>(g_object_ref(cancellable));
    auto started = os::start_thread(
        [held] {
          std::this_thread::sleep_for(kFirstConnectionPatience);
          g_cancellable_cancel(held);
          g_object_unref(held);
        },
        {.name = "bus-patience", .detached = true});
    if (!started) g_object_unref(held);
  }
  g_bus_get(G_BUS_TYPE_SESSION, cancellable, on_bus, nullptr);
}

}  // namespace

void start_session_bus() {
  if (!state().bus && !state().connecting) begin_connecting();
}

void when_session_bus(std::function<void(GDBusConnection*)> then) {
  SessionBusState& s = state();
  if (s.bus) {
    then(s.bus.get());
    return;
  }
  s.waiting.push_back(std::move(then));
  start_session_bus();
}

}  // namespace corvale::platform
