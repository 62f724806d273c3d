"""What the module, bridge and messaging tests share: the stand-in module pages of pages/lab/ (their behaviour is in
pages/lab/messaging/lab.js), the sidebar's buttons, and the module area on a screenshot."""

from paths import HERE, artifacts_dir
from waits import wait_until

LAB_PAGES = HERE / "pages" / "lab"

SIDEBAR_WIDTH = 220
# Window coordinates of the sidebar's module buttons (below the brand, 40 px apart), read off a screenshot.
BUTTONS = {"photos": (100, 80), "viewer": (100, 120), "messaging": (100, 160)}
# The solid background of each stand-in page.
COLOURS = {"photos": "#ff0000", "viewer": "#00ff00", "messaging": "#0000ff"}
# The sidebar badge's fill (the page's accent colour) and where the badge lies: the right end of the Messaging button.
BADGE_COLOUR = "#266397"
BADGE_AREA = (150, 148, 215 - 150, 174 - 148)
# The dot beside the agent's status in the sidebar's foot: running, not running.
STATUS_DOTS = ("#1f8a4c", "#a3acba")


def start_lab_servers(session):
    """The module web servers (webservers.py) serving the stand-in pages of pages/lab/."""
    return session.start_web_servers(LAB_PAGES)


def reports(web, app=None, event=None, origin=None):
    """The bodies of the pages' reports, in order, that match every filter given."""
    found = []
    for r in web.reports():
        body = r["body"]
        if not isinstance(body, dict):
            continue
        if (app is None or body.get("app") == app) and (event is None or body.get("event") == event) and \
                (origin is None or r["origin"] == origin):
            found.append(body)
    return found


def refused(command):
    """A page's record of a call that the access check refused."""
    return {"ok": False, "error": f"Command {command} not allowed by ACL"}


def wait_report(web, app, event, origin=None, predicate=None, message=None):
    """The first report that matches, waiting for it."""
    def probe():
        for body in reports(web, app, event, origin):
            if predicate is None or predicate(body):
                return body
        return None
    return wait_until(probe, message=message or f"a {event!r} report of the {app} page")


def colour_box(image, colour):
    """(x, y, width, height) of the area of one colour that crosses the middle of the area right of the sidebar,
    measured along the row and the column through that point; None when the point has another colour."""
    x0, y0 = (SIDEBAR_WIDTH + image.width) // 2, image.height // 2
    if image.pixel(x0, y0) != colour:
        return None
    left = x0
    while left > 0 and image.pixel(left - 1, y0) == colour:
        left -= 1
    right = x0
    while right < image.width - 1 and image.pixel(right + 1, y0) == colour:
        right += 1
    top = y0
    while top > 0 and image.pixel(x0, top - 1) == colour:
        top -= 1
    bottom = y0
    while bottom < image.height - 1 and image.pixel(x0, bottom + 1) == colour:
        bottom += 1
    return left, top, right - left + 1, bottom - top + 1


def wait_module_area(session, module, screenshot, wid=None):
    """Waits until the module's page fills exactly the module area (from the sidebar's edge to the window's right
    edge, over the full height) and answers that area."""
    def probe():
        geometry = session.window_geometry(wid)
        expected = (SIDEBAR_WIDTH, 0, geometry.width - SIDEBAR_WIDTH, geometry.height)
        image = session.capture_window(screenshot, wid)
        box = colour_box(image, COLOURS[module])
        # The sidebar beside it is not covered.
        return box == expected and image.pixel(SIDEBAR_WIDTH - 1, image.height // 2) != COLOURS[module] and box
    return wait_until(probe, interval=0.5, message=f"the {module} page over the module area (see {screenshot})")


def wait_sidebar(session, wid=None):
    """Waits until the sidebar page is up and has the agent's status: its buttons answer clicks from then on."""
    shot = artifacts_dir() / "sidebar.png"

    def probe():
        image = session.capture_window(shot, wid)
        foot = image.crop(0, image.height - 120, SIDEBAR_WIDTH, 120).colours()
        return any(foot.get(colour) for colour in STATUS_DOTS)
    wait_until(probe, interval=0.5, message=f"the sidebar with the agent's status (see {shot})")


def badge_pixels(image):
    """How many pixels of the sidebar's unread badge the window's picture shows."""
    return image.crop(*BADGE_AREA).colours().get(BADGE_COLOUR, 0)
