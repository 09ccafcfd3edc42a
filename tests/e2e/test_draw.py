"""The Draw tool end to end: a new drawing opened through the control socket, a stroke dragged
with the pointer and shown, and Ctrl+S writing a .shapes file whose Strokes section holds it; a file
that is no drawing says so and is never saved over; the example sketch fills the pane."""

import os
import sys
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

PAPER = (242, 242, 242)
BLACK = (0, 0, 0)


def stroke_items(text):
    """The item names of the Strokes section."""
    if "# Strokes\n" not in text:
        return []
    section = text.split("# Strokes\n", 1)[1]
    return [line[3:] for line in section.splitlines() if line.startswith("## ")]


class DrawTool(harness.QuorlinTest):
    def test_drag_a_stroke_and_save_it(self):
        project = self.example_project()
        drawing = os.path.join(project, "sketch.shapes")
        q = self.start(project)
        q.wait_listening()
        q.send("open " + drawing)
        pane = q.pane("Draw")
        shot = Image.open(q.screenshot(os.path.join(self.home.root, "opened.png"))).convert("RGB")
        self.assertEqual(shot.getpixel(pane.off(223, 212)), PAPER, "the Draw pane is not shown")

        # A sample per frame, each step seen by one, however long a busy machine's frames are.
        self.drag_through(q, [pane.off(103, 162)] + [pane.off(dx, 212) for dx in range(123, 364, 20)])
        shot = Image.open(q.screenshot(os.path.join(self.home.root, "drawn.png"))).convert("RGB")
        self.assertEqual(shot.getpixel(pane.off(243, 212)), BLACK, "the stroke is not where it was dragged")
        self.assertEqual(shot.getpixel(pane.off(243, 242)), PAPER)

        self.press("ctrl", "s")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(drawing)), q.output())
        with open(drawing) as f:
            text = f.read()
        self.assertEqual(len(stroke_items(text)), 1, text)
        self.assertIn("# Paths\n", text)


    def test_a_drag_quicker_than_a_frame_is_drawn_whole(self):
        project = self.example_project()
        q = self.start(project)
        q.wait_listening()
        q.send_shown("open " + os.path.join(project, "quick.shapes"))
        pane = q.pane("Draw")
        wid = str(q.window_id(self.x.display))
        start = pane.off(103, 162)
        self.xdo("mousemove", "--window", wid, *map(str, start))
        q.frames()
        # Press, an L of moves and the release in one burst: frames see only a few of its events.
        path = [pane.off(dx, 162) for dx in range(107, 244, 4)] + [pane.off(243, dy) for dy in range(166, 263, 4)]
        burst = ["mousedown", "1"]
        for x, y in path:
            burst += ["mousemove", "--window", wid, str(x), str(y)]
        self.xdo(*burst, "mouseup", "1")
        q.frames(4)
        q.wait_settled()
        shot = Image.open(q.screenshot(os.path.join(self.home.root, "quick.png"))).convert("RGB")

        def inked(at):
            x, y = at
            return any(shot.getpixel((x + dx, y + dy)) == BLACK for dx in range(-2, 3) for dy in range(-2, 3))

        for name, at in [("its start at the press", pane.off(109, 162)), ("its first leg", pane.off(173, 162)),
                         ("its corner", pane.off(240, 162)), ("its second leg", pane.off(243, 212))]:
            self.assertTrue(inked(at), "the stroke lacks " + name)
        self.assertFalse(inked(pane.off(173, 212)), "the corner was cut across")

    def test_a_stroke_of_coarse_steps_runs_from_the_press_to_the_release(self):
        project = self.example_project()
        q = self.start(project)
        q.wait_listening()
        q.send_shown("open " + os.path.join(project, "coarse.shapes"))
        pane = q.pane("Draw")
        # Five steps of 60 pixels, each seen by a frame: a fast hand on a busy machine.
        self.drag_through(q, [pane.off(dx, 212) for dx in range(103, 404, 60)])
        q.wait_settled()
        shot = Image.open(q.screenshot(os.path.join(self.home.root, "coarse.png"))).convert("RGB")

        def inked(x):
            at = pane.off(x, 212)
            return any(shot.getpixel((at[0], at[1] + dy)) == BLACK for dy in range(-2, 3))
        self.assertTrue(inked(106), "the stroke does not start at the press")
        self.assertTrue(inked(400), "the stroke does not end at the release")
        self.assertFalse(inked(96), "the stroke runs on before the press")

    def test_the_example_sketch_fills_the_pane_and_a_file_that_is_no_drawing_says_so(self):
        project = self.example_project()
        q = self.start(project)
        q.wait_listening()
        shots = os.environ.get("E2E_SHOTS", self.home.root)
        q.send_shown("open " + os.path.join(project, "assets", "art", "sketch.shapes"))
        left, top, right, bottom = q.pane("Draw").body
        shot = Image.open(q.screenshot(os.path.join(shots, "draw-sketch.png"))).convert("RGB")
        # The red stroke, on the paper below the pane's top bar.
        red = [x for y in range(top + 22, bottom, 2) for x in range(left + 3, right, 2)
               if shot.getpixel((x, y))[0] > 200 and max(shot.getpixel((x, y))[1:]) < 80]
        self.assertTrue(red, "the sketch is not drawn")
        self.assertGreater(max(red) - min(red), 250, "the sketch is a speck")

        broken = os.path.join(project, "broken.shapes")
        text = "# Points\na 1 2\n\n# Paths\n\n## p\nstroke FF0000 1\ndraw M a L nowhere\n"
        with open(broken, "w") as f:
            f.write(text)
        q.send_shown("open " + broken)
        shot = Image.open(q.screenshot(os.path.join(shots, "draw-broken.png"))).convert("RGB")
        # The message's light red text over the pane (drawn smoothed, so near its colour).
        error = (220, 70, 60)
        reddish = sum(1 for y in range(top - 8, top + 47) for x in range(left + 3, right)
                      if all(abs(a - b) < 40 for a, b in zip(shot.getpixel((x, y)), error)))
        self.assertGreater(reddish, 100, "no open error in the Draw tab")
        # The tab took nothing from the refused file: a stroke and Ctrl+S save the sketch, not it.
        pane = q.pane("Draw")
        self.drag_through(q, [pane.off(103, 262)] + [pane.off(dx, 280) for dx in range(123, 364, 40)])
        self.press("ctrl", "s")
        q.frames(4)
        with open(broken) as f:
            self.assertEqual(f.read(), text)


if __name__ == "__main__":
    unittest.main()
