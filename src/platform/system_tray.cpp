// Apart from the rest of the platform: Xlib's macros (Status, None, Bool) clash with its names.
#include "platform/system_tray.hpp"

#include <gdk/gdkx.h>

#include <string>

namespace corvale::platform {

// The tray runs while its manager owns the screen's tray selection. The X server drops the owner
// when the manager's window goes, so a look at the time of asking is always current.
bool system_tray_runs() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(xdisplay));
  return XGetSelectionOwner(
             xdisplay, gdk_x11_get_xatom_by_name_for_display(display, selection.c_str())) != None;
}

}  // namespace corvale::platform
