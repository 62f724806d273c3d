"""A file or a web link dropped onto the window leaves the sidebar page where it is."""

import time
import unittest
from pathlib import Path

from harness import Session
from paths import PYTHON, artifacts_dir
from test_window import shows_sidebar_page
from waits import wait_until

HERE = Path(__file__).resolve().parent


class DropTest(unittest.TestCase):
    def test_dropped_file_or_link_does_not_replace_the_sidebar(self):
        with Session() as s:
            dropped = s.dir / "dropped.txt"
            dropped.write_text("a file the user dropped\n")
            s.start_shell()
            wid = s.wait_window("Corvale")
            s._run(["xdotool", "windowmove", "--sync", str(wid), "400", "100"])
            shot = artifacts_dir() / "drop.png"
            wait_until(lambda: shows_sidebar_page(s.capture_window(shot, wid)), interval=1,
                       message="the sidebar page before the drop")

            for uri in (dropped.as_uri(), "https://127.0.0.1:28441/"):
                self.drop(s, wid, uri)
                self.assertTrue(shows_sidebar_page(s.capture_window(shot, wid)),
                                f"the sidebar page is gone after dropping {uri}: {shot}")

    def drop(self, s, wid, uri):
        proc = s.spawn("drag-source", [PYTHON, str(HERE / "drag_source.py"), uri])
        source = s.wait_window("drag source")
        s._run(["xdotool", "windowmove", "--sync", str(source), "0", "0"])
        origin = s.window_geometry(source)
        target = s.window_geometry(wid)
        # A drag as a hand makes it: press, move in steps over the sidebar page, release.
        s._run(["xdotool", "mousemove", str(origin.x + 100), str(origin.y + 100), "mousedown", "1"])
        for step in range(1, 8):
            time.sleep(0.15)
            s._run(["xdotool", "mousemove", str(origin.x + 100 + step * (target.x + 600 - origin.x) // 7),
                    str(target.y + 300)])
        time.sleep(0.5)
        s._run(["xdotool", "mouseup", "1"])
        time.sleep(2)  # long enough for a page to have been replaced
        proc.kill()
        proc.wait()
        wait_until(lambda: not s.find_windows("drag source"), message="the drag source gone")

if __name__ == "__main__":
    unittest.main()
