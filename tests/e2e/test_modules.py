"""Module web views: where a module's page lies in the window, that it lives on while other modules are shown, that it
follows the window's size, that a double-click takes it back to its start page, and that hiding leaves no view."""

import unittest

from agent_standin import AgentStandIn
from harness import Session
import lab
from lab import BUTTONS, COLOURS
from paths import artifacts_dir
from recorders import WebServers
from waits import wait_until

START_URL = {"messaging": WebServers.MESSAGING + "/", "viewer": WebServers.VIEWER + "/",
             "photos": WebServers.PHOTOS + "/"}


class ModuleViewsTest(unittest.TestCase):
    def setUp(self):
        self.s = self.enterContext(Session())
        self.web = lab.start_lab_servers(self.s)
        self.agent = self.enterContext(AgentStandIn())
        self.shell = self.s.start_shell()
        self.wid = self.s.wait_window("Corvale")
        lab.wait_sidebar(self.s, self.wid)
        self.shots = artifacts_dir()

    def tearDown(self):
        self.assertTrue(self.shell.running(), self.shell.stderr())

    def open(self, module):
        """Clicks the module's sidebar button and waits until its page fills the module area."""
        self.s.click(*BUTTONS[module])
        return lab.wait_module_area(self.s, module, self.shots / f"modules-{module}.png", self.wid)

    def loads(self, module):
        return lab.reports(self.web, module, "load")

    def beats_of(self, load):
        return [r["beat"] for r in lab.reports(self.web, load["app"], "alive") if r["loadId"] == load["loadId"]]

    def test_placement_switching_and_reload(self):
        # No module page is asked for before its module is chosen.
        wait_until(lambda: self.agent.stats_requests > 0, message="the sidebar's first status probe")
        self.assertEqual(self.web.requests(), [])

        geometry = self.s.window_geometry(self.wid)
        self.assertEqual(self.open("messaging"), (220, 0, geometry.width - 220, geometry.height))
        first = lab.wait_report(self.web, "messaging", "load")
        self.assertEqual(first["href"], START_URL["messaging"])

        # Each other module takes the same area; the messaging page stays loaded behind it.
        self.open("viewer")
        self.open("photos")
        # The sidebar repeats open_module for Photos on every status tick while the agent runs; that places the
        # view again without loading its page again.
        probes = self.agent.stats_requests
        wait_until(lambda: self.agent.stats_requests >= probes + 2, message="two more status ticks")
        self.open("photos")

        beats = self.beats_of(first)
        self.open("messaging")
        wait_until(lambda: max(self.beats_of(first), default=0) >= max(beats, default=0) + 2,
                   message="the first messaging page to go on beating after switching back")
        for module in ("messaging", "viewer", "photos"):
            self.assertEqual(len(self.loads(module)), 1, module)
        # The view shown again has the keyboard focus.
        self.s.key("k")
        self.assertEqual(lab.wait_report(self.web, "messaging", "key")["key"], "k")
        self.assertEqual(lab.reports(self.web, "viewer", "key") + lab.reports(self.web, "photos", "key"), [])

        # A resize places the shown view again, narrower and wider.
        for size in ((1000, 700), (1500, 950)):
            self.s.resize(self.wid, *size)
            wait_until(lambda: self.s.window_geometry(self.wid)[2:] == size, message=f"the window at {size}")
            self.assertEqual(lab.wait_module_area(self.s, "messaging", self.shots / "modules-resized.png", self.wid),
                             (220, 0, size[0] - 220, size[1]))

        # A double-click on its button takes the page back to its start URL: it loads again.
        self.s.click(*BUTTONS["messaging"], double=True)
        again = lab.wait_report(self.web, "messaging", "load", predicate=lambda r: r["loadId"] != first["loadId"])
        self.assertEqual(again["href"], START_URL["messaging"])
        self.open("messaging")
        self.assertEqual(len(self.loads("viewer")), 1)

    def test_hiding_leaves_the_content_area_free(self):
        self.open("viewer")
        # With the agent gone, Photos hides every module view and the sidebar shows its own panel.
        self.agent.close()
        self.s.click(*BUTTONS["photos"])
        shot = self.shots / "modules-hidden.png"

        def no_module_colour():
            area = self.s.capture_window(shot, self.wid)
            area = area.crop(220, 0, area.width - 220, area.height).colours()
            return not any(area.get(colour) for colour in COLOURS.values())
        wait_until(no_module_colour, interval=0.5, message=f"no module view shown (see {shot})")
        # A resize with no module shown shows none.
        self.s.resize(self.wid, 1100, 750)
        wait_until(lambda: self.s.window_geometry(self.wid)[2:] == (1100, 750), message="the window at 1100 x 750")
        self.assertTrue(no_module_colour())
        self.assertEqual(self.loads("photos"), [])


if __name__ == "__main__":
    unittest.main()
