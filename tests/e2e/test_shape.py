"""The Shape tool end to end: added through the control socket, points placed with secondary clicks,
a path added from the panel and the document saved through Save As; then a file with a filled path
opened through the panel's Open, and its drawing checked on a screenshot."""

import os
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

# The Shape pane: its panel runs down the left, as wide as PANEL, its canvas fills the rest.
PANEL = 239
UNIT = 18  # pixels per shape unit at zoom 1
# The name field of the selected point, from the pane's top left corner.
NAME_FIELD = (136, 332)

SAVED = """# Points

p0 -3 -2
p1 3 -2
p2 1 4

# Paths

## path0

stroke 00000000 1
draw M p0

# Animations

## idle

### 0

duration 1
"""

FILLED = harness.FILLED_TRIANGLE_SHAPES


def text_rows(image, box):
    """The rows of light text in `box` of the image, as (top, bottom) pixel ranges within it."""
    crop = image.crop(box).convert("L")
    width, height = crop.size
    pixels = crop.load()
    lit = [any(pixels[x, y] > 150 for x in range(width)) for y in range(height)]
    rows, start = [], None
    for y, on in enumerate(lit + [False]):
        if on and start is None:
            start = y
        elif not on and start is not None:
            rows.append((start, y))
            start = None
    return rows


class ShapeTool(harness.QuorlinTest):
    def test_the_modified_mark_moves_no_control_of_the_panel(self):
        # A name that just fits beside the panel's heading in the default layout: with the mark in
        # front of it, it would not, and would take a line of its own under the pointer.
        path = os.path.join(self.home.root, "aaaaaaa.shapes")
        with open(path, "w") as f:
            f.write(FILLED)
        q = self.start()
        q.wait_listening()
        q.send("add Shape")
        q.send_shown("open " + path)
        pane = q.pane("Shape")
        left, top = pane.body[:2]
        box = (left + 4, top, left + PANEL - 20, top + 200)
        before = text_rows(Image.open(q.screenshot(os.path.join(self.home.root, "clean.png"))), box)
        self.click(q, *pane.at(0.75, 0.8), button="3")  # a point added on the canvas: modified
        q.frames(3)
        after = text_rows(Image.open(q.screenshot(os.path.join(self.home.root, "modified.png"))), box)
        self.assertEqual(before, after, "the panel's rows moved")

    def test_points_path_save_as_and_open(self):
        saved = os.path.join(self.home.root, "face.shapes")
        filled = os.path.join(self.home.root, "filled.shapes")
        with open(filled, "w") as f:
            f.write(FILLED)
        # The stand-in dialog answers the save path to a save dialog and the filled file otherwise.
        stub_path, log = self.zenity_logging(
            "case \"$*\" in *--save*) echo %s ;; *) echo %s ;; esac" % (saved, filled))

        q = self.start(env_extra={"PATH": stub_path})
        q.wait_listening()
        # Tall enough for the panel's "Add Path" button, below "Reset View (Home)" on a line of its own.
        self.resize(q, 1000, 900)
        q.send("add Shape")
        pane = q.pane("Shape")
        left, top, right, bottom = pane.body
        # The canvas centre: the origin while the document has no points.
        ORIGIN = ((left + PANEL + right) // 2, (top + bottom) // 2 - 1)
        ADD_PATH = pane.off(95, 356)
        PATH_HEADER = pane.off(113, 380)
        shot = Image.open(q.screenshot(os.path.join(self.home.root, "empty.png"))).convert("RGB")
        self.assertEqual(shot.getpixel(ORIGIN), (112, 112, 112), "no origin marker at the canvas centre")

        for x, y in [(-3, -2), (3, -2), (1.2, 3.9)]:
            self.click(q, int(ORIGIN[0] + x * UNIT), int(ORIGIN[1] - y * UNIT), button="3")
        self.click(q, *ADD_PATH)
        self.press("ctrl", "shift", "s")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(saved)), q.output())
        with open(saved) as f:
            self.assertEqual(f.read(), SAVED)

        # The tool's own Open asks for a shapes file and opens the answer; Home then centres the view
        # on the new points' box, (0, 0).
        with open(log) as f:
            before = f.read()
        self.press("ctrl", "o")
        self.assertTrue(harness.wait_for(lambda: len(open(log).read()) > len(before)), q.output())
        with open(log) as f:
            opened = f.read()[len(before):]
        self.assertNotIn("--save", opened)
        self.assertIn("*.shapes", opened)
        # The dialog's answer is read when it exits: the document is in once the window rests.
        q.wait_settled(quiet=0.5, timeout=10)
        self.press("Home")
        self.click(q, *PATH_HEADER)  # opens the path's block in the panel
        shot = Image.open(q.screenshot(os.path.join(self.home.root, "filled.png"))).convert("RGB")
        # The triangle's inside is its fill, its outside the background, its corners light red markers.
        self.assertEqual(shot.getpixel((ORIGIN[0], ORIGIN[1] + 2 * UNIT)), (0x20, 0x80, 0xFF))
        self.assertEqual(shot.getpixel((ORIGIN[0] + int(6.5 * UNIT), ORIGIN[1] + int(2.5 * UNIT))), (30, 30, 30))
        marker = shot.getpixel((ORIGIN[0] + 4 * UNIT, ORIGIN[1] + 4 * UNIT))
        self.assertEqual(marker, (255, 80, 80))


IMPORTED = """# Points

base -1 0
"""

WITH_IMPORT = """@import ../lib/base.shapes

# Points

tip 0 0
"""

NOTE = (230, 190, 90)  # the panel's notes


class ShapeNames(harness.QuorlinTest):
    def test_a_refused_point_name_says_why_and_save_as_elsewhere_keeps_the_import(self):
        art = os.path.join(self.home.root, "art")
        os.makedirs(os.path.join(self.home.root, "lib"))
        os.makedirs(os.path.join(art, "deep"))
        with open(os.path.join(self.home.root, "lib", "base.shapes"), "w") as f:
            f.write(IMPORTED)
        path = os.path.join(art, "face.shapes")
        with open(path, "w") as f:
            f.write(WITH_IMPORT)
        copy = os.path.join(art, "deep", "face.shapes")
        stub_path, _ = self.zenity_answering(copy)
        q = self.start(env_extra={"PATH": stub_path})
        q.wait_listening()
        # Tall enough for the points section below the animations.
        self.resize(q, 1000, 1000)
        q.send("add Shape")
        q.send_shown("open " + path)
        pane = q.pane("Shape")
        left, top, right, bottom = pane.body
        # The points' box is centred: tip at x 0 lies half a unit right of the canvas centre.
        tip = ((left + PANEL + right) // 2 + UNIT // 2, (top + bottom) // 2 - 1)
        self.click(q, *tip)
        self.settle(q)
        q.screenshot(os.path.join(self.home.root, "selected.png"))
        shot = os.path.join(self.home.root, "named.png")
        self.click(q, *pane.off(*NAME_FIELD))
        self.press("ctrl", "a")
        self.xdo("type", "--delay", "60", "Dawn x")
        self.press("Return")
        self.settle(q)
        pixels = Image.open(q.screenshot(shot)).convert("RGB").load()
        noted = [y for y in range(top, bottom) for x in range(left, left + PANEL) if pixels[x, y] == NOTE]
        self.assertTrue(noted, "the refused name was reverted without a word")

        self.click(q, *pane.at(0.75, 0.9))  # the canvas takes the keys again
        self.press("ctrl", "shift", "s")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(copy)), q.output())
        with open(copy) as f:
            saved = f.read()
        self.assertTrue(saved.startswith("@import ../../lib/base.shapes\n"), saved)
        with open(path) as f:
            self.assertEqual(f.read(), WITH_IMPORT)

