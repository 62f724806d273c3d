"""Shared by the download and link-opener tests: the module web servers with the links page (pages/links/), and
where the sidebar's buttons and the page's links lie in the window."""

from paths import HERE
from waits import DEFAULT_TIMEOUT, wait_until

# Centres of the sidebar's module buttons, in window coordinates (the sidebar is 220 px wide).
SIDEBAR_BUTTONS = {"photos": (110, 81), "viewer": (110, 121), "messaging": (110, 161)}
MODULE_LEFT = 220

# The links page's links by id, each a 300 x 60 block in one column from the top of the module view.
LINK_ROWS = ["report", "full", "blank-https", "blank-mailto", "plain-https", "markup", "big"]


def start_link_servers(session):
    """The module web apps serving pages/links/ in place of pages/, on their fixed ports."""
    return session.start_web_servers(HERE / "pages" / "links")


def link_point(link):
    """Window coordinates of the middle of a link of the links page shown in a module view."""
    return MODULE_LEFT + 150, 30 + 60 * LINK_ROWS.index(link)


def open_links_page(session, web, module="viewer", page="links"):
    """Clicks the module's button until the module's page (the links page, or the page that reports as page) has
    loaded in its view (a click that comes before the sidebar page is ready does nothing) and answers the page's load
    report."""
    def loaded():
        return [r for r in web.reports() if r["body"].get("page") == page and r["body"]["event"] == "load"]

    def clicked_and_loaded():
        session.click(*SIDEBAR_BUTTONS[module])
        try:
            return wait_until(loaded, timeout=5)
        except AssertionError:
            return None
    return wait_until(clicked_and_loaded, DEFAULT_TIMEOUT, message=f"the {page} page to load in the module view")[0]


def click_link(session, web, link, click=None):
    """Clicks the link once (click: session.click, or a click of the same signature) and answers the links page's
    report of that click."""
    seen = len(web.reports())
    (click or session.click)(*link_point(link))
    return wait_until(lambda: [r["body"] for r in web.reports()[seen:]
                               if r["body"].get("event") == "click" and r["body"].get("link") == link],
                      message=f"the links page's report of one click on the link {link}")[0]


def ctrl_click(session, x, y):
    """A pointer click at window-relative (x, y) with the control key held down."""
    session.move_pointer(x, y)
    session._run(["xdotool", "keydown", "ctrl", "click", "1", "keyup", "ctrl"])
