"""Closing the window hides it to the tray while a tray shows the icon; the first time, a notice says so and a marker
keeps it from being said again. With no tray to come back from, closing ends the program."""

import unittest

import dbus

from harness import Session
from tray_steps import close_to_tray, show_from_tray, start_with_tray
from waits import wait_until

NOTICE = ("Corvale keeps running",
          "Messages keep coming in the background. Open Corvale from its tray icon; quit from its menu.")
MARKER = "closed-to-tray-once"


class CloseToTrayTest(unittest.TestCase):
    def start(self, s, env_overrides=None):
        self.notes = s.start_notification_server()
        self.tray, self.shell, self.wid = start_with_tray(s, env_overrides)

    def close(self, s):
        close_to_tray(s, self.wid)
        self.assertTrue(self.shell.running(), self.shell.stderr())

    def show(self, s):
        show_from_tray(s, self.tray, self.wid)

    def notices(self):
        return [(n["summary"], n["body"]) for n in self.notes.notifications()]

    def test_first_close_writes_the_marker_and_tells_once(self):
        with Session() as s:
            self.start(s)
            marker = s.app_data_dir / MARKER
            self.assertFalse(marker.exists())
            self.close(s)
            self.notes.wait_count(1)
            self.assertEqual(marker.read_bytes(), b"1")

            self.show(s)
            self.close(s)
            # Only the marker's existence counts: without it the next close tells again. A notice of the second
            # close would have come before this one.
            marker.unlink()
            self.show(s)
            self.close(s)
            self.notes.wait_count(2)
            self.assertEqual(self.notices(), [NOTICE, NOTICE])
            self.assertEqual(marker.read_bytes(), b"1")

    def test_a_folder_under_the_marker_name_counts_as_the_marker(self):
        with Session() as s:
            (s.app_data_dir / MARKER).mkdir(parents=True)
            self.start(s)
            self.close(s)
            (s.app_data_dir / MARKER).rmdir()
            self.show(s)
            self.close(s)
            self.notes.wait_count(1)
            self.assertEqual(self.notices(), [NOTICE])

    def test_a_data_directory_that_cannot_be_written_tells_on_every_close(self):
        # Nothing can be created below /proc, not even by root.
        data_home = "/proc/corvale-test"
        with Session() as s:
            self.start(s, env_overrides={"XDG_DATA_HOME": data_home})
            self.close(s)
            self.notes.wait_count(1)
            self.show(s)
            self.close(s)
            self.notes.wait_count(2)
            self.assertEqual(self.notices(), [NOTICE, NOTICE])



def end_watcher(s, tray):
    """Ends the tray watcher's process; answers once the program has handled its leaving the bus."""
    service, path = tray.wait_item()
    tray.proc.terminate()
    tray.proc.wait()
    bus = s.bus()
    wait_until(lambda: not bus.name_has_owner("org.kde.StatusNotifierWatcher"), message="the watcher to leave")
    # The bus told the program of the name's new owner before it hands on this later call.
    bus.get_object(service, path, introspect=False).GetAll("org.kde.StatusNotifierItem",
                                                          dbus_interface="org.freedesktop.DBus.Properties")


class CloseWithoutTrayTest(unittest.TestCase):
    def close_ends_the_program(self, s, notes, shell, wid, notices=()):
        s.request_close(wid)
        self.assertEqual(shell.wait_exit(), 0, shell.stderr())
        self.assertEqual([(n["summary"], n["body"]) for n in notes.notifications()], list(notices))
        # The tray icon's image file goes with the program.
        self.assertEqual(list((s.runtime_dir / "corvale-desktop" / "tray").iterdir()), [])

    def test_close_hides_only_while_a_tray_shows_the_icon(self):
        def host_arrives(tray):
            # The desktop's panel starts its host after its watcher, while the program runs.
            tray.wait_seen()
            tray.set_host(True)

        # (case, the tray started before the program, what follows once the window is shown)
        cases = [("a tray host", lambda s: s.start_tray_host(), lambda tray: tray.wait_seen()),
                 ("an old-style system tray", lambda s: s.start_system_tray(), None),
                 ("a host that registers later", lambda s: s.start_tray_host(host=False), host_arrives)]
        for name, start_tray, settle in cases:
            with self.subTest(name), Session() as s:
                notes = s.start_notification_server()
                tray = start_tray(s)
                shell = s.start_shell()
                wid = s.wait_window("Corvale")
                if settle:
                    settle(tray)
                close_to_tray(s, wid)
                notes.wait_count(1)
                self.assertTrue(shell.running(), shell.stderr())
                self.assertEqual((s.app_data_dir / MARKER).read_bytes(), b"1")

    def test_with_no_tray_close_ends_the_program(self):
        cases = [("nothing", False), ("a tray watcher without a host", True)]
        for name, watcher in cases:
            with self.subTest(name), Session() as s:
                notes = s.start_notification_server()
                tray = s.start_tray_host(host=False) if watcher else None
                shell = s.start_shell()
                wid = s.wait_window("Corvale")
                if tray:
                    tray.wait_seen()
                self.close_ends_the_program(s, notes, shell, wid)
                self.assertFalse((s.app_data_dir / MARKER).exists())

    def test_a_tray_that_goes_away_leaves_close_to_end_the_program(self):
        cases = [("its host ends", lambda s, tray: tray.set_host(False)), ("its watcher ends", end_watcher)]
        for name, go_away in cases:
            with self.subTest(name), Session() as s:
                notes = s.start_notification_server()
                tray, shell, wid = start_with_tray(s)
                close_to_tray(s, wid)
                notes.wait_count(1)
                show_from_tray(s, tray, wid)
                go_away(s, tray)
                self.close_ends_the_program(s, notes, shell, wid, [NOTICE])


if __name__ == "__main__":
    unittest.main()
