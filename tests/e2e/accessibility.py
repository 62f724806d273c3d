#!/usr/bin/python3
"""The shell's windows as assistive technology sees them, over AT-SPI: roles, names, texts, states and places
of the page's elements, as a screen reader would read them.

    start_accessibility_bus(session)                       before the shell starts
    shell = session.start_shell(env_overrides=SHELL_ENV)   the shell then joins the accessibility bus
    nodes, link = wait_for_node(session, shell.pid, "the link", role="link", name="Download Pictavon")

As a program, `/usr/bin/python3 accessibility.py PID` prints the accessible tree of the application with that
process id as one JSON list (see read_nodes). WebKitGTK leaves some elements out of the tree (a generic div whose
only children are spans, such as the sidebar's status line), so not every text on the screen can be read here.
"""

import json
import subprocess
import sys
from pathlib import Path

from paths import PYTHON
from waits import wait_until

HERE = Path(__file__).resolve().parent
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
# The harness turns the toolkit's accessibility bridge off by default; these overrides turn it back on.
SHELL_ENV = {"NO_AT_BRIDGE": None}


def start_accessibility_bus(session):
    """Starts the accessibility bus for the session (it owns org.a11y.Bus on the session bus)."""
    session.spawn("a11y-bus", [BUS_LAUNCHER, "--launch-immediately"])
    wait_until(lambda: session.bus().name_has_owner("org.a11y.Bus"), 30, message="the accessibility bus")


def read_nodes(session, pid):
    """The accessible tree of the process as a depth-first list of dicts: role, name, text, states (names such
    as "enabled", "showing"), document (the name of the web document it lies in, or None) and x, y, width,
    height in window coordinates. Empty while the application is not yet on the accessibility bus."""
    done = subprocess.run([PYTHON, str(HERE / "accessibility.py"), str(pid)], env=session.env,
                          capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        return []
    return json.loads(done.stdout)


def wait_for_nodes(session, pid, predicate, message="the accessible page", timeout=60):
    """The tree once predicate(nodes) is truthy; the failure names the last tree seen."""
    last = []

    def probe():
        nonlocal last
        last = read_nodes(session, pid)
        return predicate(last) and last
    try:
        return wait_until(probe, timeout, interval=0.5, message=message)
    except AssertionError as e:
        seen = "\n".join(f"  {n['role']} {n['name']!r} {n['text']!r}" for n in last)
        raise AssertionError(f"{e}; the last tree seen:\n{seen}") from None


def wait_for_node(session, pid, message, **fields):
    """(the tree, its first node with these fields) once there is one; see find."""
    nodes = wait_for_nodes(session, pid, lambda n: find(n, **fields), message=message)
    return nodes, find(nodes, **fields)


def find(nodes, document="Corvale", **fields):
    """The first node of the named document whose fields equal those given (role, name, text...), else None."""
    for node in nodes:
        if node["document"] == document and all(node.get(k) == v for k, v in fields.items()):
            return node
    return None


def centre(node):
    return node["x"] + node["width"] // 2, node["y"] + node["height"] // 2


def _dump(pid):
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib

    nodes = []

    def walk(accessible, document, depth):
        if accessible is None or depth > 100:
            return
        try:
            role = accessible.get_role_name()
            name = accessible.get_name()
            interfaces = accessible.get_interfaces()
            text = ""
            if "Text" in interfaces:
                text = Atspi.Text.get_text(accessible, 0, Atspi.Text.get_character_count(accessible))
            extents = Atspi.Rect()  # the application object has no place of its own
            if "Component" in interfaces:
                extents = accessible.get_extents(Atspi.CoordType.WINDOW)
            states = [Atspi.StateType(s).value_nick for s in range(Atspi.StateType.LAST_DEFINED)
                      if accessible.get_state_set().contains(s)]
            children = [accessible.get_child_at_index(i) for i in range(accessible.get_child_count())]
        except GLib.Error:
            return  # the element went away while the tree was read
        if role == "document web":
            document = name
        nodes.append({"role": role, "name": name, "text": text, "states": states, "document": document,
                      "x": extents.x, "y": extents.y, "width": extents.width, "height": extents.height})
        for child in children:
            walk(child, document, depth + 1)

    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                walk(app, None, 0)
        except GLib.Error:
            pass
    json.dump(nodes, sys.stdout)


if __name__ == "__main__":
    _dump(int(sys.argv[1]))
