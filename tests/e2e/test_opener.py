"""The link opener: the sidebar's links for a new window open in the desktop's default handler (a stand-in that
records its argument); the same clicks in a module web view, and the page's own requests there, do nothing."""

import unittest

from harness import Session
from module_links import MODULE_LEFT, SIDEBAR_BUTTONS, click_link, ctrl_click, open_links_page, start_link_servers
from paths import artifacts_dir
from waits import wait_until

ACCENT = "#266397"  # the sidebar page's light --accent, the background of its "primary" link
DOWNLOAD_URL = "https://127.0.0.1:28441/connect"
HANDLER_ID = "corvale-test-url-recorder.desktop"


def install_url_recorder(s):
    """Makes a stand-in the default handler of http:, https: and mailto: addresses in the session's HOME; answers the
    file it appends each address it is started with to."""
    opened = s.dir / "opened.txt"
    script = s.dir / "record-url"
    script.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{opened}"\n')
    script.chmod(0o755)
    apps = s.data_home / "applications"
    apps.mkdir(parents=True, exist_ok=True)
    schemes = ("http", "https", "mailto")
    (apps / HANDLER_ID).write_text(
        "[Desktop Entry]\nType=Application\nName=URL recorder\nNoDisplay=true\n"
        f"Exec={script} %u\nMimeType={''.join(f'x-scheme-handler/{x};' for x in schemes)}\n")
    (s.config_home / "mimeapps.list").write_text(
        "[Default Applications]\n" + "".join(f"x-scheme-handler/{x}={HANDLER_ID}\n" for x in schemes))
    return opened


def opened_urls(path):
    return path.read_text().splitlines() if path.exists() else []


def primary_link_centre(image):
    """The middle of the content area's accent-coloured link, or None while none is shown."""
    points = [(x, y) for y in range(0, image.height, 2) for x in range(MODULE_LEFT + 1, image.width, 2)
              if image.pixel(x, y) == ACCENT]
    if len(points) < 50:
        return None
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2


class OpenerTest(unittest.TestCase):
    def test_sidebar_links_open_in_the_default_handler_and_module_views_get_nothing(self):
        with Session() as s:
            opened = install_url_recorder(s)
            web = start_link_servers(s)
            shell = s.start_shell()
            s.wait_window()

            # A module page's own requests are refused before the address is looked at.
            loaded = open_links_page(s, web)
            self.assertEqual([(a["url"], a["ok"], a["error"]) for a in loaded["body"]["answers"]],
                             [("https://127.0.0.1:28441/direct", False, "Command opener.open_url not allowed by ACL"),
                              ("ftp://127.0.0.1/file", False, "Command opener.open_url not allowed by ACL")])

            # Clicks meant for a new window in the module view: the opener takes them, and they do nothing.
            clicks = [click_link(s, web, "blank-https"), click_link(s, web, "blank-mailto"),
                      click_link(s, web, "plain-https", lambda x, y: ctrl_click(s, x, y))]
            self.assertEqual(sorted((c["link"], c["prevented"]) for c in clicks),
                             [("blank-https", True), ("blank-mailto", True), ("plain-https", True)])

            # Photos without an agent shows the download offer; its link opens in the default handler.
            screenshot = artifacts_dir() / "opener.png"

            def download_link():
                s.click(*SIDEBAR_BUTTONS["photos"])
                return primary_link_centre(s.capture_window(screenshot))
            link = wait_until(download_link, interval=1, message=f"the download link (last screenshot: {screenshot})")
            s.click(*link)
            wait_until(lambda: opened_urls(opened), message="the default handler to be started")
            self.assertEqual(opened_urls(opened), [DOWNLOAD_URL])

            self.assertEqual([r["path"] for r in web.requests() if r["path"].startswith("/from-module")], [])
            self.assertEqual(s.find_windows("Corvale"), [s.window])
            self.assertTrue(shell.running(), shell.stderr())


if __name__ == "__main__":
    unittest.main()
