#!/usr/bin/python3
"""Small GTK programs that stand where the shell stands, for the harness's own tests (test_harness.py).

    /usr/bin/python3 probes.py window TITLE RECORDS   a 640 x 480 window (at least 400 x 300) filled with #123456
    /usr/bin/python3 probes.py tray RECORDS           a tray item through libayatana-appindicator3, as the shell's
    /usr/bin/python3 probes.py launcher RECORDS       a launcher count of 7 through libunity, as the shell's

Each prints "ready" once it is set up and records what reaches it as JSON lines in RECORDS.
"""

import ctypes
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

from standins import Records  # noqa: E402

WINDOW_COLOUR = "#123456"


def window(records, title):
    win = Gtk.Window(title=title)
    win.set_default_size(640, 480)
    hints = Gdk.Geometry()
    hints.min_width, hints.min_height = 400, 300
    win.set_geometry_hints(None, hints, Gdk.WindowHints.MIN_SIZE)
    css = Gtk.CssProvider()
    css.load_from_data(f"window {{ background: {WINDOW_COLOUR}; }}".encode())
    Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css, Gtk.STYLE_PROVIDER_PRIORITY_USER)
    win.add_events(Gdk.EventMask.BUTTON_PRESS_MASK | Gdk.EventMask.KEY_PRESS_MASK)

    def on_delete_event(_win, _event):
        records.add("delete")
        return True  # stays open, as the shell does

    def on_button_press_event(_win, event):
        kinds = {Gdk.EventType.BUTTON_PRESS: "single", Gdk.EventType.DOUBLE_BUTTON_PRESS: "double"}
        records.add("button", button=event.button, x=round(event.x), y=round(event.y),
                    type=kinds.get(event.type, str(event.type)))
        return True  # handled: an unhandled press comes round a second time

    def on_key_press_event(_win, event):
        records.add("key", name=Gdk.keyval_name(event.keyval))
        return True

    win.connect("delete-event", on_delete_event)
    win.connect("button-press-event", on_button_press_event)
    win.connect("key-press-event", on_key_press_event)
    win.show_all()


def _gpointer(obj):
    get = ctypes.pythonapi.PyCapsule_GetPointer
    get.restype, get.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
    return get(obj.__gpointer__, None)


def tray(records):
    lib = ctypes.CDLL("libayatana-appindicator3.so.1")
    lib.app_indicator_new.restype = ctypes.c_void_p
    lib.app_indicator_new.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
    for name in ("app_indicator_set_status", "app_indicator_set_title", "app_indicator_set_menu"):
        getattr(lib, name).argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    menu = Gtk.Menu()
    for label in ("Show probe", "Quit probe"):
        item = Gtk.MenuItem(label=label)
        item.connect("activate", lambda _item, label=label: records.add("activate", label=label))
        menu.append(item)
    menu.show_all()
    # A dash in the id becomes an underscore in the item's object path.
    indicator = lib.app_indicator_new(b"harness-probe", b"dialog-information", 0)
    lib.app_indicator_set_status(indicator, 1)  # active
    lib.app_indicator_set_title(indicator, b"Probe title")
    lib.app_indicator_set_menu(indicator, _gpointer(menu))
    return indicator, menu


def launcher(_records):
    lib = ctypes.CDLL("libunity.so.9")
    lib.unity_launcher_entry_get_for_desktop_id.restype = ctypes.c_void_p
    lib.unity_launcher_entry_get_for_desktop_id.argtypes = [ctypes.c_char_p]
    lib.unity_launcher_entry_set_count.argtypes = [ctypes.c_void_p, ctypes.c_int64]
    lib.unity_launcher_entry_set_count_visible.argtypes = [ctypes.c_void_p, ctypes.c_int]
    entry = lib.unity_launcher_entry_get_for_desktop_id(b"probe.desktop")
    lib.unity_launcher_entry_set_count(entry, 7)
    lib.unity_launcher_entry_set_count_visible(entry, 1)
    return entry


def main():
    role, records = sys.argv[1], Records(sys.argv[-1])
    if role == "window":
        window(records, sys.argv[2])
    elif role == "tray":
        held = tray(records)  # noqa: F841  (the indicator lives while the process runs)
    else:
        held = launcher(records)  # noqa: F841
    print("ready", flush=True)
    Gtk.main()


if __name__ == "__main__":
    main()
