"""The messaging bridge as the messaging web app uses it: the unread count in the window title, the sidebar's badge
and the launcher, notifications cut to 120 and 300 characters, and neither from the messaging page over http or on
another host. The stand-in page's calls are in pages/lab/messaging/lab.js."""

import unittest

from harness import Session
import lab
from lab import BUTTONS, refused
from paths import artifacts_dir
from recorders import WebServers
from waits import wait_until

# What the page sends: 130 and 304 characters, a four-byte character last before each cut.
TITLE = "\u00fc" * 119 + "\U0001f600" + "0123456789"
BODY = "\u00e9" * 299 + "\U0001f600" + "tail"
ARGS = "invalid args `{}` for command `{}`: "


class MessagingBridgeTest(unittest.TestCase):
    def test_unread_count_and_notifications_from_the_messaging_origin_only(self):
        with Session() as s:
            web = lab.start_lab_servers(s)
            notes = s.start_notification_server()
            launcher = s.start_launcher_recorder()
            shell = s.start_shell()
            wid = s.wait_window("Corvale")
            lab.wait_sidebar(s, wid)
            shot = artifacts_dir() / "messaging-badge.png"
            s.click(*BUTTONS["messaging"])
            lab.wait_report(web, "messaging", "load")
            self.assertEqual(lab.badge_pixels(s.capture_window(shot, wid)), 0)

            # A click on the page starts its run on its own https origin.
            s.click(700, 400)
            granted = lab.wait_report(web, "messaging", "results", WebServers.MESSAGING)
            results = granted["results"]
            self.assertEqual(results["desktop_set_unread"], {"ok": True, "value": None})
            self.assertEqual(results["desktop_notify"], {"ok": True, "value": None})

            wait_until(lambda: s.window_name(wid) == "Corvale (3)", message="the title with the unread count")
            wait_until(lambda: lab.badge_pixels(s.capture_window(shot, wid)) > 50, interval=0.5,
                       message=f"the sidebar's unread badge (see {shot})")
            update = launcher.wait_for(lambda u: u["count"] == 3)
            self.assertEqual((update["app_uri"], update["count_visible"]), ("application://Corvale.desktop", True))
            note = notes.wait_for()
            self.assertEqual((note["summary"], note["body"]), (TITLE[:120], BODY[:300]))

            # Ill-typed arguments are rejected before anything happens.
            for name, key, command in (("count -1", "count", "desktop_set_unread"),
                                       ("count text", "count", "desktop_set_unread"),
                                       ("count fraction", "count", "desktop_set_unread"),
                                       ("count too large", "count", "desktop_set_unread"),
                                       ("count null", "count", "desktop_set_unread"),
                                       ("notify conversationId 5", "conversationId", "desktop_notify")):
                with self.subTest(name):
                    self.assertFalse(results[name]["ok"])
                    self.assertTrue(results[name]["error"].startswith(ARGS.format(key, command)), results[name])
            for name, key, command in (("count missing", "count", "desktop_set_unread"),
                                       ("notify without body", "body", "desktop_notify")):
                with self.subTest(name):
                    self.assertEqual(results[name]["error"], ARGS.format(key, command) +
                                     f"command {command} missing required key {key}")

            # The same page over plain http and on another host is refused both commands; its forged stamp of the
            # messaging origin changes nothing.
            for origin in (WebServers.MESSAGING_HTTP, WebServers.MESSAGING_OTHER_HOST):
                with self.subTest(origin):
                    other = lab.wait_report(web, "messaging", "results", origin)
                    self.assertEqual(other["results"]["desktop_set_unread"], refused("desktop_set_unread"))
                    self.assertEqual(other["results"]["desktop_notify"], refused("desktop_notify"))
                    self.assertEqual(other["forged"]["answers"]["900008"]["error"],
                                     refused("desktop_set_unread")["error"])

            # Nothing but the admitted calls reached the desktop.
            self.assertEqual(s.window_name(wid), "Corvale (3)")
            self.assertEqual({u["count"] for u in launcher.updates()}, {3})
            self.assertEqual(len(notes.notifications()), 1)

            # Back to 0: the title loses its count, the badge goes and the launcher hides its count.
            s.click(700, 400)
            self.assertEqual(lab.wait_report(web, "messaging", "unread")["result"], {"ok": True, "value": None})
            wait_until(lambda: s.window_name(wid) == "Corvale", message="the title without a count")
            hidden = launcher.wait_for(lambda u: u["count"] == 0)
            self.assertFalse(hidden["count_visible"])
            wait_until(lambda: lab.badge_pixels(s.capture_window(shot, wid)) == 0, interval=0.5,
                       message="the badge to go")
            self.assertTrue(shell.running(), shell.stderr())
            self.assertNotIn("[notify]", shell.stderr())


if __name__ == "__main__":
    unittest.main()
