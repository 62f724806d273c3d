#include "platform/session_bus.hpp"
#include "platform/tray_entry.hpp"

namespace corvale::platform {
namespace {

void on_connection_changed(GObject*, gboolean connected, gpointer data) {
  static_cast<TrayIconEntry*>(data)->indicator_connected = connected != FALSE;
}

}  // namespace

void create_indicator(TrayIconEntry& entry) {
  if (entry.owner) return;
  const IndicatorLibrary& library = *entry.library;
  AppIndicator* indicator = library.create(entry.id.c_str(), "", kCategoryApplicationStatus);
  if (indicator == nullptr) return;
  entry.owner = GObjectPtr<GObject>::adopt(reinterpret_cast<GObject*>(indicator));
  g_signal_connect(entry.owner.get(), "connection-changed", G_CALLBACK(on_connection_changed),
                   &entry);
  if (entry.icon_file) {
    // A full path rather than a theme folder and a name: without a tray host the library falls
    // back to an old-style status icon, and its theme-folder code there reads past the end of
    // the toolkit's search-path array.
    library.set_icon_full(indicator, entry.icon_file->c_str(), nullptr);
  }
  if (entry.has_tooltip && library.set_title) library.set_title(indicator, entry.tooltip.c_str());
  if (entry.menu) library.set_menu(indicator, GTK_MENU(entry.menu.get()));
  library.set_status(indicator, kStatusActive);
  entry.indicator = indicator;
}

// The library connects to the session bus and watches for the desktop's tray in two separate
// steps. While the bus connection is still being set up, the watch can answer first, and the icon
// then never registers with the tray; made after the connection, the library's own look-up of
// the bus answers at once. So the icon waits for the bus, and the window does not.
void connect_session_bus(TrayIconEntry& entry) {
  when_session_bus([&entry](GDBusConnection* bus) {
    // Without a session bus the library shows the icon in the older system tray.
    if (bus == nullptr) {
      create_indicator(entry);
      return;
    }
    entry.bus = GObjectPtr<GDBusConnection>::ref(bus);
    watch_tray_host(entry);
  });
}

}  // namespace corvale::platform
