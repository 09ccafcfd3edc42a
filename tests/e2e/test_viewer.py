"""The Viewer end to end: a Viewer added to the workspace starts empty and opens an image chosen
in the file dialog from its own pane; a picture the Image tool edits opens in the Viewer from the
Files tool's row menu, and the Viewer steps through its folder."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

from PIL import Image  # noqa: E402

# The empty Viewer's "Open Image…" button, in the main tab group of a 1000 x 700 window.
OPEN_BUTTON = (480, 313)
VIEW = (200, 120, 760, 490)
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
        self.click(q, *OPEN_BUTTON)

        def red():
            shot = Image.open(q.screenshot(os.path.join(self.home.root, "viewer.png"))).convert("RGB").crop(VIEW)
            return sum(1 for r, g, b in shot.getdata() if r > 180 and g < 80 and b < 80)
        self.assertTrue(harness.wait_for(lambda: red() > 20000, timeout=20), "the picture was not shown")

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
            return Image.open(q.screenshot(os.path.join(self.home.root, "viewer.png"))).convert("RGB").crop(VIEW)
        self.assertTrue(harness.wait_for(lambda: count(view(), (220, 30, 30)) > 20000, timeout=20),
                        "the picture was not shown in the Viewer")
        # Page Up steps to the folder's picture before it.
        self.click(q, 480, 300)
        self.press("Prior")
        self.assertTrue(harness.wait_for(lambda: count(view(), (30, 30, 220)) > 20000, timeout=20),
                        "the Viewer did not step to the next picture")


if __name__ == "__main__":
    unittest.main()
