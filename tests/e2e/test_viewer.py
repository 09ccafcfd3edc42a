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
    def test_an_empty_viewer_opens_the_image_chosen_from_its_pane(self):
        project = self.example_project()
        picture = os.path.join(project, "assets", "red.png")
        Image.new("RGB", (64, 48), (220, 30, 30)).save(picture)
        # The file dialog answers with the picture.
        stub_path = self.stub_program("zenity", "#!/bin/sh\necho %s\n" % picture)
        q = self.start(project, env_extra={"PATH": stub_path})
        q.wait_listening()
        q.send_shown("add Viewer")
        VIEW, (x, y) = view_of(q)
        self.click(q, x, y + 22)  # the empty Viewer's "Open Image…" button, under its middle

        def red():
            shot = Image.open(q.screenshot(os.path.join(self.home.root, "viewer.png"))).convert("RGB").crop(VIEW)
            return sum(1 for r, g, b in shot.getdata() if r > 180 and g < 80 and b < 80)
        self.assertTrue(harness.wait_for(lambda: red() > 20000, timeout=20), "the picture was not shown")

    def test_a_scan_above_64_million_pixels_is_shown(self):
        project = self.example_project()
        picture = os.path.join(project, "assets", "scan.jpg")
        Image.new("RGB", (12000, 9000), (220, 30, 30)).save(picture, quality=50)
        stub_path = self.stub_program("zenity", "#!/bin/sh\necho %s\n" % picture)
        q = self.start(project, env_extra={"PATH": stub_path})
        q.wait_listening()
        q.send_shown("add Viewer")
        VIEW, (x, y) = view_of(q)
        self.click(q, x, y + 22)  # "Open Image…"

        def red():
            shot = Image.open(q.screenshot(os.path.join(self.home.root, "scan.png"))).convert("RGB").crop(VIEW)
            return sum(1 for r, g, b in shot.getdata() if r > 180 and g < 80 and b < 80)
        self.assertTrue(harness.wait_for(lambda: red() > 20000, timeout=90), "the 108-megapixel scan was not shown")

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
