"""Closing the window hides it to the tray; the first time, a notice says so and a marker keeps it from being said
again."""

import unittest

from harness import Session
from tray_steps import close_to_tray, show_from_tray, start_with_tray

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


if __name__ == "__main__":
    unittest.main()
