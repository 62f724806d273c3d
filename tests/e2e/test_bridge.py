"""The page bridge in real module pages: what each module view may call, what frames get, and what a page gains by
putting its own requests on the bridge's DOM path (forged stamps, malformed messages). The stand-in pages' calls are
in pages/lab/messaging/lab.js; every call's answer comes back in the page's "results" report."""

import unittest

from agent_standin import AgentStandIn
from harness import Session
import lab
from lab import BUTTONS, refused
from recorders import WebServers

# The messaging page's two commands, with every argument the page sends for them.
MESSAGING_COMMANDS = {"desktop_set_unread", "desktop_notify", "count -1", "count text", "count missing",
                      "count fraction", "count too large", "count null", "notify without body",
                      "notify conversationId 5"}
# The command each call of the page's run asks for.
COMMAND_OF = {"open_module": "open_module", "hide_modules": "hide_modules", "agent_status": "agent_status",
              "event.listen": "event.listen", "event.emit": "event.emit", "opener.open_url": "opener.open_url",
              "notification.notify": "notification.notify", "app.name": "app.name",
              "unknown command": "no_such_command", **{name: "desktop_notify" if "notify" in name else
                                                          "desktop_set_unread" for name in MESSAGING_COMMANDS}}
INVALID = {"ok": False, "error": "invalid bridge message"}
# A call whose message is larger than the bridge reads (the page sends 32 MiB of arguments).
TOO_LARGE = {"ok": False, "error": "bridge message larger than 4194304 bytes"}
# How much the shell's peak memory may grow while pages send such calls: reading one would cost far more.
MEMORY_GROWTH = 200 << 20


def peak_memory(shell):
    """The shell process's peak resident memory so far, in bytes."""
    with open(f"/proc/{shell.pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmHWM in the shell's status")


class BridgeTest(unittest.TestCase):
    def start(self, s, agent=False):
        self.web = lab.start_lab_servers(s)
        if agent:
            self.enterContext(AgentStandIn())
        self.shell = s.start_shell()
        self.wid = s.wait_window("Corvale")
        lab.wait_sidebar(s, self.wid)

    def assertOnlyRefusals(self, results, names):
        for name in names:
            with self.subTest(name):
                self.assertEqual(results[name], refused(COMMAND_OF[name]))

    def test_messaging_view_frames_and_forged_requests(self):
        with Session() as s:
            self.start(s)
            s.click(*BUTTONS["messaging"])
            load = lab.wait_report(self.web, "messaging", "load")
            # The main frame has the bridge and the shell's flag; the page's own world has no message handler.
            self.assertEqual((load["desktopFlag"], load["bridge"], load["webkit"]), (True, "object", "undefined"))
            before = peak_memory(self.shell)
            s.click(700, 400)
            run = lab.wait_report(self.web, "messaging", "results", WebServers.MESSAGING)
            results, forged = run["results"], run["forged"]["answers"]

            # module-messaging gets its two commands and nothing else: no other command of the shell, no events,
            # no link opener, no application queries, no notification service.
            # An oversized call is refused unread, and the call right after it is answered.
            self.assertEqual(results["oversized"], TOO_LARGE)
            self.assertEqual(results["desktop_set_unread"], {"ok": True, "value": None})
            self.assertOnlyRefusals(results, set(COMMAND_OF) - MESSAGING_COMMANDS)
            self.assertEqual(results["Notification.requestPermission"], {"ok": True, "value": "denied"})
            # A call whose arguments hold no valid text is answered too, and runs nothing.
            self.assertEqual(results["notify lone surrogate"], INVALID)

            # Frames get no bridge and no flag; the cross-origin one cannot reach the page or a handler either.
            frames = {f["from"]: f for f in run["frames"]}
            same, other = frames[WebServers.MESSAGING], frames[WebServers.MESSAGING_OTHER_HOST]
            for frame in (same, other):
                self.assertEqual((frame["bridge"], frame["ipc"], frame["webkit"], frame["hasFlag"]),
                                 ("undefined", "undefined", "undefined", False))
            self.assertEqual(other["parentDocument"], "blocked")
            self.assertIn("TypeError", other["handler"])

            # Requests that the page puts on the DOM path itself: text that is no request is ignored, a request
            # without a usable command is invalid, and the page's own "key" and "href" are not used: the stamp is
            # the bridge's. Its forged sidebar href gains nothing; its made-up key loses nothing.
            self.assertNotIn("900001", forged)  # an object detail
            self.assertNotIn("900002", forged)  # a String object
            self.assertEqual(forged["900003"], {"id": 900003, **INVALID})  # no command
            self.assertEqual(forged["900004"], {"id": 900004, **INVALID})  # a command that is no text
            self.assertEqual(forged["900007"], {"id": 900007, **INVALID})  # bytes that are no bytes
            self.assertEqual(forged["900010"], {"id": 900010, **INVALID})  # nested 1,000 deep
            self.assertEqual(forged["900011"], {"id": 900011, **INVALID})  # a lone surrogate
            self.assertEqual(forged["900005"]["error"], "invalid args `count` for command `desktop_set_unread`: "
                                                        "command desktop_set_unread missing required key count")
            self.assertEqual(forged["900006"]["error"], "invalid args `count` for command `desktop_set_unread`: "
                                                        "command desktop_set_unread expected a value for key count "
                                                        "but the IPC call used a bytes payload")
            self.assertEqual(forged["900008"], {"id": 900008, "ok": True, "value": None})
            self.assertEqual(forged["900009"], {"id": 900009, **refused("open_module")})
            self.assertEqual(forged["900012"], {"id": 900012, **INVALID})  # a stamp of its own
            self.assertEqual(run["forged"]["after"], refused("no_such_command"))

            # Over plain http and on another host the page is refused everything, forged stamps included.
            for origin in (WebServers.MESSAGING_HTTP, WebServers.MESSAGING_OTHER_HOST):
                with self.subTest(origin):
                    other_run = lab.wait_report(self.web, "messaging", "results", origin)
                    self.assertOnlyRefusals(other_run["results"], COMMAND_OF)
                    self.assertEqual(other_run["results"]["oversized"], TOO_LARGE)
                    self.assertEqual(other_run["forged"]["answers"]["900008"]["error"],
                                     refused("desktop_set_unread")["error"])
                    self.assertTrue(other_run["desktopFlag"])

            self.assertLess(peak_memory(self.shell) - before, MEMORY_GROWTH)
            # Neither a frame's attempt (77) nor the object detail (66) nor a refused page (8, 9) set a count.
            self.assertEqual(s.window_name(self.wid), "Corvale (3)")
            # No notification server runs here: the notification was still handed over and answered.
            self.assertEqual(results["desktop_notify"], {"ok": True, "value": None})
            self.assertNotIn("[notify]", self.shell.stderr())
            self.assertTrue(self.shell.running(), self.shell.stderr())

    def test_photos_and_viewer_views_are_refused_everything(self):
        with Session() as s:
            self.start(s, agent=True)
            for module in ("photos", "viewer"):
                with self.subTest(module):
                    s.click(*BUTTONS[module])
                    load = lab.wait_report(self.web, module, "load")
                    self.assertEqual((load["desktopFlag"], load["bridge"]), (True, "object"))
                    before = peak_memory(self.shell)
                    s.click(700, 400)
                    run = lab.wait_report(self.web, module, "results")
                    self.assertOnlyRefusals(run["results"], COMMAND_OF)
                    self.assertEqual(run["results"]["oversized"], TOO_LARGE)
                    self.assertLess(peak_memory(self.shell) - before, MEMORY_GROWTH)
                    self.assertEqual(run["forged"]["answers"]["900008"], {"id": 900008,
                                                                          **refused("desktop_set_unread")})
            # Their counts (5 and 6) never reached the title.
            self.assertEqual(s.window_name(self.wid), "Corvale")
            self.assertTrue(self.shell.running(), self.shell.stderr())


if __name__ == "__main__":
    unittest.main()
