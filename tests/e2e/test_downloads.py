"""Downloads from a module page: saved in the temporary HOME's Downloads under a free name, announced by a
notification, and never written over an existing file or outside the folder."""

import os
import unittest

from harness import Session
from module_links import link_point, open_links_page, start_link_servers
from webservers import download_body

SAVED, FAILED = "Saved to Downloads", "Download failed"
NOT_SAVED = "The file couldn't be saved."


def files_under(folder):
    """Every entry below folder (links not followed), as paths relative to it."""
    found = set()
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            found.add(os.path.relpath(os.path.join(root, name), folder))
    return found


class DownloadsTest(unittest.TestCase):
    def start(self, s, user_dirs=None):
        if user_dirs is not None:
            (s.config_home / "user-dirs.dirs").write_text(user_dirs)
        notes = s.start_notification_server()
        web = start_link_servers(s)
        shell = s.start_shell()
        s.wait_window()
        open_links_page(s, web)
        return notes, shell

    def download(self, s, notes, link, count):
        """Clicks a download link and answers the notification that its finish sends (the count-th in all)."""
        s.click(*link_point(link))
        return notes.wait_count(count)[count - 1]

    def test_free_names_notifications_and_nothing_overwritten(self):
        with Session() as s:
            mine = b"the user's own file\n"
            taken = ["full.bin"] + [f"full ({n}).bin" for n in range(1, 1000)]
            for name in taken:
                (s.downloads / name).write_bytes(mine)
            notes, shell = self.start(s)

            first = self.download(s, notes, "report", 1)
            self.assertEqual((first["summary"], first["body"]), (SAVED, "report.pdf"))
            self.assertEqual((s.downloads / "report.pdf").read_bytes(), download_body("report.pdf"))

            second = self.download(s, notes, "report", 2)
            self.assertEqual((second["summary"], second["body"]), (SAVED, "report (1).pdf"))
            self.assertEqual((s.downloads / "report (1).pdf").read_bytes(), download_body("report.pdf"))
            self.assertEqual((s.downloads / "report.pdf").read_bytes(), download_body("report.pdf"))

            # With the name and all 999 numbered forms taken the download fails and every file stays.
            third = self.download(s, notes, "full", 3)
            self.assertEqual((third["summary"], third["body"]), (FAILED, NOT_SAVED))
            self.assertEqual(files_under(s.downloads), set(taken) | {"report.pdf", "report (1).pdf"})
            for name in taken:
                self.assertEqual((s.downloads / name).read_bytes(), mine, name)
            self.assertTrue(shell.running(), shell.stderr())

    def test_without_a_named_folder_the_proposed_place_takes_a_free_name(self):
        with Session() as s:
            notes, shell = self.start(s, user_dirs='XDG_DESKTOP_DIR="$HOME/Desktop"\n')

            first = self.download(s, notes, "report", 1)
            self.assertEqual((first["summary"], first["body"]), (SAVED, "report.pdf"))
            self.assertEqual((s.home / "report.pdf").read_bytes(), download_body("report.pdf"))

            (s.home / "report.pdf").write_bytes(b"changed by the user\n")
            second = self.download(s, notes, "report", 2)
            self.assertEqual((second["summary"], second["body"]), (SAVED, "report (1).pdf"))
            self.assertEqual((s.home / "report (1).pdf").read_bytes(), download_body("report.pdf"))
            self.assertEqual((s.home / "report.pdf").read_bytes(), b"changed by the user\n")
            self.assertEqual(files_under(s.downloads), set())
            self.assertTrue(shell.running(), shell.stderr())

    def test_dangling_symbolic_links_lead_no_write_outside(self):
        with Session() as s:
            outside = s.dir / "outside"
            s.downloads.rmdir()
            s.downloads.symlink_to(outside / "gone")
            notes, shell = self.start(s)

            # The Downloads folder itself points nowhere: nothing is created where it points.
            first = self.download(s, notes, "report", 1)
            self.assertEqual((first["summary"], first["body"]), (FAILED, NOT_SAVED))
            self.assertFalse(os.path.lexists(outside))
            self.assertTrue(s.downloads.is_symlink())

            # The file's own name points out of the folder, at a place that could be written: the name is taken,
            # so the file gets the next one and nothing goes through the link.
            s.downloads.unlink()
            s.downloads.mkdir()
            outside.mkdir()
            (s.downloads / "report.pdf").symlink_to(outside / "report.pdf")
            second = self.download(s, notes, "report", 2)
            self.assertEqual((second["summary"], second["body"]), (SAVED, "report (1).pdf"))
            self.assertEqual((s.downloads / "report (1).pdf").read_bytes(), download_body("report.pdf"))
            self.assertEqual(files_under(outside), set())
            self.assertEqual(files_under(s.downloads), {"report.pdf", "report (1).pdf"})
            self.assertEqual(os.readlink(s.downloads / "report.pdf"), str(outside / "report.pdf"))
            self.assertTrue(shell.running(), shell.stderr())


if __name__ == "__main__":
    unittest.main()
