"""Steps that the tray tests share: starting the shell beside a tray, hiding the window with a real close request,
and the tray menu's choices."""

import dbus

from waits import wait_until


def start_with_tray(s, env_overrides=None):
    """The stand-in tray, then the shell; answers (tray, shell, window id) once the icon has registered and the
    program has handled its registration's answer (the tray has read the icon after it)."""
    tray = s.start_tray_host()
    shell = s.start_shell(env_overrides=env_overrides)
    wid = s.wait_window("Corvale")
    tray.wait_seen()
    return tray, shell, wid


def viewable(s, wid):
    """The window's map state; None while the window manager frames or unframes it and X cannot tell."""
    try:
        return s.is_viewable(wid)
    except AssertionError:
        return None


def close_to_tray(s, wid):
    """A real close request; answers once the window is hidden."""
    s.request_close(wid)
    wait_until(lambda: viewable(s, wid) is False, message="the window to be hidden")


def show_from_tray(s, tray, wid):
    """Chooses "Show Corvale"; answers once the window is shown."""
    tray.activate("Show Corvale")
    wait_until(lambda: viewable(s, wid), message="the window to be shown again")


def quit_from_tray(tray):
    """Chooses "Quit Corvale". The program may end before its answer to the menu event leaves."""
    try:
        tray.activate("Quit Corvale")
    except dbus.exceptions.DBusException as e:
        if e.get_dbus_name() != "org.freedesktop.DBus.Error.NoReply":
            raise
