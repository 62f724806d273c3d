"""The main window: its title and sizes, the sidebar page in it, and a session that leaves no process behind."""

import unittest

from harness import Session
from paths import artifacts_dir
from processes import alive, processes_with_env
from waits import wait_until

# The sidebar page's light look: the sidebar is 220 px wide including its 1 px right border.
SIDEBAR_BG, BORDER, CONTENT_BG = "#ffffff", "#e3e6ec", "#f6f7f9"


def shows_sidebar_page(image):
    """True when the window's picture has the sidebar, its border and the content area, with text in the sidebar."""
    plain_row = 450  # below the module buttons, above the sidebar's foot, below the welcome text
    if (image.pixel(110, plain_row), image.pixel(219, plain_row), image.pixel(220, plain_row),
            image.pixel(1000, 700)) != (SIDEBAR_BG, BORDER, CONTENT_BG, CONTENT_BG):
        return False
    ink = [c for c in image.crop(0, 0, 219, 200).colours() if int(c[1:3], 16) < 0x80]
    return bool(ink)


def webkit_helpers(pids):
    found = []
    for pid in pids:
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().startswith("WebKit"):
                    found.append(pid)
        except OSError:
            pass
    return found


class MainWindowTest(unittest.TestCase):
    def test_first_size_sidebar_page_and_clean_end(self):
        with Session() as s:
            shell = s.start_shell()
            wid = s.wait_window("Corvale")
            self.assertEqual(s.window_name(wid), "Corvale")
            self.assertTrue(s.is_viewable(wid))
            wait_until(lambda: s.window_geometry(wid)[2:] == (1280, 820), message="an inner size of 1280 x 820")

            screenshot = artifacts_dir() / "window.png"
            wait_until(lambda: shows_sidebar_page(s.capture_window(screenshot, wid)), interval=1,
                       message=f"the sidebar page in the window (last screenshot: {screenshot})")
            print(f"\nscreenshot of the main window: {screenshot}")

            tree = s.process_tree()
            self.assertIn(shell.pid, tree)
            self.assertTrue(webkit_helpers(tree), f"no web engine process among {sorted(tree)}")
            self.assertTrue(shell.running(), shell.stderr())
            home = s.home
        self.assertEqual([pid for pid in tree if alive(pid)], [])
        self.assertEqual(processes_with_env(f"HOME={home}\0"), [])

    def test_resizable_but_not_below_the_minimum(self):
        with Session() as s:
            s.start_shell()
            wid = s.wait_window("Corvale")
            s.resize(wid, 1000, 700)
            wait_until(lambda: s.window_geometry(wid)[2:] == (1000, 700), message="the window at 1000 x 700")
            s.resize(wid, 500, 400)
            try:
                wait_until(lambda: s.window_geometry(wid)[2:] != (1000, 700), timeout=10, interval=0.1)
            except AssertionError:
                pass  # the request may also be refused outright, which leaves the size as it was
            geometry = s.window_geometry(wid)
            self.assertGreaterEqual(geometry.width, 900)
            self.assertGreaterEqual(geometry.height, 600)


if __name__ == "__main__":
    unittest.main()
