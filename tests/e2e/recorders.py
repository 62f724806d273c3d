"""Readers of the stand-ins' JSON-lines records (records.py), and the controls of the stand-ins that have them: the
desktop services on the session bus (standins.py) and the module web servers (webservers.py). A session starts the
stand-ins and answers one of these over each (harness.Session.start_*)."""

import json
from pathlib import Path

import dbus

from standins import CONTROL_PATH, NOTIFY_CONTROL_IFACE, PORTAL_CONTROL_IFACE, TRAY_CONTROL_IFACE, plain
from waits import DEFAULT_TIMEOUT, wait_until


class Recorder:
    """Reads the JSON-lines records of a stand-in; `kind` names the record type, as the stand-in writes it."""

    kind = None

    def __init__(self, session, name, records_path, proc):
        self.session, self.name, self.path, self.proc = session, name, Path(records_path), proc

    def records(self, kind=None):
        try:
            text = self.path.read_text(encoding="utf-8")
        except FileNotFoundError:
            return []
        lines = text.split("\n")[:-1]  # a last line without its line end is still being written
        kind = kind or self.kind
        return [r for r in map(json.loads, lines) if kind is None or r["kind"] == kind]

    def wait_for(self, predicate=None, kind=None, timeout=DEFAULT_TIMEOUT, message=None):
        """The first record of the kind that satisfies predicate, waiting up to timeout seconds."""
        def probe():
            for r in self.records(kind):
                if predicate is None or predicate(r):
                    return r
            return None
        return wait_until(probe, timeout, message=message or f"a {kind or self.kind} record of {self.name}")

    def wait_count(self, count, kind=None, timeout=DEFAULT_TIMEOUT):
        """The records of the kind once there are at least count of them."""
        return wait_until(lambda: len(r := self.records(kind)) >= count and r, timeout,
                          message=f"{count} {kind or self.kind} records of {self.name}")


class NotificationServer(Recorder):
    """Owns org.freedesktop.Notifications. Records "notify" (id, app_name, replaces_id, app_icon, summary, body,
    actions, hints: the keys, timeout, sender), "close" (id), "get_capabilities", "get_server_information"."""

    kind = "notify"

    def notifications(self):
        return self.records("notify")

    def release(self):
        """Answers the GetCapabilities calls that a server started with hold_capabilities keeps waiting."""
        control = self.session.bus().get_object("org.freedesktop.Notifications", CONTROL_PATH, introspect=False)
        control.Release(dbus_interface=NOTIFY_CONTROL_IFACE)


class TrayHost(Recorder):
    """A StatusNotifierWatcher. Records "register_item" (sender, argument, service, path), "unregister_item"
    (service, path) when the item's owner leaves the bus, "register_host", "host" (registered: each set_host), and
    "item_seen" (service, path, ok) each time it has read an item's properties: after the item's registration and
    after each set_host. The other methods talk to the registered item over the bus as a tray would."""

    kind = "register_item"

    def wait_seen(self, count=1, timeout=DEFAULT_TIMEOUT):
        """Waits until the watcher has read the item's properties count times in all: the item has then handled
        everything that the watcher sent before."""
        return self.wait_count(count, "item_seen", timeout)

    def set_host(self, registered):
        """Takes the desktop's tray host away (False) or brings it back, with the watcher's signals; answers once
        every registered item has read its properties after the change."""
        control = self.session.bus().get_object("org.kde.StatusNotifierWatcher", CONTROL_PATH, introspect=False)
        control.SetHost(dbus.Boolean(registered), dbus_interface=TRAY_CONTROL_IFACE)

    def wait_item(self, timeout=DEFAULT_TIMEOUT):
        """(bus name, object path) of the first registered item."""
        r = self.wait_for(timeout=timeout, message="a tray item to register")
        return r["service"], r["path"]

    def _object(self, service, path):
        return self.session.bus().get_object(service, path, introspect=False)

    def item_properties(self, timeout=DEFAULT_TIMEOUT):
        """Every org.kde.StatusNotifierItem property of the item (Id, Title, ToolTip, Menu...), as plain values."""
        service, path = self.wait_item(timeout)
        item = self._object(service, path)
        return plain(item.GetAll("org.kde.StatusNotifierItem", dbus_interface="org.freedesktop.DBus.Properties"))

    def _menu(self, timeout):
        service, _ = self.wait_item(timeout)
        return self._object(service, self.item_properties(timeout)["Menu"])

    def menu_layout(self, timeout=DEFAULT_TIMEOUT):
        """The item's menu as [(id, label)], depth first, in menu order (com.canonical.dbusmenu GetLayout)."""
        _, layout = self._menu(timeout).GetLayout(dbus.Int32(0), dbus.Int32(-1), dbus.Array([], signature="s"),
                                                  dbus_interface="com.canonical.dbusmenu")
        entries = []

        def walk(node):
            for child in node[2]:
                entries.append((int(child[0]), str(child[1].get("label", ""))))
                walk(child)
        walk(layout)
        return entries

    def activate(self, item, timeout=DEFAULT_TIMEOUT):
        """Chooses a menu item as a user does, by its label or id: Event(id, "clicked", int32 0, 0)."""
        menu = self._menu(timeout)
        if isinstance(item, str):
            ids = [i for i, label in self.menu_layout(timeout) if label == item]
            if not ids:
                raise AssertionError(f"no tray menu item {item!r} in {self.menu_layout(timeout)}")
            item = ids[0]
        menu.Event(dbus.Int32(item), "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                   dbus_interface="com.canonical.dbusmenu")


class LauncherRecorder(Recorder):
    """Owns com.canonical.Unity and records every com.canonical.Unity.LauncherEntry.Update signal as "update"
    (sender, path, app_uri, count, count_visible, properties: all of them)."""

    kind = "update"

    def updates(self):
        return self.records("update")


class PortalSettings(Recorder):
    """The settings portal at /org/freedesktop/portal/desktop. Records "read" (method Read or ReadOne,
    namespace, key), "read_all" (namespaces) and "changed" (each change made by set_color_scheme)."""

    kind = "read"
    NONE, DARK, LIGHT = 0, 1, 2

    def set_color_scheme(self, value):
        """Changes org.freedesktop.appearance color-scheme and emits SettingChanged."""
        control = self.session.bus().get_object("org.freedesktop.portal.Desktop", CONTROL_PATH, introspect=False)
        control.SetColorScheme(dbus.UInt32(value), dbus_interface=PORTAL_CONTROL_IFACE)


class WebServers(Recorder):
    """The module web apps on loopback (webservers.SERVERS). Records "request" (origin, method, path, headers),
    "report" (origin, path, body: what a page posted to /report) and "error" (origin, error)."""

    kind = "report"
    PHOTOS = "https://127.0.0.1:28441"
    VIEWER = "https://127.0.0.1:28442"
    MESSAGING = "https://127.0.0.1:28443"
    MESSAGING_HTTP = "http://127.0.0.1:28444"
    MESSAGING_OTHER_HOST = "https://127.0.0.2:28443"

    def reports(self):
        return self.records("report")

    def requests(self):
        return self.records("request")
