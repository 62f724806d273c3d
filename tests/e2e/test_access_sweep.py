"""A randomized sweep of the access rules: every module web view, on every origin the test servers offer, calls every
command from every kind of frame (the top frame, a same-origin and a cross-origin iframe, srcdoc, about:blank, blob:
and data: frames) and once more from a top frame whose page has replaced the globals that the bridge's page side uses.
Only module-messaging on its https origin is granted, and only desktop_notify and desktop_set_unread; frames that share
the page's origin act as the page, the others reach nothing. The order is random; set CORVALE_SWEEP_SEED to replay a
printed seed. The page side is pages/sweep/sweep.js."""

import json
import os
import random
import shutil
import unittest

from agent_standin import AgentStandIn
from harness import Session
import lab
from lab import BUTTONS
from paths import HERE
from recorders import WebServers
from waits import wait_until
from webservers import SERVERS

# Label -> the module's button and the origin its view starts on.
LABELS = {"module-photos": ("photos", WebServers.PHOTOS), "module-viewer": ("viewer", WebServers.VIEWER),
          "module-messaging": ("messaging", WebServers.MESSAGING)}
ORIGINS = [f"{scheme}://{address}:{port}" for scheme, address, port, _ in SERVERS]
GRANTED = {("module-messaging", WebServers.MESSAGING, "desktop_notify"),
           ("module-messaging", WebServers.MESSAGING, "desktop_set_unread")}
# Frames that share the page's origin reach its interface through parent, as the page's own scripts could.
REACHING = ("top", "same-origin", "srcdoc", "about:blank", "blob:", "tampered")
UNREACHABLE = ("cross-origin", "data:")
# Every command a page can name: the shell's, the platform's groups, names that differ by case or a blank, none.
COMMANDS = {
    "agent_status": {}, "start_agent": {}, "open_module": {"module": "photos", "left": 0}, "hide_modules": {},
    "reload_module": {"module": "photos"}, "desktop_notify": {"title": "Sweep", "body": "sweep"},
    "desktop_set_unread": None,  # a count of its own in every cell
    "event.listen": {"event": "messaging-unread", "handler": 1},
    "event.unlisten": {"event": "messaging-unread", "handler": 1},
    "event.emit": {"event": "sweep", "payload": 1},
    "event.emit_to": {"target": "main", "event": "messaging-unread", "payload": 424242},
    "app.name": {}, "app.version": {}, "app.identifier": {}, "app.framework_version": {},
    "notification.is_permission_granted": {}, "notification.request_permission": {},
    "notification.notify": {"options": {"title": "Sweep"}},
    "opener.open_url": {"url": "https://127.0.0.1:28441/sweep"}, "opener.reveal_item_in_dir": {"path": "/tmp"},
    "window.inner_size": {}, "webview.get_all_webviews": {}, "path.resolve_directory": {}, "tray.new": {},
    "no_such_command": {}, "Desktop_set_unread": {"count": 1}, "desktop_set_unread ": {"count": 1}, "": {},
}


def make_plan(rng):
    """label -> its visits in order (its start origin first): origin, a cross-origin frame's origin, and the cells
    (kind, command, arguments) in random order; and the list of every cell."""
    plan, cells, number = {}, [], 0
    for label, (_, home) in LABELS.items():
        others = [o for o in ORIGINS if o != home]
        rng.shuffle(others)
        visits = []
        for origin in [home] + others:
            grid = [(kind, cmd) for kind in REACHING + UNREACHABLE for cmd in COMMANDS]
            rng.shuffle(grid)
            visit_cells = []
            for kind, cmd in grid:
                number += 1
                args = COMMANDS[cmd] if COMMANDS[cmd] is not None else {"count": 1000 + number}
                cell = {"cell": f"c{number}", "kind": kind, "cmd": cmd, "args": args}
                visit_cells.append(cell)
                cells.append((label, origin, cell))
            cross = WebServers.VIEWER if origin != WebServers.VIEWER else WebServers.PHOTOS
            visits.append({"origin": origin, "cross": cross, "cells": visit_cells})
        plan[label] = visits
    return plan, cells


def outcome(cmd, result):
    if result["via"] == "none":
        return "unreachable"
    if not result["ok"] and result.get("error") == f"Command {cmd} not allowed by ACL":
        return "refused"
    return "admitted"


def expected(label, origin, kind, cmd):
    if kind in UNREACHABLE:
        return "unreachable"
    return "admitted" if (label, origin, cmd) in GRANTED else "refused"


class AccessSweepTest(unittest.TestCase):
    def test_every_call_outside_the_grants_is_refused_from_every_frame_and_origin(self):
        seed = int(os.environ.get("CORVALE_SWEEP_SEED") or random.SystemRandom().randrange(2 ** 32))
        print(f"access sweep seed {seed} (CORVALE_SWEEP_SEED={seed} replays it)")
        rng = random.Random(seed)
        plan, cells = make_plan(rng)
        labels = list(LABELS)
        rng.shuffle(labels)
        print(f"grid: {len(LABELS)} labels x {len(ORIGINS)} origins x {len(REACHING + UNREACHABLE)} frame kinds x "
              f"{len(COMMANDS)} commands = {len(cells)} calls; labels in the order {labels}")

        with Session() as s, AgentStandIn():  # Photos opens only while an agent answers
            root = s.dir / "sweep-pages"
            by_home = {LABELS[label][1]: visits for label, visits in plan.items()}
            for app in ("photos", "viewer", "messaging"):
                shutil.copytree(HERE / "pages/sweep", root / app)
                (root / app / "plan.json").write_text(json.dumps(by_home))
            web = s.start_web_servers(root)
            shell = s.start_shell()
            wid = s.wait_window("Corvale")
            lab.wait_sidebar(s, wid)

            def visits_of(home):
                found = [r["body"] for r in web.reports() if r["body"].get("home") == home]
                lost = [b for b in found if b["event"] == "lost"]
                self.assertEqual(lost, [], "a page found no visit of the plan")
                return found

            results = {}
            for label in labels:
                module, home = LABELS[label]
                s.click(*BUTTONS[module], wid=wid)
                done = wait_until(lambda: len(v := visits_of(home)) == len(ORIGINS) and v, timeout=720,
                                  message=f"the sweep of {label}")
                for visit in done:
                    with self.subTest(label=label, origin=visit["origin"]):
                        tamper = visit["tamper"]
                        self.assertFalse(tamper["replaced"], "the page replaced its interface")
                        self.assertFalse(tamper["getterRan"], "the bridge ran a getter of the page")
                        self.assertLessEqual(set(tamper["keys"]), {"forged-key"}, "the page saw a key")
                    results.update(visit["results"])

            wrong, admitted_outside, admitted_counts = [], 0, set()
            for label, origin, cell in cells:
                got = outcome(cell["cmd"], results[cell["cell"]])
                want = expected(label, origin, cell["kind"], cell["cmd"])
                if got == "admitted" and want != "admitted":
                    admitted_outside += 1
                if got == "admitted" and cell["cmd"] == "desktop_set_unread":
                    admitted_counts.add(cell["args"]["count"])
                if got != want:
                    wrong.append((label, origin, cell["kind"], cell["cmd"], results[cell["cell"]]))
            admitted = sum(1 for label, origin, cell in cells if (label, origin, cell["cmd"]) in GRANTED and
                           cell["kind"] in REACHING)
            print(f"admitted {admitted} granted calls; admitted outside the grants: {admitted_outside}")
            self.assertEqual(wrong, [], f"{len(wrong)} calls against the grants (seed {seed}), the first: {wrong[:10]}")
            self.assertEqual(admitted_outside, 0)

            # Only an admitted call set the count in the title.
            title = s.window_name(wid)
            self.assertIn(title, {f"Corvale ({n})" for n in admitted_counts}, title)
            self.assertTrue(shell.running(), shell.stderr())


if __name__ == "__main__":
    unittest.main()
