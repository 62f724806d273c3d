"""The desktop's dark style: the settings portal's colour scheme turns the sidebar page dark or light, at start and
while the program runs."""

import unittest

from harness import Session
from paths import artifacts_dir
from recorders import PortalSettings
from waits import wait_until

LIGHT_SIDEBAR, DARK_SIDEBAR = "#ffffff", "#1b1f27"  # the page's --sidebar-bg in its two columns
SIDEBAR_POINT = (110, 450)  # below the module buttons, above the sidebar's foot


class ThemeTest(unittest.TestCase):
    def wait_sidebar(self, s, colour, name):
        screenshot = artifacts_dir() / f"theme-{name}.png"
        wait_until(lambda: s.capture_window(screenshot).pixel(*SIDEBAR_POINT) == colour, interval=0.5,
                   message=f"a sidebar of {colour} (last screenshot: {screenshot})")

    def test_follows_the_portal_from_start_and_on_every_change(self):
        with Session() as s:
            portal = s.start_portal_settings(PortalSettings.DARK)
            shell = s.start_shell()
            s.wait_window()
            self.wait_sidebar(s, DARK_SIDEBAR, "dark-at-start")
            self.assertEqual([(r["namespace"], r["key"]) for r in portal.records("read")],
                             [("org.freedesktop.appearance", "color-scheme")])

            portal.set_color_scheme(PortalSettings.LIGHT)
            self.wait_sidebar(s, LIGHT_SIDEBAR, "light-after-change")
            portal.set_color_scheme(PortalSettings.DARK)
            self.wait_sidebar(s, DARK_SIDEBAR, "dark-after-change")
            # No preference is not a preference for dark.
            portal.set_color_scheme(PortalSettings.NONE)
            self.wait_sidebar(s, LIGHT_SIDEBAR, "no-preference")
            self.assertTrue(shell.running(), shell.stderr())

    def test_without_a_portal_the_page_stays_light_and_nothing_is_said(self):
        with Session() as s:
            shell = s.start_shell()
            s.wait_window()
            self.wait_sidebar(s, LIGHT_SIDEBAR, "no-portal")
            self.assertNotIn("portal", shell.stderr().lower())
            self.assertTrue(shell.running(), shell.stderr())


if __name__ == "__main__":
    unittest.main()
