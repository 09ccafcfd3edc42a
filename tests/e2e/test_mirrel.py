"""The Mirrel tool end to end: a .mirrel file naming two PNG layers, opened through the control
socket, shows their composite in the Mirrel pane: the upper layer's opaque rows over the lower
layer, scaled up with sharp (nearest) pixels. Choosing the upper layer's empty variant with the
pointer leaves the lower layer alone in the preview, and saves nothing."""

import os
import sys
import unittest

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

BODY = (40, 120, 200, 255)
CAP = (230, 40, 40, 255)


def bounds(image, colour):
    """The box (left, top, right, bottom, inclusive) of the pixels of exactly `colour`, or None."""
    px = image.load()
    xs, ys = [], []
    for y in range(image.size[1]):
        for x in range(image.size[0]):
            if px[x, y] == colour:
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


# From the top left corner of the Mirrel pane: its layer list; and from its bottom left corner the
# radio of the last variant ("none" of the hat) once the list is scrolled to its end (in a pane this
# tall it is all in sight), wherever the tab bar above put the pane's top.
LAYER_LIST = (203, 94)
NONE_RADIO = (20, -116)
SAVE = (25, -34)  # the panel's own Save button under the list, from the bottom left corner too


class Mirrel(harness.QuorlinTest):
    def scroll_to_the_end(self, q, pane):
        """The wheel turned over the layer list until its end is in sight."""
        wid = str(q.window_id(self.x.display))
        self.xdo("mousemove", "--window", wid, *map(str, pane.off(*LAYER_LIST)))
        self.settle()
        for _ in range(20):
            self.xdo("click", "5")
            self.settle()

    def test_its_own_save_is_said_in_the_top_bar(self):
        project = self.example_project()
        q = self.start(project)
        q.wait_listening()
        self.resize(q, 1000, 900)
        q.send_shown("open " + os.path.join(project, "assets", "characters", "knight.mirrel"))
        pane = q.pane("Mirrel")
        self.scroll_to_the_end(q, pane)
        bar = (600, 0, 1000, 30)  # the right end of the top bar, where a save's outcome shows
        before = q.image(bar)
        self.click(q, pane.body[0] + SAVE[0], pane.body[3] + SAVE[1])
        self.assertTrue(harness.wait_for(lambda: q.image(bar).tobytes() != before.tobytes(), timeout=10),
                        "the panel's own Save is not said in the top bar")
        q.screenshot(os.path.join(self.home.root, "saved.png"))

    def test_the_removed_note_moves_no_layer_row(self):
        project = self.example_project()
        path = os.path.join(project, "assets", "characters", "knight.mirrel")
        q = self.start(project)
        q.wait_listening()
        q.send_shown("open " + path)
        pane = q.pane("Mirrel")

        def rows(pane):  # the layer list's first rows, wherever the dock's tab bar put the pane
            left, top = pane.body[:2]
            return left + 4, top + 30, left + 390, top + 120
        before = q.image(rows(pane))
        everything = q.image(pane.body)
        os.remove(path)
        self.assertTrue(q.wait_changed(everything, box=pane.body), "the removal is not said")
        q.wait_settled(quiet=0.3, timeout=5, restless=True)
        q.screenshot(os.path.join(self.home.root, "removed.png"))
        # A row moved by the note changes thousands of pixels; an edge drawn a shade apart, one.
        moved = ImageChops.difference(before, q.image(rows(q.pane("Mirrel")))).getdata()
        self.assertLess(sum(1 for p in moved if sum(p) > 30), 10, "the note moved the layer list")

    def test_open_a_definition_and_see_its_layers_composited(self):
        project = self.example_project()
        folder = os.path.join(project, "assets", "hero")
        os.makedirs(folder)
        Image.new("RGBA", (8, 8), BODY).save(os.path.join(folder, "body.png"))
        cap = Image.new("RGBA", (8, 8), (0, 0, 0, 0))
        for x in range(8):
            for y in range(3):
                cap.putpixel((x, y), CAP)
        cap.save(os.path.join(folder, "cap.png"))
        path = os.path.join(folder, "hero.mirrel")
        with open(path, "w") as f:
            f.write("body\n- plain: body.png\n\nhat: Hat\n- cap: cap.png\n- none\n")

        q = self.start(project)
        q.wait_listening()
        self.resize(q, 1000, 900)
        q.send_shown("open " + path)
        pane = q.pane("Mirrel")
        shot = Image.open(q.screenshot(os.path.join(self.home.root, "opened.png"))).convert("RGBA")
        cap_box, body_box = bounds(shot, CAP), bounds(shot, BODY)
        self.assertIsNotNone(cap_box, "the upper layer is not shown")
        self.assertIsNotNone(body_box, "the lower layer is not shown")
        # One picture: the cap's three rows right above the body's five, the same width.
        self.assertEqual((cap_box[0], cap_box[2]), (body_box[0], body_box[2]))
        self.assertEqual(cap_box[3] + 1, body_box[1])
        height = body_box[3] - cap_box[1] + 1
        self.assertGreater(height, 8 * 4, "the preview is not scaled up to its pane")
        self.assertAlmostEqual((cap_box[3] - cap_box[1] + 1) / height, 3 / 8, delta=0.02)

        self.scroll_to_the_end(q, pane)
        self.click(q, pane.body[0] + NONE_RADIO[0], pane.body[3] + NONE_RADIO[1])
        shot = Image.open(q.screenshot(os.path.join(self.home.root, "chosen.png"))).convert("RGBA")
        self.assertIsNone(bounds(shot, CAP), "the hat is still shown")
        alone = bounds(shot, BODY)
        self.assertEqual(alone, (body_box[0], cap_box[1], body_box[2], body_box[3]))
        # A choice is no edit: nothing was saved.
        with open(path) as f:
            self.assertEqual(f.read(), "body\n- plain: body.png\n\nhat: Hat\n- cap: cap.png\n- none\n")


if __name__ == "__main__":
    unittest.main()
