"""Driving the session's X display as a user and a desktop do: finding windows, their geometry and title,
screenshots, pointer clicks and key presses (xdotool), and a close request as a desktop's close button sends it."""

import ctypes
import re
import subprocess
from collections import namedtuple
from pathlib import Path

from images import Image
from waits import DEFAULT_TIMEOUT, wait_until

SCREEN = (1920, 1200)

Geometry = namedtuple("Geometry", "x y width height")


class Display:
    """An X display: `display` names it, `env` is the environment its clients run with. The input helpers act on
    `window` (the last one wait_window found) unless they are given a window id."""

    def __init__(self, display=None, env=None):
        self.display, self.env, self.window = display, env, None

    def _run(self, argv, check=True, timeout=30):
        """Runs an X client (xdotool, xprop, ...) on the display and answers what it printed."""
        done = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=timeout)
        if check and done.returncode != 0:
            raise AssertionError(f"{' '.join(argv)} failed ({done.returncode}): {done.stderr.strip()}")
        return done.stdout

    def find_windows(self, name):
        """Ids of the visible windows whose whole title is name."""
        out = self._run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(name)}$"], check=False)
        return [int(line) for line in out.split()]

    def wait_window(self, name="Corvale", timeout=DEFAULT_TIMEOUT):
        """The X window id of the visible window titled name; later input helpers default to it."""
        self.window = wait_until(lambda: (self.find_windows(name) or [None])[0], timeout,
                                 message=f"a visible window titled {name!r}")
        return self.window

    def _xwininfo(self, wid):
        return self._run(["xwininfo", "-id", str(wid or self.window)])

    def window_geometry(self, wid=None):
        """Inner size and absolute position of the window (the client area, without the frame)."""
        info = self._xwininfo(wid)

        def field(label):
            return int(re.search(rf"{label}:\s+(-?\d+)", info).group(1))
        return Geometry(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                        field("Height"))

    def is_viewable(self, wid=None):
        return "Map State: IsViewable" in self._xwininfo(wid)

    def window_name(self, wid=None):
        return self._run(["xdotool", "getwindowname", str(wid or self.window)]).rstrip("\n")

    def screenshot(self, path):
        """The whole screen as a PNG at path."""
        self._run(["import", "-window", "root", str(path)], timeout=60)
        return Path(path)

    def capture_window(self, path, wid=None):
        """Takes a screenshot to path and answers the window's part of it, in window coordinates."""
        geo = self.window_geometry(wid)
        return Image.read(self.screenshot(path)).crop(max(geo.x, 0), max(geo.y, 0),
                                                      min(geo.width, SCREEN[0] - max(geo.x, 0)),
                                                      min(geo.height, SCREEN[1] - max(geo.y, 0)))

    def move_pointer(self, x, y, wid=None):
        """Moves the pointer to window-relative (x, y) and waits until that window, not a popup over it, lies under
        the pointer.

        xdotool moves the pointer and presses in the same instant, before the program has seen the pointer arrive. A
        popup that the program still shows for the place the pointer left (a sidebar button's tooltip lies below the
        pointer, over the next button and the module area) would take that press, and the click would be lost; the
        program hides such a popup as soon as it sees the pointer leave, as a hand's pointer crosses into it long
        before it presses."""
        wid = wid or self.window
        self._run(["xdotool", "mousemove", "--window", str(wid), str(x), str(y)])
        with _XDisplay(self.display) as (x11, dpy):
            root = x11.XDefaultRootWindow(dpy)
            aimed = _top_level(x11, dpy, root, wid)
            wait_until(lambda: _under_pointer(x11, dpy, root) == aimed, interval=0.01,
                       message=f"the window {wid:#x} under the pointer at ({x}, {y}), not a popup over it")

    def click(self, x, y, button=1, double=False, wid=None):
        """A real pointer click at window-relative (x, y), pressed once the window lies under the pointer."""
        repeat = ["--repeat", "2", "--delay", "80"] if double else []
        self.move_pointer(x, y, wid)
        self._run(["xdotool", "click", *repeat, str(button)])

    def key(self, *keys, wid=None):
        """Key presses (xdotool names such as "ctrl+r", "Escape") to the window, which is focused first."""
        self.activate(wid)
        self._run(["xdotool", "key", "--clearmodifiers", *keys])

    def activate(self, wid=None):
        """Asks the window manager to focus and raise the window, and waits until it has."""
        self._run(["xdotool", "windowactivate", "--sync", str(wid or self.window)])

    def resize(self, wid, width, height):
        """Asks for a new inner size; the window manager applies the program's size hints."""
        self._run(["xdotool", "windowsize", str(wid or self.window), str(width), str(height)])

    def request_close(self, wid=None):
        """A close request as a desktop's close button sends it: _NET_CLOSE_WINDOW to the window manager, which
        sends WM_DELETE_WINDOW to the program (never XDestroyWindow or XKillClient)."""
        _send_net_close_window(self.display, wid or self.window)


# --- Xlib, for what xdotool does not do: a close request (xdotool has only XDestroyWindow and XKillClient), and
# the window under the pointer ---

class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def _libx11():
    x11 = ctypes.CDLL("libX11.so.6")
    window_out = ctypes.POINTER(ctypes.c_ulong)
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, window_out, window_out,
                               ctypes.POINTER(window_out), ctypes.POINTER(ctypes.c_uint)]
    x11.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, window_out, window_out] + \
        [ctypes.POINTER(ctypes.c_int)] * 4 + [ctypes.POINTER(ctypes.c_uint)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


class _XDisplay:
    """A connection of our own to the display, for a with-block: answers (libX11, the connection)."""

    def __init__(self, display):
        self.name = display

    def __enter__(self):
        self.x11 = _libx11()
        self.dpy = self.x11.XOpenDisplay(self.name.encode())
        if not self.dpy:
            raise AssertionError(f"cannot open the X display {self.name}")
        return self.x11, self.dpy

    def __exit__(self, *exc):
        self.x11.XCloseDisplay(self.dpy)
        return False


def _top_level(x11, dpy, root, wid):
    """The child of the root window that holds wid: its window manager's frame, or wid itself."""
    while True:
        root_out, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not x11.XQueryTree(dpy, wid, ctypes.byref(root_out), ctypes.byref(parent), ctypes.byref(children),
                              ctypes.byref(count)):
            raise AssertionError(f"no X window {wid:#x}")
        if children:
            x11.XFree(children)
        if parent.value in (root, 0):
            return wid
        wid = parent.value


def _under_pointer(x11, dpy, root):
    """The child of the root window that lies under the pointer (0: none)."""
    root_out, child = ctypes.c_ulong(), ctypes.c_ulong()
    coords = [ctypes.c_int() for _ in range(4)]
    mask = ctypes.c_uint()
    x11.XQueryPointer(dpy, root, ctypes.byref(root_out), ctypes.byref(child), *map(ctypes.byref, coords),
                      ctypes.byref(mask))
    return child.value


def _send_net_close_window(display, wid):
    with _XDisplay(display) as (x11, dpy):
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.send_event = 1
        event.xclient.window = wid
        event.xclient.message_type = x11.XInternAtom(dpy, b"_NET_CLOSE_WINDOW", 0)
        event.xclient.format = 32
        event.xclient.data[0] = 0  # timestamp: CurrentTime
        event.xclient.data[1] = 2  # source: a pager or task bar, as a desktop's own close button
        substructure = (1 << 19) | (1 << 20)  # SubstructureNotifyMask | SubstructureRedirectMask
        if not x11.XSendEvent(dpy, x11.XDefaultRootWindow(dpy), 0, substructure, ctypes.byref(event)):
            raise AssertionError("XSendEvent of _NET_CLOSE_WINDOW failed")
        x11.XSync(dpy, 0)
