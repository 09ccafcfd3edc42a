"""Edits that meet a change they did not make: a Files rename field whose file another program
renamed goes, so its Enter undoes nothing; a layer added in Mirrel saves at once."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import test_files  # noqa: E402
from test_files import row_y  # noqa: E402


# The teal frame of a rename field in the Files tree.
FIELD_FRAME = (54, 224, 206)


def field_pixels(image):
    return sum(1 for p in image.convert("RGB").getdata() if all(abs(a - b) <= 8 for a, b in zip(p, FIELD_FRAME)))


class RenamedUnderEdits(harness.QuorlinTest):
    launch = test_files.FilesTool.launch
    open_assets = test_files.FilesTool.open_assets
    bands_of = test_files.FilesTool.bands_of
    shot = test_files.FilesTool.shot

    def click(self, x, y, button="1"):
        super().click(self.q, x, y, button)

    def test_a_rename_field_goes_when_another_program_renames_its_file(self):
        self.data = os.path.join(self.home.root, "data")
        self.project = self.example_project()
        assets = os.path.join(self.project, "assets")
        self.launch(self.project)
        self.open_assets()
        # A second click on notes.txt, apart from the first, opens its name field.
        self.click(66, row_y(6))
        self.q.pane("Text")
        harness.user_pause(0.6)  # apart, or the two clicks are a double-click, which never renames
        self.click(66, row_y(6))
        left = self.files.body[0]
        row = (left + 4, row_y(6) - 10, left + 150, row_y(6) + 10)
        self.assertTrue(harness.wait_for(lambda: field_pixels(self.q.image(row)) > 60, timeout=5), "no name field")
        editing = self.q.image(row)
        # Another program renames it; the new name sorts into the same row.
        os.rename(os.path.join(assets, "notes.txt"), os.path.join(assets, "plans.txt"))
        self.assertTrue(self.q.wait_changed(editing, box=row, timeout=10), "the tree did not follow the rename")
        self.q.frames(4)
        # The row shows the file's new name, not a field still holding the old one.
        self.assertTrue(harness.wait_for(lambda: field_pixels(self.q.image(row)) < 20, timeout=5),
                        "the name field still shows the old name")
        self.press("Return")
        self.q.frames(6)
        self.assertEqual(sorted(n for n in os.listdir(assets) if os.path.isfile(os.path.join(assets, n))),
                         ["meadow.mesh", "plans.txt", "theme.track"])

    def test_a_layer_added_in_mirrel_saves(self):
        project = self.example_project()
        path = os.path.join(project, "assets", "characters", "knight.mirrel")
        with open(path) as f:
            original = f.read()
        q = self.start(project)
        q.wait_listening()
        # Tall enough for the whole layer list, "+ layer" and Save under it.
        self.resize(q, 1000, 1000)
        q.send_shown("open " + path)
        pane = q.pane("Mirrel")
        super().click(q, *pane.off(30, 295))  # "+ layer", under the two layers
        q.frames(3)
        self.press("ctrl", "s")
        def text():
            with open(path) as f:
                return f.read()
        self.assertTrue(harness.wait_for(lambda: text() != original), "the new layer was not saved")
        self.assertEqual(text(), original.rstrip("\n") + "\n\nlayer\n- New\n")


if __name__ == "__main__":
    unittest.main()
