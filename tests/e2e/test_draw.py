"""The Draw tool end to end: a new drawing opened through the control socket, a stroke dragged
with the pointer and shown, and Ctrl+S writing a .shapes file whose Strokes section holds it."""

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
        shot = Image.open(q.screenshot(os.path.join(self.home.root, "opened.png"))).convert("RGB")
        self.assertEqual(shot.getpixel((420, 300)), PAPER, "the Draw pane is not shown")

        # A sample per frame, each step seen by one, however long a busy machine's frames are.
        self.drag_through(q, [(300, 250)] + [(x, 300) for x in range(320, 561, 20)])
        shot = Image.open(q.screenshot(os.path.join(self.home.root, "drawn.png"))).convert("RGB")
        self.assertEqual(shot.getpixel((440, 300)), BLACK, "the stroke is not where it was dragged")
        self.assertEqual(shot.getpixel((440, 330)), PAPER)

        self.press("ctrl", "s")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(drawing)), q.output())
        with open(drawing) as f:
            text = f.read()
        self.assertEqual(len(stroke_items(text)), 1, text)
        self.assertIn("# Paths\n", text)


if __name__ == "__main__":
    unittest.main()
