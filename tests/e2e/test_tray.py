"""The tray icon: its registration with the desktop's tray, its title with the unread count, its menu, showing the
window again and quitting."""

import fcntl
import os
import re
import shutil
import stat
import subprocess
import unittest
from pathlib import Path

from agent_standin import AgentStandIn
from harness import Session
from images import CONVERT
import lab
from recorders import WebServers
from tray_steps import close_to_tray, quit_from_tray, start_with_tray, viewable
from waits import wait_until

INDICATOR_LIBRARIES = ("libayatana-appindicator3.so.1", "libappindicator3.so.1", "libayatana-appindicator3.so",
                       "libappindicator3.so")
LOAD_FAILURE = "Failed to load ayatana-appindicator3 or appindicator3 dynamic library"


def rgba_pixels(png):
    """The PNG's pixels as (r, g, b, a) rows, through ImageMagick."""
    size = subprocess.run([CONVERT, str(png), "-format", "%w %h", "info:"], check=True,
                          capture_output=True, text=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    data = subprocess.run([CONVERT, str(png), "-depth", "8", "rgba:-"], check=True,
                          capture_output=True).stdout
    return [[tuple(data[(y * width + x) * 4:(y * width + x) * 4 + 4]) for x in range(width)] for y in range(height)]


def active_window(s):
    out = s._run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], check=False)
    found = re.search(r"window id # (0x[0-9a-f]+)", out)
    return int(found.group(1), 16) if found else None


def minimise(s, wid):
    s._run(["xdotool", "windowminimize", "--sync", str(wid)])
    wait_until(lambda: viewable(s, wid) is False, message="the window to be minimised")


def library_paths():
    """Where the dynamic loader finds each of the indicator libraries' names (ldconfig's cache)."""
    cache = subprocess.run(["ldconfig", "-p"], check=True, capture_output=True, text=True).stdout
    found = set()
    for name in INDICATOR_LIBRARIES:
        for path in re.findall(rf"^\s*{re.escape(name)} \(.*\) => (\S+)$", cache, re.M):
            found.add(os.path.realpath(path))
    return sorted(found)


def private_mounts_work():
    if os.geteuid() != 0 or not shutil.which("unshare"):
        return False
    return subprocess.run(["unshare", "-m", "mount", "--bind", "/dev/null", "/dev/null"],
                          capture_output=True).returncode == 0


class TrayIconTest(unittest.TestCase):
    def test_registers_with_its_title_menu_and_image(self):
        with Session() as s:
            tray = s.start_tray_host()
            s.start_shell()
            props = tray.item_properties()
            self.assertEqual((props["Id"], props["Status"], props["Title"]), ("main", "Active", "Corvale"))
            self.assertEqual([label for _, label in tray.menu_layout()], ["Show Corvale", "Quit Corvale"])

            # The window icon, written as a PNG into a private folder of the run-time directory.
            image = Path(props["IconName"])
            self.assertEqual(image.parent, s.runtime_dir / "corvale-desktop" / "tray")
            self.assertEqual(stat.S_IMODE(image.parent.stat().st_mode), 0o700)
            pixels = rgba_pixels(image)
            self.assertEqual((len(pixels[0]), len(pixels)), (32, 32))
            self.assertEqual(pixels[0][0][3], 0)  # transparent around the drawing
            self.assertEqual(pixels[16][16][3], 255)
            self.assertGreater(len({p for row in pixels for p in row if p[3] == 255}), 10)  # a gradient

    def test_leaves_no_icon_file_behind(self):
        with Session() as s:
            folder = s.runtime_dir / "corvale-desktop" / "tray"
            folder.mkdir(mode=0o700, parents=True)
            # The file of a program that ended without removing it, and that of one still running, which holds it
            # under its lock as the shell holds its own.
            (folder / "tray-1-1.png").write_bytes(b"")
            running = folder / "tray-2-1.png"
            held = open(running, "wb")
            self.addCleanup(held.close)
            fcntl.flock(held, fcntl.LOCK_EX)
            tray, shell, _ = start_with_tray(s)
            image = Path(tray.item_properties()["IconName"])
            self.assertEqual(sorted(folder.iterdir()), sorted([image, running]))
            quit_from_tray(tray)
            self.assertEqual(shell.wait_exit(), 0, shell.stderr())
            self.assertEqual(list(folder.iterdir()), [running])

    def test_the_unread_count_reaches_the_title(self):
        # The messaging stand-in page reports 3 unread on its first click, and 0 on a click once its run is done
        # (pages/lab/messaging/lab.js).
        with Session() as s:
            web = lab.start_lab_servers(s)
            tray, _, wid = start_with_tray(s)
            lab.wait_sidebar(s, wid)
            s.click(*lab.BUTTONS["messaging"])
            lab.wait_report(web, "messaging", "load")
            s.click(700, 400)
            wait_until(lambda: tray.item_properties()["Title"] == "Corvale: 3 unread messages",
                       message="the tray's title with the count")
            # The page's run ends on an origin that is refused the command; a click there sets the count to 0.
            lab.wait_report(web, "messaging", "results", WebServers.MESSAGING_OTHER_HOST)
            s.click(700, 400)
            lab.wait_report(web, "messaging", "unread")
            wait_until(lambda: tray.item_properties()["Title"] == "Corvale", message="the tray's title without it")

    def test_show_brings_the_window_back(self):
        cases = [("closed to the tray", close_to_tray), ("minimised", minimise), ("already shown", None)]
        for name, put_away in cases:
            with self.subTest(name), Session() as s:
                tray, shell, wid = start_with_tray(s)
                if put_away:
                    put_away(s, wid)
                tray.activate("Show Corvale")
                wait_until(lambda: viewable(s, wid) and active_window(s) == wid,
                           message="the window shown and in front")
                self.assertTrue(shell.running())

    def test_quit_ends_with_status_0(self):
        def agent_call_waiting(s, wid):
            # The sidebar asks the agent for its state at once; this agent takes the call and never answers.
            agent = AgentStandIn("silent")
            self.addCleanup(agent.close)
            wait_until(lambda: agent.count("silent"), message="the sidebar's agent_status call at the agent")

        cases = [("window shown", None), ("window hidden", close_to_tray),
                 ("an agent_status call waiting", agent_call_waiting)]
        for name, before in cases:
            with self.subTest(name), Session() as s:
                tray, shell, wid = start_with_tray(s)
                if before:
                    before(s, wid)
                quit_from_tray(tray)
                self.assertEqual(shell.wait_exit(), 0, shell.stderr())

    @unittest.skipUnless(private_mounts_work(), "needs root and a private mount namespace (unshare -m)")
    def test_without_an_indicator_library_start_up_ends(self):
        # In a mount namespace of its own, every indicator library on the machine is an empty file.
        binds = " && ".join(f"mount --bind /dev/null '{path}'" for path in library_paths())
        with Session() as s:
            tray = s.start_tray_host()
            shell = s.start_shell("/usr/bin/unshare", args=[
                "-m", "sh", "-c", f"{binds or 'true'} && exec \"$0\"", os.environ["CORVALE_BINARY"]])
            status = shell.wait_exit()
            lines = shell.stderr().splitlines()
            self.assertIn(LOAD_FAILURE, lines, shell.stderr())
            start = lines.index(LOAD_FAILURE) + 1
            errors = lines[start:start + len(INDICATOR_LIBRARIES)]
            self.assertEqual(len(errors), len(INDICATOR_LIBRARIES), shell.stderr())
            for name, error in zip(INDICATOR_LIBRARIES, errors):
                self.assertIn(f"{name}:", error)
            self.assertEqual(lines[start + len(INDICATOR_LIBRARIES):], [])
            self.assertEqual(status, -6)  # the fault's abort
            self.assertEqual(tray.records(), [])


if __name__ == "__main__":
    unittest.main()
