"""The shell under faults around it: desktop libraries that cannot be loaded, an agent that dies half-way through an
answer or never answers, a read-only data folder, a full Downloads folder and a session bus that goes away or does
not answer. Through each the shell keeps working, loses nothing and says what it must."""

import os
import signal
import socket
import subprocess
import unittest
from pathlib import Path

from accessibility import SHELL_ENV, centre, start_accessibility_bus, wait_for_node
from agent_standin import ARCHIVE_MTIME, AgentStandIn, AgentStarts
from harness import Session
import lab
from lab import BUTTONS, STATUS_DOTS
from module_links import link_point, open_links_page, start_link_servers
from paths import artifacts_dir
from recorders import WebServers
import test_agent
from test_agent import agent_port_free, install_shell
from test_close_to_tray import NOTICE
from test_downloads import FAILED, NOT_SAVED, SAVED, files_under
from tray_steps import close_to_tray, show_from_tray, start_with_tray
from waits import wait_until
from webservers import download_body

INDICATOR_LIBRARIES = ("libayatana-appindicator3.so.1", "libappindicator3.so.1", "libayatana-appindicator3.so",
                       "libappindicator3.so")
UNITY_LIBRARIES = ("libunity.so.4", "libunity.so.6", "libunity.so.9")
NO_INDICATOR = "Failed to load ayatana-appindicator3 or appindicator3 dynamic library"
DOT_ON, DOT_OFF = STATUS_DOTS


def hiding(*libraries):
    """The shell's environment in which the named libraries cannot be loaded (tests/support/hide_libs.c)."""
    audit = os.environ.get("CORVALE_HIDE_LIBS_AUDIT")
    if not audit or not Path(audit).is_file():
        raise AssertionError("CORVALE_HIDE_LIBS_AUDIT must name the built corvale_hide_libs (run through ctest)")
    return {"LD_AUDIT": audit, "CORVALE_HIDE_LIBS": ":".join(libraries)}


def mount(test, *argv):
    """Runs mount with argv and unmounts at the test's end; skips the test where this system allows no mounts."""
    target = argv[-1]
    done = subprocess.run(["mount", *argv], capture_output=True, text=True)
    if done.returncode != 0:
        test.skipTest(f"cannot mount here ({' '.join(argv)}): {done.stderr.strip()}")
    test.addCleanup(subprocess.run, ["umount", "-l", target], capture_output=True)


def status_dot(s, wid):
    """The colour of the sidebar's agent status dot: DOT_ON, DOT_OFF, or None while neither shows."""
    image = s.capture_window(artifacts_dir() / "faults-status.png", wid)
    foot = image.crop(0, image.height - 120, lab.SIDEBAR_WIDTH, 120).colours()
    shown = [c for c in STATUS_DOTS if foot.get(c, 0) >= 4]
    return shown[0] if len(shown) == 1 else None


def silent_bus(test, s):
    """A session-bus address whose socket takes connections and never answers."""
    path = s.dir / "silent-bus"
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    test.addCleanup(server.close)
    server.bind(str(path))
    server.listen(16)  # the system completes the connections; nobody reads them
    return f"unix:path={path}"


def run_messaging_page(s, web, wid):
    """Opens Messaging, starts the stand-in page's run and answers the results on its own origin."""
    s.click(*BUTTONS["messaging"])
    lab.wait_report(web, "messaging", "load")
    s.click(700, 400)
    return lab.wait_report(web, "messaging", "results", WebServers.MESSAGING)


class LibraryFaultsTest(unittest.TestCase):
    def test_without_an_app_indicator_library_start_up_ends_with_the_four_load_errors(self):
        with Session() as s:
            shell = s.start_shell(env_overrides=hiding(*INDICATOR_LIBRARIES))
            status = shell.wait_exit()
            self.assertNotEqual(status, 0)
            lines = shell.stderr().splitlines()
            self.assertIn(NO_INDICATOR, lines, shell.stderr())
            errors = lines[lines.index(NO_INDICATOR) + 1:]
            self.assertEqual(len(errors), 4, shell.stderr())
            self.assertTrue(all(errors), shell.stderr())

    def test_without_libunity_the_badge_is_skipped_and_the_rest_works(self):
        with Session() as s:
            web = lab.start_lab_servers(s)
            notes = s.start_notification_server()
            launcher = s.start_launcher_recorder()
            tray, shell, wid = start_with_tray(s, hiding(*UNITY_LIBRARIES))
            lab.wait_sidebar(s, wid)
            run = run_messaging_page(s, web, wid)
            self.assertEqual(run["results"]["desktop_set_unread"], {"ok": True, "value": None})
            wait_until(lambda: s.window_name(wid) == "Corvale (3)", message="the title with the unread count")
            self.assertEqual(tray.item_properties()["Title"], "Corvale: 3 unread messages")
            notes.wait_for()  # the page's one notification
            self.assertEqual(launcher.updates(), [])
            self.assertTrue(shell.running(), shell.stderr())


class AgentFaultsTest(unittest.TestCase):
    def setUp(self):
        wait_until(agent_port_free, message="127.0.0.1:8765 to be free")

    def test_an_agent_that_dies_mid_answer_or_resets_counts_as_not_running(self):
        with Session() as s, AgentStandIn("cut") as agent:
            shell = s.start_shell()
            wid = s.wait_window("Corvale")
            # Each step waits for two more status probes of the sidebar in that mode.
            for mode, dot in (("cut", DOT_OFF), ("healthy", DOT_ON), ("reset", DOT_OFF), ("healthy", DOT_ON),
                              ("cut", DOT_OFF)):
                with self.subTest(mode):
                    agent.mode = mode
                    seen = agent.count(mode)
                    wait_until(lambda: agent.count(mode) >= seen + 2, message=f"two status probes in mode {mode}")
                    wait_until(lambda: status_dot(s, wid) == dot, interval=0.5,
                               message=f"the status dot {dot} with the agent {mode}")
                    self.assertTrue(shell.running(), shell.stderr())
            self.assertEqual(shell.stderr(), "")

    def test_start_clicked_twice_while_the_agent_accepts_and_never_answers(self):
        with Session() as s, AgentStarts(s.dir) as starts, AgentStandIn("silent") as agent:
            web = lab.start_lab_servers(s)
            start_accessibility_bus(s)
            binary = install_shell(s, starts)
            archive = Path(binary).parent.parent / "lib/Corvale/agent/pictavon-agent.tar.gz"
            shell = s.start_shell(binary=binary, env_overrides=SHELL_ENV)
            wid = test_agent.AgentTest.click_photos(s, shell)
            _, start = wait_for_node(s, shell.pid, "the start button", role="push button", name="Start Pictavon")
            s.click(*centre(start), double=True, wid=wid)

            wait_for_node(s, shell.pid, "the start button to say that it starts", role="push button",
                          name="Starting Pictavon…")
            records = starts.wait_count(1)
            # The started agents find the port taken by the silent one; nothing they do reaches the shell.
            self.assertLessEqual(len(records), 2)
            agent_root = s.app_data_dir / "agent"
            self.assertTrue((agent_root / "pictavon-agent/pictavon-agent").is_file())
            self.assertEqual((agent_root / "unpacked-from").read_bytes(),
                             f"{archive.stat().st_size}-{ARCHIVE_MTIME}".encode())
            self.assertFalse((agent_root / "unpacking").exists())

            # Meanwhile the window answers: another module opens over the panel.
            self.assertGreater(agent.count("silent"), 0)
            s.click(*BUTTONS["viewer"], wid=wid)
            lab.wait_module_area(s, "viewer", artifacts_dir() / "faults-silent-agent.png", wid)
            lab.wait_report(web, "viewer", "load")
            self.assertTrue(shell.running(), shell.stderr())
            self.assertNotIn("[agent]", shell.stderr())


class FolderFaultsTest(unittest.TestCase):
    def test_a_read_only_data_folder_tells_on_every_close_and_the_start_says_why_it_failed(self):
        wait_until(agent_port_free, message="127.0.0.1:8765 to be free")
        with Session() as s, AgentStarts(s.dir) as starts:
            data = s.app_data_dir
            data.mkdir(parents=True)
            mount(self, "--bind", str(data), str(data))
            mount(self, "-o", "remount,bind,ro", str(data))
            notes = s.start_notification_server()
            start_accessibility_bus(s)
            binary = install_shell(s, starts)
            tray = s.start_tray_host()
            shell = s.start_shell(binary=binary, env_overrides=SHELL_ENV)
            wid = s.wait_window("Corvale")
            tray.wait_item()

            for count in (1, 2):
                close_to_tray(s, wid)
                notes.wait_count(count)
                show_from_tray(s, tray, wid)
            self.assertEqual([(n["summary"], n["body"]) for n in notes.notifications()], [NOTICE, NOTICE])

            test_agent.AgentTest.click_photos(s, shell)
            _, start = wait_for_node(s, shell.pid, "the start button", role="push button", name="Start Pictavon")
            s.click(*centre(start), wid=wid)
            wait_for_node(s, shell.pid, "the start's error in the page", role="paragraph",
                          text="Read-only file system (os error 30)")
            self.assertEqual(starts.records(), [])
            self.assertTrue(shell.running(), shell.stderr())

    def test_a_download_to_a_full_folder_fails_and_leaves_nothing_under_its_name(self):
        with Session() as s:
            mount(self, "-t", "tmpfs", "-o", "size=1m", "corvale-e2e-full", str(s.downloads))
            notes = s.start_notification_server()
            web = start_link_servers(s)
            shell = s.start_shell()
            s.wait_window()
            open_links_page(s, web)

            s.click(*link_point("big"))
            failed = notes.wait_for()
            self.assertEqual((failed["summary"], failed["body"]), (FAILED, NOT_SAVED))
            self.assertFalse(os.path.lexists(s.downloads / "big.bin"), files_under(s.downloads))
            print(f"left in the full folder: {sorted(files_under(s.downloads))}")

            # A file that fits is saved afterwards.
            s.click(*link_point("report"))
            saved = notes.wait_count(2)[1]
            self.assertEqual((saved["summary"], saved["body"]), (SAVED, "report.pdf"))
            self.assertEqual((s.downloads / "report.pdf").read_bytes(), download_body("report.pdf"))
            self.assertTrue(shell.running(), shell.stderr())


class SessionBusFaultsTest(unittest.TestCase):
    def test_the_shell_runs_on_when_the_session_bus_goes_away(self):
        with Session() as s:
            web = lab.start_lab_servers(s)
            s.start_notification_server()
            tray, shell, wid = start_with_tray(s)
            lab.wait_sidebar(s, wid)
            bus = next(proc for name, proc in s._procs if name == "dbus-daemon")
            bus.kill()
            bus.wait()
            # The page's load report would not come from a shell that ended with the bus.
            s.click(*BUTTONS["messaging"])
            wait_until(lambda: lab.reports(web, "messaging", "load") or not shell.running(),
                       message="the messaging page to load")
            self.assertTrue(shell.running(), f"the shell ended ({shell.proc.returncode}): {shell.stderr()}")

            # Commands are still answered and the window follows them; the desktop services are gone quietly.
            run = run_messaging_page(s, web, wid)
            self.assertEqual(run["results"]["desktop_set_unread"], {"ok": True, "value": None})
            self.assertEqual(run["results"]["desktop_notify"], {"ok": True, "value": None})
            wait_until(lambda: s.window_name(wid) == "Corvale (3)", message="the title with the unread count")
            lab.wait_module_area(s, "messaging", artifacts_dir() / "faults-no-bus.png", wid)
            self.assertTrue(shell.running(), shell.stderr())

    def test_a_bus_that_never_answers_holds_up_neither_the_window_nor_commands(self):
        with Session() as s:
            web = lab.start_lab_servers(s)
            s.start_system_tray()
            shell = s.start_shell(env_overrides={"DBUS_SESSION_BUS_ADDRESS": silent_bus(self, s)})
            wid = s.wait_window("Corvale")
            lab.wait_sidebar(s, wid)
            run = run_messaging_page(s, web, wid)
            self.assertEqual(run["results"]["desktop_set_unread"], {"ok": True, "value": None})
            self.assertEqual(run["results"]["desktop_notify"], {"ok": True, "value": None})
            wait_until(lambda: s.window_name(wid) == "Corvale (3)", message="the title with the unread count")
            # The tray icon waits for the bus, so even the old-style tray shows none: a close ends the program.
            s.request_close(wid)
            self.assertEqual(shell.wait_exit(), 0, shell.stderr())

    def test_a_bus_stopped_through_start_up_brings_the_tray_and_notifications_when_it_goes_on(self):
        with Session() as s:
            notes = s.start_notification_server()
            tray = s.start_tray_host()
            bus = next(proc for name, proc in s._procs if name == "dbus-daemon")
            os.kill(bus.pid, signal.SIGSTOP)
            try:
                shell = s.start_shell()
                wid = s.wait_window("Corvale")
                lab.wait_sidebar(s, wid)
            finally:
                os.kill(bus.pid, signal.SIGCONT)
            tray.wait_seen()
            close_to_tray(s, wid)
            self.assertEqual([(n["summary"], n["body"]) for n in notes.wait_count(1)], [NOTICE])
            self.assertTrue(shell.running(), shell.stderr())


if __name__ == "__main__":
    unittest.main()
