"""The photo agent from the sidebar and at launch: the needs-agent panel, the start button that unpacks and starts
the shipped agent, the Photos view that opens once it answers, the launch-time start on a set-up device, and the
reaping of an agent that ends.

The shell runs from a copy of the test build in a temporary prefix, PREFIX/bin/corvale-desktop, so that
PREFIX/lib/Corvale is its resource folder; the shipped archive, when a test wants one, holds the stand-in agent of
agent_standin.py. Texts are read as a screen reader reads them (accessibility.py); the sidebar's status line is
not in the accessible tree, so its dot is checked by colour instead.
"""

import errno
import os
import shutil
import signal
import socket
import stat
import subprocess
import unittest
from pathlib import Path

from accessibility import SHELL_ENV, centre, find, start_accessibility_bus, wait_for_node
from agent_standin import ARCHIVE_MTIME, AgentStarts, make_archive
from harness import Session
from paths import artifacts_dir
from waits import wait_until

SYSTEM_ARCHIVE = Path("/usr/lib/Corvale/agent/pictavon-agent.tar.gz")
# The sidebar page's light look.
ACCENT, DOT_ON, DOT_OFF, BORDER = "#266397", "#1f8a4c", "#a3acba", "#e3e6ec"
PHOTOS_PAGE = "#ff0000"  # the photos stand-in page (pages/photos)
REMOVED_VARIABLES = ("LD_LIBRARY_PATH", "LD_PRELOAD", "GIO_MODULE_DIR", "GDK_PIXBUF_MODULE_FILE", "GTK_PATH",
                     "GTK_EXE_PREFIX", "GTK_DATA_PREFIX", "GTK_IM_MODULE_FILE", "GSETTINGS_SCHEMA_DIR", "PYTHONHOME",
                     "PYTHONPATH", "APPIMAGE", "APPDIR", "ARGV0", "OWD")
NOT_INSTALLED_LINE = "[agent] Pictavon isn't installed on this computer.\n"


def agent_port_free():
    with socket.socket() as sock:
        return sock.connect_ex(("127.0.0.1", 8765)) == errno.ECONNREFUSED


def install_shell(session, starts=None, **archive):
    """Copies the shell into PREFIX/bin and, given starts, ships the stand-in agent in PREFIX/lib/Corvale (archive:
    the options of make_archive)."""
    prefix = session.dir / "prefix"
    (prefix / "bin").mkdir(parents=True)
    binary = os.environ.get("CORVALE_BINARY")
    if not binary:
        raise AssertionError("no shell binary: set CORVALE_BINARY")
    shutil.copy2(binary, prefix / "bin/corvale-desktop")
    if starts is not None:
        make_archive(prefix / "lib/Corvale/agent/pictavon-agent.tar.gz", starts, **archive)
    return str(prefix / "bin/corvale-desktop")


def register_device(session):
    """The agent's device file, as an agent that was set up on this computer leaves it."""
    device = session.home / ".pictavon/device.json"
    device.parent.mkdir()
    device.write_text("{}")


def proc_status(pid):
    """The fields of /proc/PID/status, or None once the process is gone."""
    try:
        text = Path(f"/proc/{pid}/status").read_text()
    except FileNotFoundError:
        return None
    return dict(line.split(":\t", 1) for line in text.splitlines() if ":\t" in line)


def dot_colours(image, foot_nodes):
    """The status dot's colours found just below the foot's last readable line (title or owner)."""
    bottom = max(n["y"] + n["height"] for n in foot_nodes)
    colours = image.crop(14, bottom, 20, 24).colours()
    return {c for c in (DOT_ON, DOT_OFF) if colours[c] >= 4}


class AgentTest(unittest.TestCase):
    def setUp(self):
        # Other tests of the agent may hold the fixed port for a moment.
        wait_until(agent_port_free, message="127.0.0.1:8765 to be free")

    @staticmethod
    def click_photos(s, shell):
        """Waits for the page, clicks Photos and moves the pointer away, out of the way of tooltips."""
        wid = s.wait_window("Corvale")
        _, photos = wait_for_node(s, shell.pid, "the Photos button", role="push button", name="Photos")
        s.click(*centre(photos), wid=wid)
        subprocess.run(["xdotool", "mousemove", "--window", str(wid), "1250", "10"], env=s.env, check=True)
        return wid

    def test_nothing_installed_offers_the_download_link(self):
        if SYSTEM_ARCHIVE.exists():
            self.skipTest(f"{SYSTEM_ARCHIVE} exists on this machine")
        with Session() as s:
            start_accessibility_bus(s)
            shell = s.start_shell(binary=install_shell(s), env_overrides=SHELL_ENV)
            wid = self.click_photos(s, shell)

            nodes, link = wait_for_node(s, shell.pid, "the download link", role="link", name="Download Pictavon")
            self.assertIsNotNone(find(nodes, role="heading", name="Photos needs Pictavon on this computer"))
            self.assertIsNotNone(find(nodes, role="paragraph", text="Pictavon keeps your photo archive on this "
                                      "computer and organizes it. Install it first, then come back here."))
            self.assertIsNone(find(nodes, role="push button", name="Start Pictavon"))
            screenshot = artifacts_dir() / "agent-not-installed.png"
            # The screen follows the page a little later than its accessible tree does.
            image = wait_until(lambda: (i := s.capture_window(screenshot, wid)).pixel(
                link["x"] + 4, link["y"] + link["height"] // 2) == ACCENT and i, interval=0.5,
                message=f"the download link on the screen (last: {screenshot})")
            foot = [find(nodes, role="section", text="Photo archive on this computer")]
            self.assertEqual(dot_colours(image, foot), {DOT_OFF})
            self.assertTrue(shell.running(), shell.stderr())

    def test_start_button_unpacks_and_starts_the_shipped_agent_then_photos_opens(self):
        with Session() as s, AgentStarts(s.dir) as starts:
            s.start_web_servers()
            start_accessibility_bus(s)
            binary = install_shell(s, starts, hold=True)
            archive = Path(binary).parent.parent / "lib/Corvale/agent/pictavon-agent.tar.gz"
            data_home = s.home / "data"
            empty = s.dir / "empty"
            empty.mkdir()
            shell = s.start_shell(binary=binary, env_overrides={
                **SHELL_ENV, "XDG_DATA_HOME": str(data_home), "APPDIR": str(empty), "OWD": str(empty),
                "ARGV0": "corvale-desktop", "PYTHONPATH": str(empty), "GTK_PATH": str(empty),
                "CORVALE_TEST_KEPT": "kept"})
            wid = self.click_photos(s, shell)

            nodes, start = wait_for_node(s, shell.pid, "the start button", role="push button", name="Start Pictavon")
            self.assertIsNotNone(find(nodes, role="paragraph", text="Pictavon keeps your photo archive on this "
                                      "computer. It isn't running right now."))
            self.assertIsNone(find(nodes, role="link", name="Download Pictavon"))
            self.assertEqual(starts.records(), [])
            s.click(*centre(start), wid=wid)

            # The agent runs but does not answer yet: the page waits for it.
            [record] = starts.wait_count(1)
            nodes, starting = wait_for_node(s, shell.pid, "the start button to say that it starts",
                                            role="push button", name="Starting Pictavon…")
            self.assertNotIn("enabled", starting["states"])
            self.assertIsNotNone(find(nodes, role="paragraph", text="Photos opens by itself as soon as Pictavon "
                                      "is up."))

            agent_root = data_home / "com.corvale.desktop/agent"
            executable = agent_root / "pictavon-agent/pictavon-agent"
            self.assertEqual((agent_root / "unpacked-from").read_bytes(),
                             f"{archive.stat().st_size}-{ARCHIVE_MTIME}".encode())
            self.assertFalse((agent_root / "unpacking").exists())
            self.assertTrue((agent_root / "pictavon-agent/standin.json").is_file())
            self.assertEqual(stat.S_IMODE(executable.stat().st_mode), 0o755)
            self.assertEqual(int(executable.stat().st_mtime), ARCHIVE_MTIME)

            self.assertEqual(record["argv"], [str(executable)])
            self.assertEqual(record["cwd"], os.getcwd())
            env = record["env"]
            self.assertEqual(env.get("PICTAVON_AGENT_BUNDLED"), "1")
            self.assertNotIn("PICTAVON_AGENT_START_HIDDEN", env)
            self.assertEqual([v for v in REMOVED_VARIABLES if v in env], [])
            self.assertEqual((env.get("CORVALE_TEST_KEPT"), env.get("HOME")), ("kept", str(s.home)))

            # Once the agent answers, the next status tick opens the Photos view over the panel.
            starts.let_answer()
            screenshot = artifacts_dir() / "agent-photos-open.png"

            def photos_shown():
                image = s.capture_window(screenshot, wid)
                shown = (image.pixel(219, 450), image.pixel(220, 450), image.pixel(1000, 700)) == \
                    (BORDER, PHOTOS_PAGE, PHOTOS_PAGE)
                return shown and image
            wait_until(photos_shown, interval=0.5, message=f"the Photos view (last: {screenshot})")

            nodes, owner = wait_for_node(s, shell.pid, "the agent's owner in the foot", role="section",
                                         text="ana@example.org")
            foot = [find(nodes, role="section", text="Photo archive on this computer"), owner]
            image = wait_until(lambda: DOT_ON in dot_colours(i := s.capture_window(screenshot, wid), foot) and i,
                               interval=0.5, message="the status dot to turn green")
            self.assertEqual(dot_colours(image, foot), {DOT_ON})
            self.assertEqual(len(starts.records()), 1)
            self.assertTrue(shell.running(), shell.stderr())

    def test_a_failed_start_shows_its_error_and_offers_the_start_again(self):
        with Session() as s, AgentStarts(s.dir) as starts:
            start_accessibility_bus(s)
            shell = s.start_shell(binary=install_shell(s, starts, folder="pictavon"), env_overrides=SHELL_ENV)
            wid = self.click_photos(s, shell)
            _, start = wait_for_node(s, shell.pid, "the start button", role="push button", name="Start Pictavon")
            s.click(*centre(start), wid=wid)

            nodes, _ = wait_for_node(s, shell.pid, "the start's error in the page", role="paragraph",
                                     text="The bundled Pictavon is incomplete.")
            again = find(nodes, role="push button", name="Start Pictavon")
            self.assertIsNotNone(again, "the start button is offered again")
            self.assertIn("enabled", again["states"])
            self.assertIsNone(find(nodes, role="paragraph", text="Photos opens by itself as soon as Pictavon is up."))
            # The staging folder keeps what was extracted; nothing took the agent's place.
            agent_root = s.app_data_dir / "agent"
            self.assertTrue((agent_root / "unpacking/pictavon/pictavon-agent").is_file())
            self.assertEqual(sorted(p.name for p in agent_root.iterdir()), ["unpacking"])
            self.assertEqual(starts.records(), [])
            self.assertTrue(shell.running(), shell.stderr())

    def test_launch_time_start_on_a_set_up_device_and_the_ended_agent_is_reaped(self):
        with Session() as s, AgentStarts(s.dir) as starts:
            register_device(s)
            shell = s.start_shell(binary=install_shell(s, starts))
            [record] = starts.wait_count(1)
            self.assertEqual(record["env"].get("PICTAVON_AGENT_BUNDLED"), "1")
            self.assertEqual(record["env"].get("PICTAVON_AGENT_START_HIDDEN"), "1")
            self.assertEqual(len(record["argv"]), 1)
            pid = record["pid"]
            self.assertEqual(int(proc_status(pid)["PPid"]), shell.pid)

            os.kill(pid, signal.SIGKILL)
            # Unreaped, the agent would stay a zombie child of the shell for as long as the shell runs.
            wait_until(lambda: proc_status(pid) is None, message=f"the shell to reap its ended agent {pid}")
            self.assertTrue(shell.running())
            s.wait_window("Corvale")
            self.assertNotIn("[agent]", shell.stderr())

    def test_launch_time_start_with_no_agent_anywhere_reports_and_runs_on(self):
        if SYSTEM_ARCHIVE.exists():
            self.skipTest(f"{SYSTEM_ARCHIVE} exists on this machine")
        with Session() as s:
            register_device(s)
            shell = s.start_shell(binary=install_shell(s))
            wait_until(lambda: NOT_INSTALLED_LINE in shell.stderr(), message="the launch-time start to report")
            s.wait_window("Corvale")
            self.assertTrue(shell.running())
            self.assertEqual(shell.stderr().count("[agent]"), 1)


if __name__ == "__main__":
    unittest.main()
