#!/usr/bin/python3
"""A stand-in for an old-style system tray (XEmbed): it owns the screen's tray selection, as a tray manager does,
and embeds nothing.

    /usr/bin/python3 system_tray.py RECORDS

DISPLAY names the display. The process prints "ready" once it owns the selection, records "owned" (window) to
RECORDS and keeps the selection until it ends, when the X server drops it.
"""

import ctypes
import signal
import sys

from records import Records


def main():
    records = Records(sys.argv[1])
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
    x11.XRootWindow.restype = ctypes.c_ulong
    x11.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
    x11.XGetSelectionOwner.restype = ctypes.c_ulong
    x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

    dpy = x11.XOpenDisplay(None)
    if not dpy:
        raise SystemExit("cannot open the X display")
    screen = x11.XDefaultScreen(dpy)
    window = x11.XCreateSimpleWindow(dpy, x11.XRootWindow(dpy, screen), 0, 0, 1, 1, 0, 0, 0)
    selection = x11.XInternAtom(dpy, f"_NET_SYSTEM_TRAY_S{screen}".encode(), 0)
    x11.XSetSelectionOwner(dpy, selection, window, 0)  # CurrentTime
    x11.XSync(dpy, 0)
    if x11.XGetSelectionOwner(dpy, selection) != window:
        raise SystemExit("another tray owns the selection")
    records.add("owned", window=window)
    print("ready", flush=True)
    signal.pause()


if __name__ == "__main__":
    sys.exit(main())
