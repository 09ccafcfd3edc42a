"""The Viewer end to end: a Viewer added to the workspace starts empty and opens an image chosen
in the file dialog from its own pane; a picture the Image tool edits opens in the Viewer from the
Files tool's row menu, and the Viewer steps through its folder."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

from PIL import Image  # noqa: E402

def view_of(q):
    """The Viewer's pane (the newest Viewer's), its picture's part, and its middle."""
    pane = q.pane("Viewer", newest=True)
    left, top, right, bottom = pane.body
    return (left + 3, top + 32, right, bottom), pane.at(0.5, 0.5)


# The example project's Files rows after assets, src, Cargo.toml, blue.png and project.cfg.
RED_ROW = (40, 227)
# The first entry of the row's menu, which opens at the pointer.
FIRST_ENTRY = (95, 244)


def count(shot, rgb):
    return sum(1 for c in shot.getdata() if all(abs(a - b) < 40 for a, b in zip(c, rgb)))


class Viewer(harness.QuorlinTest):
    def open_from_empty_viewer(self, project, picture):
        """Starts quorlin on `project`, adds a Viewer and opens `picture` from its empty pane (the
        file dialog answers with it); the instance, the Viewer's picture part and its middle."""
        stub_path = self.stub_program("zenity", "#!/bin/sh\necho %s\n" % picture)
        q = self.start(project, env_extra={"PATH": stub_path})
        q.wait_listening()
        q.send_shown("add Viewer")
        view, (x, y) = view_of(q)
        self.click(q, x, y + 22)  # the empty Viewer's "Open Image…" button, under its middle
        return q, view, (x, y)

    def test_an_empty_viewer_opens_the_image_chosen_from_its_pane(self):
        project = self.example_project()
        picture = os.path.join(project, "assets", "red.png")
        Image.new("RGB", (64, 48), (220, 30, 30)).save(picture)
        q, VIEW, _ = self.open_from_empty_viewer(project, picture)

        def red():
            shot = Image.open(q.screenshot(os.path.join(self.home.root, "viewer.png"))).convert("RGB").crop(VIEW)
            return sum(1 for r, g, b in shot.getdata() if r > 180 and g < 80 and b < 80)
        self.assertTrue(harness.wait_for(lambda: red() > 20000, timeout=20), "the picture was not shown")

    def test_a_scan_above_64_million_pixels_is_shown(self):
        project = self.example_project()
        picture = os.path.join(project, "assets", "scan.jpg")
        Image.new("RGB", (12000, 9000), (220, 30, 30)).save(picture, quality=50)
        q, VIEW, _ = self.open_from_empty_viewer(project, picture)

        def red():
            shot = Image.open(q.screenshot(os.path.join(self.home.root, "scan.png"))).convert("RGB").crop(VIEW)
            return sum(1 for r, g, b in shot.getdata() if r > 180 and g < 80 and b < 80)
        self.assertTrue(harness.wait_for(lambda: red() > 20000, timeout=90), "the 108-megapixel scan was not shown")

    def test_a_turned_large_picture_saves_on_a_worker_while_the_window_draws(self):
        project = self.example_project()
        picture = os.path.join(project, "assets", "wide.png")
        Image.linear_gradient("L").resize((8000, 6000)).convert("RGB").save(picture, compress_level=1)
        q, VIEW, (x, y) = self.open_from_empty_viewer(project, picture)
        self.assertTrue(harness.wait_for(lambda: count(q.image(VIEW), (128, 128, 128)) > 2000,
                                         timeout=60), "the picture was not shown")
        self.click(q, x, y)
        self.press("shift+r")
        written = os.stat(picture).st_mtime_ns
        self.press("ctrl+s")
        # Frames go on while the picture is encoded: one shows the note, before the file is replaced.
        left, top, right, _ = VIEW
        note = (left, top, right, top + 40)
        noted = harness.wait_for(lambda: count(q.image(note), (60, 60, 60)) > 40 and os.stat(picture).st_mtime_ns == written,
                                 timeout=30, poll=0.01)
        self.assertTrue(harness.wait_for(lambda: os.stat(picture).st_mtime_ns != written, timeout=90), q.output())
        self.assertTrue(noted, "no frame drawn while the picture was being saved")
        with Image.open(picture) as saved:
            self.assertEqual(saved.size, (6000, 8000))

    def test_a_turned_picture_changed_by_another_program_asks_before_anything_writes_over_it(self):
        project = self.example_project()
        picture = os.path.join(project, "assets", "red.png")
        Image.new("RGB", (64, 48), (220, 30, 30)).save(picture)
        q, VIEW, (x, y) = self.open_from_empty_viewer(project, picture)
        self.assertTrue(harness.wait_for(lambda: count(q.image(VIEW), (220, 30, 30)) > 20000, timeout=20),
                        "the picture was not shown")
        self.click(q, x, y)
        self.press("shift+r")
        self.assertTrue(harness.wait_for(lambda: q.pane("Viewer").title.startswith("* ")), q.pane("Viewer").title)
        # The turn is a step of the picture's document: undone it is clean again, redone modified.
        self.press("ctrl+z")
        self.assertTrue(harness.wait_for(lambda: not q.pane("Viewer").title.startswith("* ")),
                        q.pane("Viewer").title)
        self.press("ctrl+y")
        self.assertTrue(harness.wait_for(lambda: q.pane("Viewer").title.startswith("* ")), q.pane("Viewer").title)
        # Another program writes a blue picture in its place.
        Image.new("RGB", (64, 48), (30, 30, 220)).save(picture + ".new.png")
        os.replace(picture + ".new.png", picture)
        q.wait_settled(quiet=0.3, restless=True, timeout=10)
        q.screenshot(os.path.join(os.environ.get("VIEWER_SHOTS", self.home.root), "viewer-asked.png"))
        # Saving writes nothing over the change while the question is up.
        self.click(q, x, y)
        self.press("ctrl+s")
        q.frames()
        with Image.open(picture) as now:
            self.assertEqual(now.convert("RGB").getpixel((0, 0)), (30, 30, 220))
        # Reload from disk drops the turn: the blue picture shows, unmodified.
        self.answer_question("r")
        self.assertTrue(harness.wait_for(lambda: count(q.image(VIEW), (30, 30, 220)) > 20000, timeout=20),
                        "the picture on disk was not shown")
        self.assertFalse(q.pane("Viewer").title.startswith("* "), q.pane("Viewer").title)

    def test_a_png_opens_in_the_viewer_from_its_files_row_and_the_viewer_steps_to_the_next(self):
        project = self.example_project()
        Image.new("RGB", (64, 48), (30, 30, 220)).save(os.path.join(project, "blue.png"))
        Image.new("RGB", (64, 48), (220, 30, 30)).save(os.path.join(project, "red.png"))
        q = self.start(project)
        q.wait_listening()
        q.frames(3)
        self.click(q, *RED_ROW, button="3")
        self.click(q, *FIRST_ENTRY)  # "Open in Viewer"

        def view():
            return Image.open(q.screenshot(os.path.join(self.home.root, "viewer.png"))).convert("RGB").crop(view_of(q)[0])
        self.assertTrue(harness.wait_for(lambda: count(view(), (220, 30, 30)) > 20000, timeout=20),
                        "the picture was not shown in the Viewer")
        # Page Up steps to the folder's picture before it.
        x, y = view_of(q)[1]
        self.click(q, x, y + 9)
        self.press("Prior")
        self.assertTrue(harness.wait_for(lambda: count(view(), (30, 30, 220)) > 20000, timeout=20),
                        "the Viewer did not step to the next picture")


if __name__ == "__main__":
    unittest.main()
