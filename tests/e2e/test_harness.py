"""The harness's own tests: the private desktop, the display helpers on a small GTK window, and each stand-in
against the real libraries and protocols that the shell uses. Run by hand with
    cd tests/e2e && /usr/bin/python3 -m unittest -v test_harness
"""

import http.client
import json
import os
import ssl
import subprocess
import tempfile
import unittest

import dbus
import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from harness import Session  # noqa: E402
from paths import REPO, tls_dir  # noqa: E402
from processes import alive, processes_with_env  # noqa: E402
from recorders import PortalSettings, Recorder  # noqa: E402
from waits import wait_until  # noqa: E402
from webservers import SERVERS, download_body  # noqa: E402

HOST_SESSION_VARIABLES = ("WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER", "XDG_SESSION_ID", "XDG_CURRENT_DESKTOP",
                          "DESKTOP_SESSION", "XDG_SEAT", "GNOME_DESKTOP_SESSION_ID", "DBUS_SYSTEM_BUS_ADDRESS")


class PrivateDesktopTest(unittest.TestCase):
    def test_environment_points_only_at_the_session(self):
        with Session() as s:
            env = s.env
            inside = str(s.dir) + "/"
            for key in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
                self.assertTrue(env[key].startswith(inside), key)
            self.assertIn(f"unix:path={s.dir}/bus/", env["DBUS_SESSION_BUS_ADDRESS"])
            self.assertEqual(env["NO_AT_BRIDGE"], "1")
            self.assertEqual(env["DISPLAY"], s.display)
            for key in HOST_SESSION_VARIABLES:
                self.assertNotIn(key, env)
            self.assertEqual(os.stat(s.runtime_dir).st_mode & 0o777, 0o700)
            self.assertEqual((s.config_home / "user-dirs.dirs").read_text(), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
            self.assertEqual(s.downloads, s.home / "Downloads")
            # The bus answers, and activates nothing of the host's.
            self.assertIn("org.freedesktop.DBus", s.bus().list_names())
            self.assertEqual(sorted(s.bus().list_activatable_names()), ["org.freedesktop.DBus"])

    def test_every_process_ends_with_the_session(self):
        with Session() as s:
            s.start_notification_server()
            window = s.start_recorded(Recorder, "probe", "probes.py", "window", "Harness probe")
            s.wait_window("Harness probe")
            # A grandchild that outlives its parent is left to us and must still be ended.
            s.spawn("orphan-maker", ["sh", "-c", "sleep 300 & exit 0"]).wait()
            tree = wait_until(lambda: (t := s.process_tree()) and len(t) >= 6 and t, 10,
                              message="the session's processes")
            folder = s.dir
        self.assertEqual([p for p in tree if alive(p)], [])
        self.assertEqual(processes_with_env(f"HOME={folder}/home\0"), [])
        self.assertFalse(folder.exists())
        self.assertIsNotNone(window.proc.returncode)

    def test_a_failed_block_keeps_the_folder(self):
        with self.assertRaises(RuntimeError):
            with Session() as s:
                raise RuntimeError("a failing test")
        try:
            self.assertTrue(s.dir.is_dir())
        finally:
            subprocess.run(["rm", "-rf", str(s.dir)], check=True)


class DisplayHelpersTest(unittest.TestCase):
    """The helpers on a GTK window that behaves like the shell's: a minimum size and a close that hides nothing."""

    def setUp(self):
        self.s = self.enterContext(Session())
        self.probe = self.s.start_recorded(Recorder, "probe", "probes.py", "window", "Harness probe")
        self.wid = self.s.wait_window("Harness probe")

    def test_geometry_and_size_hints(self):
        s = self.s
        self.assertEqual(s.window_name(), "Harness probe")
        self.assertTrue(s.is_viewable())
        self.assertEqual(wait_until(lambda: s.window_geometry()[2:] == (640, 480) and s.window_geometry())[2:],
                         (640, 480))
        s.resize(self.wid, 500, 420)
        wait_until(lambda: s.window_geometry()[2:] == (500, 420), message="the window at 500 x 420")
        s.resize(self.wid, 100, 100)
        geo = wait_until(lambda: (g := s.window_geometry())[2:] != (500, 420) and g, message="a new size")
        self.assertEqual(geo[2:], (400, 300))

    def test_pixels_clicks_keys(self):
        s = self.s
        image = s.capture_window(s.dir / "probe.png")
        self.assertEqual((image.width, image.height), (640, 480))
        self.assertEqual(image.pixel(320, 240), "#123456")
        self.assertEqual(image.crop(10, 10, 20, 20).colours(), {"#123456": 400})
        s.click(30, 40)
        s.click(50, 60, button=3)
        s.click(70, 80, double=True)
        s.key("a", "ctrl+r")
        presses = [(r["button"], r["x"], r["y"], r["type"]) for r in self.probe.wait_count(4, "button")]
        self.assertEqual(presses[:4], [(1, 30, 40, "single"), (3, 50, 60, "single"), (1, 70, 80, "single"),
                                       (1, 70, 80, "single")])
        self.probe.wait_for(lambda r: r["type"] == "double", "button")
        keys = [r["name"] for r in self.probe.wait_count(3, "key")]
        self.assertEqual(keys, ["a", "Control_L", "r"])

    def test_close_request_reaches_the_program(self):
        self.s.request_close()
        self.probe.wait_for(kind="delete")
        self.assertTrue(self.s.is_viewable())


class StandinsTest(unittest.TestCase):
    def setUp(self):
        self.s = self.enterContext(Session())

    def test_notification_server(self):
        notes = self.s.start_notification_server()
        server = dbus.Interface(self.s.bus().get_object("org.freedesktop.Notifications",
                                                        "/org/freedesktop/Notifications"),
                                "org.freedesktop.Notifications")
        hints = dbus.Dictionary({"urgency": dbus.Byte(1)}, signature="sv")
        first = server.Notify("Corvale", 0, "", "Title one", "Body one", [], hints, -1)
        second = server.Notify("Corvale", 0, "", "Title two", "", ["default", "Open"], {}, 5000)
        self.assertEqual((first, second), (1, 2))
        self.assertEqual(server.Notify("Corvale", 2, "", "Title three", "", [], {}, -1), 2)
        self.assertEqual(list(server.GetCapabilities()), ["body"])
        self.assertEqual(len(server.GetServerInformation()), 4)
        server.CloseNotification(1)
        got = [(r["id"], r["app_name"], r["summary"], r["body"], r["actions"], r["hints"], r["timeout"])
               for r in notes.notifications()]
        self.assertEqual(got, [(1, "Corvale", "Title one", "Body one", [], ["urgency"], -1),
                               (2, "Corvale", "Title two", "", ["default", "Open"], [], 5000),
                               (2, "Corvale", "Title three", "", [], [], -1)])
        self.assertEqual(notes.records("close"), [{"kind": "close", "id": 1}])

    def test_tray_host_with_the_app_indicator_library(self):
        tray = self.s.start_tray_host()
        probe = self.s.start_recorded(Recorder, "probe", "probes.py", "tray")
        service, path = tray.wait_item()
        self.assertEqual(path, "/org/ayatana/NotificationItem/harness_probe")
        props = tray.item_properties()
        self.assertEqual((props["Id"], props["Title"]), ("harness-probe", "Probe title"))
        self.assertTrue(props["Menu"].startswith(path))
        self.assertEqual([label for _, label in tray.menu_layout()], ["Show probe", "Quit probe"])
        tray.activate("Quit probe")
        self.assertEqual(probe.wait_for(kind="activate")["label"], "Quit probe")
        watcher = self.s.bus().get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher")
        self.assertEqual(list(watcher.Get("org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems",
                                          dbus_interface="org.freedesktop.DBus.Properties")), [service + path])
        probe.proc.terminate()
        self.assertEqual(tray.wait_for(kind="unregister_item")["service"], service)

    def test_launcher_recorder_with_libunity(self):
        launcher = self.s.start_launcher_recorder()
        self.s.start_recorded(Recorder, "probe", "probes.py", "launcher")
        update = launcher.wait_for(lambda r: r["count"] == 7 and r["count_visible"])
        self.assertEqual(update["app_uri"], "application://probe.desktop")

    def test_portal_settings(self):
        portal = self.s.start_portal_settings(portal_scheme := PortalSettings.DARK)
        conn = Gio.DBusConnection.new_for_address_sync(
            self.s.bus_address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        self.addCleanup(conn.close_sync)

        def call(method, *args, signature="(ss)"):
            return conn.call_sync("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.Settings", method, GLib.Variant(signature, args), None,
                                  Gio.DBusCallFlags.NONE, 10000, None)

        read = call("Read", "org.freedesktop.appearance", "color-scheme")
        self.assertEqual(read.print_(True), "(<<uint32 1>>,)")
        self.assertEqual(call("ReadOne", "org.freedesktop.appearance", "color-scheme").print_(True),
                         f"(<uint32 {portal_scheme}>,)")
        self.assertEqual(call("ReadAll", ["org.freedesktop.*"], signature="(as)").unpack(),
                         ({"org.freedesktop.appearance": {"color-scheme": 1}},))
        with self.assertRaisesRegex(GLib.Error, "portal.Error.NotFound"):
            call("Read", "org.freedesktop.appearance", "accent-color")
        changes = []
        conn.signal_subscribe(None, "org.freedesktop.portal.Settings", "SettingChanged",
                              "/org/freedesktop/portal/desktop", None, Gio.DBusSignalFlags.NONE,
                              lambda *a: changes.append(a[5].unpack()))
        portal.set_color_scheme(PortalSettings.LIGHT)
        context = GLib.MainContext.default()
        wait_until(lambda: context.iteration(False) or changes, 10, 0.01, "SettingChanged")
        self.assertEqual(changes, [("org.freedesktop.appearance", "color-scheme", 2)])
        self.assertEqual(call("ReadOne", "org.freedesktop.appearance", "color-scheme").unpack(), (2,))
        self.assertEqual([r["method"] for r in portal.records()], ["Read", "ReadOne", "Read", "ReadOne"])


class WebServersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.environ.get("CORVALE_E2E_TLS_DIR"):
            cls.certs = tempfile.TemporaryDirectory()
            subprocess.run([str(REPO / "tools/make-test-cert.sh"), cls.certs.name], check=True)
            os.environ["CORVALE_E2E_TLS_DIR"] = cls.certs.name
            cls.addClassCleanup(os.environ.pop, "CORVALE_E2E_TLS_DIR")
            cls.addClassCleanup(cls.certs.cleanup)

    def setUp(self):
        self.s = self.enterContext(Session())
        self.web = self.s.start_web_servers()
        self.tls = ssl.create_default_context(cafile=str(tls_dir() / "cert.pem"))

    def request(self, origin, method, path, body=None):
        scheme, rest = origin.split("://")
        host, port = rest.rsplit(":", 1)
        if scheme == "https":
            conn = http.client.HTTPSConnection(host, int(port), context=self.tls, timeout=10)
        else:
            conn = http.client.HTTPConnection(host, int(port), timeout=10)
        try:
            conn.request(method, path, body=body)
            response = conn.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            conn.close()

    def test_each_server_serves_its_app(self):
        colours = {"photos": b"#ff0000", "viewer": b"#00ff00", "messaging": b"#0000ff"}
        for scheme, address, port, app in SERVERS:
            origin = f"{scheme}://{address}:{port}"
            with self.subTest(origin):
                status, headers, body = self.request(origin, "GET", "/")
                self.assertEqual(status, 200)
                self.assertTrue(headers["Content-Type"].startswith("text/html"))
                self.assertIn(colours[app], body)
                self.assertEqual(self.request(origin, "GET", "/../webservers.py")[0], 404)
        self.assertEqual([r["origin"] for r in self.web.requests() if r["path"] == "/"],
                         [f"{s}://{a}:{p}" for s, a, p, _ in SERVERS])

    def test_download_and_report(self):
        status, headers, body = self.request(self.web.MESSAGING, "GET", "/download/report.pdf")
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Disposition"], 'attachment; filename="report.pdf"')
        self.assertEqual(body, download_body("report.pdf"))
        status, _, _ = self.request(self.web.MESSAGING_OTHER_HOST, "POST", "/report",
                                    json.dumps({"result": None, "error": "Command x not allowed by ACL"}))
        self.assertEqual(status, 204)
        report = self.web.wait_for()
        self.assertEqual((report["origin"], report["body"]),
                         (self.web.MESSAGING_OTHER_HOST, {"result": None, "error": "Command x not allowed by ACL"}))

    def test_a_refused_certificate_is_recorded(self):
        untrusting = ssl.create_default_context()
        conn = http.client.HTTPSConnection("127.0.0.1", 28441, context=untrusting, timeout=10)
        with self.assertRaises(ssl.SSLError):
            conn.request("GET", "/")
        conn.close()
        self.assertIn("SSL", self.web.wait_for(kind="error")["error"])


if __name__ == "__main__":
    unittest.main()
