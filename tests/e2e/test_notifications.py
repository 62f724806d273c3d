"""Notification texts are plain text, whatever the desktop's notification server reads: a server that reads bodies
as markup gets them escaped, cut before the escaping; titles, never markup, stay as they are. The server is asked
once, and notifications handed over before its answer wait for it."""

import unittest

from harness import Session
from module_links import link_point, open_links_page, start_link_servers

# What pages/links/messaging/index.html sends, and the download of the links page's "markup" link.
TITLE, BODY = "a < b & c", "Tom & Jerry <b>x</b>"
# The engine itself saves "<" and ">" of a suggested name as "_"; an "&" stays.
FILE = "Tom & Jerry.pdf"


class NotificationTextTest(unittest.TestCase):
    def test_bodies_are_escaped_only_for_a_server_that_reads_markup(self):
        cases = [
            ("plain bodies", ("body",), [(TITLE, BODY), ("Cut", "x" * 299 + "&"), ("Saved to Downloads", FILE)]),
            ("markup bodies", ("body", "body-markup", "actions"),
             [(TITLE, "Tom &amp; Jerry &lt;b&gt;x&lt;/b&gt;"), ("Cut", "x" * 299 + "&amp;"),
              ("Saved to Downloads", "Tom &amp; Jerry.pdf")]),
        ]
        for name, capabilities, expected in cases:
            with self.subTest(name), Session() as s:
                notes = s.start_notification_server(capabilities, hold_capabilities=True)
                web = start_link_servers(s)
                shell = s.start_shell()
                s.wait_window()
                # The messaging page's two notifications are handed over while the server's answer is held back.
                loaded = open_links_page(s, web, "messaging", "notify")
                self.assertEqual(loaded["body"]["results"], [{"ok": True, "value": None}] * 2)
                notes.wait_for(kind="get_capabilities")
                notes.release()
                open_links_page(s, web)
                s.click(*link_point("markup"))
                got = [(n["summary"], n["body"]) for n in notes.wait_count(3)]
                self.assertEqual(got, expected)
                self.assertEqual(len(notes.records("get_capabilities")), 1)
                self.assertTrue(shell.running(), shell.stderr())


if __name__ == "__main__":
    unittest.main()
