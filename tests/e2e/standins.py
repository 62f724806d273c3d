#!/usr/bin/python3
"""Stand-ins for the desktop services around the shell, each run as its own process on the test's private bus.

    /usr/bin/python3 standins.py [--color-scheme N] [--capabilities A,B] [--hold-capabilities] [--no-host] ROLE RECORDS

ROLE is one of notifications, tray, launcher, portal. The process prints "ready" on standard output once it owns
its bus name, then appends one JSON object per line to RECORDS for everything the program does to it.
DBUS_SESSION_BUS_ADDRESS names the bus. The harness reads the records (recorders.py); test_harness.py exercises
each stand-in on a real bus.
"""

import argparse
import fnmatch
import sys

import dbus
import dbus.service
from gi.repository import GLib

from records import Records

CONTROL_PATH = "/org/corvale/test"
PORTAL_CONTROL_IFACE = "org.corvale.test.PortalControl"
NOTIFY_CONTROL_IFACE = "org.corvale.test.NotificationsControl"
TRAY_CONTROL_IFACE = "org.corvale.test.TrayControl"
PROPS_IFACE = "org.freedesktop.DBus.Properties"


def plain(value):
    """A D-Bus value as plain JSON-able Python (variants unwrapped, structs as lists)."""
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64)):
        return int(value)
    if isinstance(value, dbus.Double):
        return float(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath, dbus.Signature)):
        return str(value)
    if isinstance(value, (dbus.ByteArray, bytes)):
        return list(bytes(value))
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    return value


class PropertiesMixin:
    """org.freedesktop.DBus.Properties for the read-only properties in `properties()` (dbus-python has none)."""

    def properties(self, interface):
        raise NotImplementedError

    @dbus.service.method(PROPS_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        props = self.properties(interface)
        if name not in props:
            raise dbus.exceptions.DBusException(
                f"No such property {name}", name="org.freedesktop.DBus.Error.UnknownProperty")
        return props[name]

    @dbus.service.method(PROPS_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary(self.properties(interface), signature="sv")

    @dbus.service.method(PROPS_IFACE, in_signature="ssv")
    def Set(self, interface, name, value):
        raise dbus.exceptions.DBusException(
            f"Property {name} is read-only", name="org.freedesktop.DBus.Error.PropertyReadOnly")


# --- org.freedesktop.Notifications ---

NOTIFY_IFACE = "org.freedesktop.Notifications"


class NotificationServer(dbus.service.Object):
    """capabilities: what GetCapabilities answers. With hold, its answers wait for NotificationsControl.Release."""

    def __init__(self, bus, records, capabilities, hold):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self._records = records
        self._next_id = 1
        self._capabilities = capabilities
        self._held = [] if hold else None

    @dbus.service.method(NOTIFY_IFACE, in_signature="susssasa{sv}i", out_signature="u", sender_keyword="sender")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout, sender=None):
        if replaces_id:
            nid = int(replaces_id)
        else:
            nid = self._next_id
            self._next_id += 1
        self._records.add("notify", id=nid, sender=str(sender), app_name=str(app_name), replaces_id=int(replaces_id),
                          app_icon=str(app_icon), summary=str(summary), body=str(body), actions=plain(actions),
                          hints=sorted(str(k) for k in hints.keys()), timeout=int(expire_timeout))
        return dbus.UInt32(nid)

    @dbus.service.method(NOTIFY_IFACE, in_signature="", out_signature="as", async_callbacks=("reply", "error"))
    def GetCapabilities(self, reply, error):
        self._records.add("get_capabilities")
        if self._held is not None:
            self._held.append(reply)
        else:
            reply(dbus.Array(self._capabilities, signature="s"))

    def release(self):
        """Answers the held GetCapabilities calls; later ones are answered at once."""
        held, self._held = self._held or [], None
        for reply in held:
            reply(dbus.Array(self._capabilities, signature="s"))
        self._records.add("released", answered=len(held))

    @dbus.service.method(NOTIFY_IFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        self._records.add("get_server_information")
        return ("corvale-test-notifications", "Corvale tests", "1.0", "1.2")

    @dbus.service.method(NOTIFY_IFACE, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        self._records.add("close", id=int(nid))
        self.NotificationClosed(nid, dbus.UInt32(3))

    @dbus.service.signal(NOTIFY_IFACE, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass


# --- org.kde.StatusNotifierWatcher ---

WATCHER_IFACE = "org.kde.StatusNotifierWatcher"


class TrayWatcher(PropertiesMixin, dbus.service.Object):
    """A watcher whose host (the desktop's tray) shows the items, unless host is False. Like a host, it reads each
    item's properties once the item has registered and records "item_seen" when they came."""

    def __init__(self, bus, records, host):
        super().__init__(bus, "/StatusNotifierWatcher")
        self._bus = bus
        self._records = records
        self._items = []  # (service, path)
        self._host = host
        bus.add_signal_receiver(self._on_name_owner_changed, "NameOwnerChanged", "org.freedesktop.DBus",
                                "org.freedesktop.DBus", "/org/freedesktop/DBus")

    def properties(self, interface):
        if interface != WATCHER_IFACE:
            return {}
        return {
            "RegisteredStatusNotifierItems": dbus.Array([s + p for s, p in self._items], signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(self._host),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(WATCHER_IFACE, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service_or_path, sender=None):
        # An item may name its object path (the app indicator does) or a bus name of its own.
        if service_or_path.startswith("/"):
            service, path = str(sender), str(service_or_path)
        else:
            service, path = str(service_or_path), "/StatusNotifierItem"
        self._items.append((service, path))
        self._records.add("register_item", sender=str(sender), argument=str(service_or_path),
                          service=service, path=path)
        self.StatusNotifierItemRegistered(service + path)
        # After this call's answer has left: the item has then handled the answer before it is read.
        GLib.idle_add(self._read_items, [(service, path)], lambda: None)

    def _read_items(self, items, then):
        """Reads the items' properties over the bus; then() once every answer came. Sent after everything this
        stand-in sent before, so an item that answers has handled all of that."""
        left = [len(items)]

        def done(service, path, ok):
            self._records.add("item_seen", service=service, path=path, ok=ok)
            left[0] -= 1
            if left[0] == 0:
                then()
        for service, path in items:
            self._bus.get_object(service, path, introspect=False).GetAll(
                "org.kde.StatusNotifierItem", dbus_interface=PROPS_IFACE,
                reply_handler=lambda _, s=service, p=path: done(s, p, True),
                error_handler=lambda _, s=service, p=path: done(s, p, False))
        if not items:
            then()
        return False

    def set_host(self, host, then):
        """The desktop's tray comes or goes; then() once every item has read the change."""
        self._host = host
        self._records.add("host", registered=host)
        if host:
            self.StatusNotifierHostRegistered()
        else:
            self.StatusNotifierHostUnregistered()
        self.PropertiesChanged(WATCHER_IFACE, {"IsStatusNotifierHostRegistered": dbus.Boolean(host)}, [])
        self._read_items(list(self._items), then)

    @dbus.service.method(WATCHER_IFACE, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierHost(self, service, sender=None):
        self._records.add("register_host", sender=str(sender), service=str(service))
        self.StatusNotifierHostRegistered()

    @dbus.service.signal(WATCHER_IFACE, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.signal(WATCHER_IFACE, signature="s")
    def StatusNotifierItemUnregistered(self, item):
        pass

    @dbus.service.signal(WATCHER_IFACE, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    @dbus.service.signal(WATCHER_IFACE, signature="")
    def StatusNotifierHostUnregistered(self):
        pass

    @dbus.service.signal(PROPS_IFACE, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    def _on_name_owner_changed(self, name, old_owner, new_owner):
        if new_owner:
            return
        for service, path in [i for i in self._items if i[0] == name]:
            self._items.remove((service, path))
            self._records.add("unregister_item", service=service, path=path)
            self.StatusNotifierItemUnregistered(service + path)


# --- com.canonical.Unity (launcher) ---

LAUNCHER_IFACE = "com.canonical.Unity.LauncherEntry"


class LauncherRecorder:
    def __init__(self, bus, records):
        self._records = records
        bus.add_signal_receiver(self._on_update, "Update", LAUNCHER_IFACE,
                                sender_keyword="sender", path_keyword="path")

    def _on_update(self, app_uri, properties, sender=None, path=None):
        props = plain(properties)
        self._records.add("update", sender=str(sender), path=str(path), app_uri=str(app_uri),
                          count=props.get("count"), count_visible=props.get("count-visible"), properties=props)


# --- org.freedesktop.portal.Settings ---

SETTINGS_IFACE = "org.freedesktop.portal.Settings"
APPEARANCE = "org.freedesktop.appearance"


class PortalSettings(PropertiesMixin, dbus.service.Object):
    def __init__(self, bus, records, color_scheme):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self._records = records
        self._settings = {APPEARANCE: {"color-scheme": dbus.UInt32(color_scheme)}}

    def properties(self, interface):
        return {"version": dbus.UInt32(2)} if interface == SETTINGS_IFACE else {}

    def _lookup(self, namespace, key):
        try:
            return self._settings[namespace][key]
        except KeyError:
            raise dbus.exceptions.DBusException(
                "Requested setting not found", name="org.freedesktop.portal.Error.NotFound") from None

    @dbus.service.method(SETTINGS_IFACE, in_signature="ss", out_signature="v", sender_keyword="sender")
    def Read(self, namespace, key, sender=None):
        self._records.add("read", method="Read", sender=str(sender), namespace=str(namespace), key=str(key))
        # The deprecated Read answers a variant inside the variant, as the real portal does.
        value = self._lookup(namespace, key)
        return type(value)(value, variant_level=2)

    @dbus.service.method(SETTINGS_IFACE, in_signature="ss", out_signature="v", sender_keyword="sender")
    def ReadOne(self, namespace, key, sender=None):
        self._records.add("read", method="ReadOne", sender=str(sender), namespace=str(namespace), key=str(key))
        return self._lookup(namespace, key)

    @dbus.service.method(SETTINGS_IFACE, in_signature="as", out_signature="a{sa{sv}}", sender_keyword="sender")
    def ReadAll(self, namespaces, sender=None):
        self._records.add("read_all", sender=str(sender), namespaces=plain(namespaces))
        wanted = [str(n) for n in namespaces] or ["*"]
        return dbus.Dictionary({ns: dbus.Dictionary(values, signature="sv")
                                for ns, values in self._settings.items()
                                if any(fnmatch.fnmatchcase(ns, w) for w in wanted)}, signature="sa{sv}")

    @dbus.service.signal(SETTINGS_IFACE, signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass

    def set_color_scheme(self, value):
        self._settings[APPEARANCE]["color-scheme"] = dbus.UInt32(value)
        self._records.add("changed", namespace=APPEARANCE, key="color-scheme", value=int(value))
        self.SettingChanged(APPEARANCE, "color-scheme", dbus.UInt32(value))


class NotificationsControl(dbus.service.Object):
    """Lets a test decide when the server answers GetCapabilities."""

    def __init__(self, bus, server):
        super().__init__(bus, CONTROL_PATH)
        self._server = server

    @dbus.service.method(NOTIFY_CONTROL_IFACE, in_signature="", out_signature="")
    def Release(self):
        self._server.release()


class TrayControl(dbus.service.Object):
    """Lets a test take the desktop's tray host away or bring it back, as a desktop's panel that ends or starts."""

    def __init__(self, bus, watcher):
        super().__init__(bus, CONTROL_PATH)
        self._watcher = watcher

    @dbus.service.method(TRAY_CONTROL_IFACE, in_signature="b", out_signature="", async_callbacks=("reply", "error"))
    def SetHost(self, host, reply, error):
        self._watcher.set_host(bool(host), reply)


class PortalControl(dbus.service.Object):
    """Lets a test change the desktop's colour scheme as a user would in the desktop's settings."""

    def __init__(self, bus, portal):
        super().__init__(bus, CONTROL_PATH)
        self._portal = portal

    @dbus.service.method(PORTAL_CONTROL_IFACE, in_signature="u", out_signature="")
    def SetColorScheme(self, value):
        self._portal.set_color_scheme(int(value))


BUS_NAMES = {
    "notifications": "org.freedesktop.Notifications",
    "tray": "org.kde.StatusNotifierWatcher",
    "launcher": "com.canonical.Unity",
    "portal": "org.freedesktop.portal.Desktop",
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("role", choices=sorted(BUS_NAMES))
    parser.add_argument("records")
    parser.add_argument("--color-scheme", type=int, default=0)
    parser.add_argument("--capabilities", default="body", help="what the notification server says it can do")
    parser.add_argument("--hold-capabilities", action="store_true",
                        help="the notification server answers GetCapabilities only once released")
    parser.add_argument("--no-host", action="store_true", help="the tray watcher starts without a host")
    args = parser.parse_args()

    from dbus.mainloop.glib import DBusGMainLoop

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    records = Records(args.records)
    # The objects are exported before the name is taken, so a client that sees the name finds them.
    keep = []
    if args.role == "notifications":
        server = NotificationServer(bus, records, [c for c in args.capabilities.split(",") if c],
                                    args.hold_capabilities)
        keep += [server, NotificationsControl(bus, server)]
    elif args.role == "tray":
        watcher = TrayWatcher(bus, records, not args.no_host)
        keep += [watcher, TrayControl(bus, watcher)]
    elif args.role == "launcher":
        keep.append(LauncherRecorder(bus, records))
    elif args.role == "portal":
        portal = PortalSettings(bus, records, args.color_scheme)
        keep += [portal, PortalControl(bus, portal)]
    name = dbus.service.BusName(BUS_NAMES[args.role], bus, do_not_queue=True)
    keep.append(name)
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    sys.exit(main())
