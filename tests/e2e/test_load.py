"""The shell under load: 100,000 unread counts from the messaging page (10,000 one after another, 90,000 overlapped),
and 200 agent status requests at once against an agent that accepts and never answers. Every call is answered, the
title ends with the last count, the shell's memory comes back to where it was, and the window keeps answering
meanwhile. The longest wait of the main loop (tests/support/stall_probe.c) is printed, not judged."""

import os
import time
import unittest
from pathlib import Path

from agent_standin import AgentStandIn
from harness import Session
import lab
from lab import BUTTONS
from paths import HERE
from stall_probe import StallProbe
from test_agent import agent_port_free
from tray_steps import start_with_tray
from waits import wait_until

MIB = 1024 * 1024
# Room for the allocator keeping freed memory and for caches that fill once; a leak of a few hundred bytes a call
# over 100,000 calls is far more.
RSS_SLACK = 32 * MIB
STATUS_CALLS = 200
MIN_STATUS_REQUESTS = 10
# A sanitizer build (the build says so through ctest) keeps freed memory in its quarantine, so that resident memory
# says nothing about leaks there (its leak checker does).
MEMORY_GIVEN_BACK = os.environ.get("CORVALE_SANITIZED") != "1"


def rss(pid):
    """The process's resident memory in bytes (VmRSS of /proc/PID/status)."""
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) * 1024
    raise AssertionError(f"no VmRSS for {pid}")


def page_reports(web, event):
    return [r["body"] for r in web.reports() if r["body"].get("page") == "load" and r["body"]["event"] == event]


class LoadTest(unittest.TestCase):
    def test_unread_counts_and_agent_status_requests_under_load(self):
        wait_until(agent_port_free, message="127.0.0.1:8765 to be free")
        with Session() as s:
            web = s.start_web_servers(HERE / "pages/load")
            probe = StallProbe(s.dir / "stall")
            tray, shell, wid = start_with_tray(s, probe.env())
            lab.wait_sidebar(s, wid)
            s.click(*BUTTONS["messaging"], wid=wid)
            [warm] = wait_until(lambda: page_reports(web, "warm"), message="the page's warm-up")
            self.assertEqual((warm["answered"], warm["errors"]), (2000, []))
            time.sleep(2)  # what the warm-up left to do settles before memory is measured
            before = rss(shell.pid)
            probe.reset()

            s.click(700, 400, wid=wid)
            [done] = wait_until(lambda: page_reports(web, "done"), timeout=280, interval=1,
                                message="the page's 100,000 calls")
            self.assertEqual((done["answered"], done["errors"]), (done["calls"], []))
            wait_until(lambda: s.window_name(wid) == f"Corvale ({done['last']})",
                       message="the title with the last count")
            stall = probe.longest_us()
            peak = rss(shell.pid)

            def memory_back():
                now = rss(shell.pid)
                return now if now <= before + RSS_SLACK else None
            try:
                if MEMORY_GIVEN_BACK:
                    after = wait_until(memory_back, timeout=30, message="the shell's memory to come back")
            finally:
                print(f"100,000 unread counts: {done['sequential'] / done['sequentialMs'] * 1000:.0f} sequential and "
                      f"{done['overlapped'] / done['overlappedMs'] * 1000:.0f} overlapped calls a second; VmRSS before "
                      f"{before / MIB:.1f} MiB, after the load {peak / MIB:.1f} MiB, later {rss(shell.pid) / MIB:.1f} "
                      f"MiB; longest main-loop stall {stall / 1000:.1f} ms")
            if MEMORY_GIVEN_BACK:
                self.assertLessEqual(after, before + RSS_SLACK)

            # 200 status requests at once against an agent that accepts and never answers: each click on Photos
            # asks for the agent's status. Meanwhile the tray menu, served by the shell's main loop, answers.
            with AgentStandIn("silent") as agent:
                probe.reset()
                started = time.monotonic()
                s._run(["xdotool", "mousemove", "--window", str(wid), *map(str, BUTTONS["photos"]),
                        "click", "--repeat", str(STATUS_CALLS), "--delay", "10", "1"], timeout=120)
                # The page asks on its poll and on clicks, but not once per click: wait for a good number in flight.
                wait_until(lambda: agent.count("silent") >= MIN_STATUS_REQUESTS, timeout=120,
                           message=f"{MIN_STATUS_REQUESTS} status requests at the agent")
                accepted = agent.count("silent")
                asked = time.monotonic()
                self.assertTrue(tray.menu_layout())
                menu_answered = time.monotonic() - asked
                in_flight = accepted - agent.ended
                wait_until(lambda: agent.ended >= accepted, timeout=180, interval=0.5,
                           message=f"the shell to finish all {accepted} status requests")
                print(f"{STATUS_CALLS} clicks on Photos gave {accepted} status requests ({in_flight} still waiting when the tray menu answered in "
                      f"{menu_answered * 1000:.0f} ms) all finished {time.monotonic() - started:.1f} s after the "
                      f"first click; longest main-loop stall {probe.longest_us() / 1000:.1f} ms")
            self.assertTrue(shell.running(), shell.stderr())


if __name__ == "__main__":
    unittest.main()
