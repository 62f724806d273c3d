"""One click is enough: on a module page and on a sidebar button where a sidebar button's tooltip lay a moment before,
and on the sidebar while a module view has the keyboard focus, taken by a click in its page or given back to the Photos
view by the sidebar's status tick. The module pages are the click probe of pages/clicks/."""

import unittest

from agent_standin import AgentStandIn
from harness import Session
import lab
from lab import BUTTONS, SIDEBAR_WIDTH
from paths import HERE
from waits import wait_until
from x11 import Geometry

PAGE_POINT = (700, 400)  # in the module area, clear of every tooltip
SIDEBAR_SPACE = (110, 400)  # the sidebar below its buttons, where a click does nothing


def inside(point, box):
    return box.x <= point[0] < box.x + box.width and box.y <= point[1] < box.y + box.height


def shown(report):
    return report["event"] == "load" or report["event"] == "visibility" and report["state"] == "visible"


def clicked(report):
    return report["event"] == "click"


class ClicksTest(unittest.TestCase):
    def setUp(self):
        self.s = self.enterContext(Session())
        self.web = self.s.start_web_servers(HERE / "pages" / "clicks")
        self.agent = self.enterContext(AgentStandIn())
        self.shell = self.s.start_shell()
        self.wid = self.s.wait_window("Corvale")
        lab.wait_sidebar(self.s, self.wid)

    def tearDown(self):
        self.assertTrue(self.shell.running(), self.shell.stderr())

    def reported(self, since, module, which):
        return [r["body"] for r in self.web.reports()[since:] if r["body"]["app"] == module and which(r["body"])]

    def click_once(self, point, module, which, what):
        """One click at point; answers the first report of the module's page that which picks, waiting for it."""
        since = len(self.web.reports())
        self.s.click(*point)
        return wait_until(lambda: self.reported(since, module, which), message=what)[0]

    def choose(self, module, what=None):
        """One click on the module's button, and its page's report that its view was shown (loaded, the first
        time)."""
        return self.click_once(BUTTONS[module], module, shown, what or f"one click on the {module} button")

    def hover(self, module):
        """Rests the pointer on the module's button, coming from the sidebar's free space, until the button's tooltip
        shows; answers where the tooltip lies, in window coordinates."""
        self.s.move_pointer(*SIDEBAR_SPACE)
        self.s.move_pointer(*BUTTONS[module])

        def tooltips():
            out = self.s._run(["xdotool", "search", "--onlyvisible", "--class", "corvale-desktop"], check=False)
            return [int(w) for w in out.split() if int(w) != self.wid]
        [tip] = wait_until(tooltips, message=f"the tooltip of the {module} button")
        box, window = self.s.window_geometry(tip), self.s.window_geometry(self.wid)
        return Geometry(box.x - window.x, box.y - window.y, box.width, box.height)

    def test_one_click_lands_where_a_tooltip_lay(self):
        self.choose("photos")
        for module, below in (("photos", "viewer"), ("viewer", "messaging"), ("messaging", None)):
            # The next click after the tooltip showed goes into the module's page where the tooltip lies.
            tip = self.hover(module)
            point = (tip.x + tip.width - 10, tip.y + tip.height // 2)
            self.assertGreater(point[0], SIDEBAR_WIDTH, f"the {module} tooltip {tip} reaches into the module area")
            self.click_once(point, module, clicked, f"one click on the {module} page under its button's tooltip")
            if below is None:
                break
            # The button below lies under the tooltip.
            tip = self.hover(module)
            self.assertTrue(inside(BUTTONS[below], tip), f"the {below} button under the {module} tooltip {tip}")
            self.choose(below, f"one click on the {below} button under the {module} tooltip")

    def test_one_click_on_the_sidebar_while_a_module_view_has_the_focus(self):
        for module in ("photos", "viewer", "messaging"):
            self.choose(module)
        # A click in the shown page gives its view the focus; then one click on another module's button.
        for module, then in (("messaging", "photos"), ("photos", "viewer"), ("viewer", "messaging"),
                             ("messaging", "viewer"), ("viewer", "photos")):
            click = self.click_once(PAGE_POINT, module, clicked, f"one click on the {module} page")
            self.assertTrue(click["focus"], f"the {module} view has the focus after a click in its page")
            self.choose(then, f"one click on the {then} button while the {module} view has the focus")
        # With Photos shown and the agent running, each status tick gives the Photos view the focus again, also
        # after a click on the sidebar took it.
        for then in ("viewer", "messaging"):
            blur = self.click_once(SIDEBAR_SPACE, "photos", lambda r: r["event"] == "blur",
                                   "the Photos view to lose the focus to a click on the sidebar")
            wait_until(lambda: self.reported(0, "photos", lambda r: r["event"] == "focus" and r["seq"] > blur["seq"]),
                       message="a status tick to give the Photos view the focus again")
            self.choose(then, f"one click on the {then} button after a status tick focused the Photos view")
            self.choose("photos")


if __name__ == "__main__":
    unittest.main()
