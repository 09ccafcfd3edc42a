"""The Particles tool end to end: a .particle file opened through the control socket runs in the
preview, a slider dragged with the pointer changes the effect, and Ctrl+S writes the canonical text
with a backup of the previous version."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

from PIL import Image, ImageChops  # noqa: E402

# The side panel's close button and, once closed, the menu button over the preview, in the main
# tab group of a 1000 x 700 window.
CLOSE_PANEL = (446, 99)
MENU_BUTTON = (216, 106)

# Not in the canonical form: missing lines, an unknown key and a comment-like heading.
ORIGINAL = "texture grid\nsheet 4 4\nblend alpha\nunknown 5\n# emit\nrate 50\nshape ring\nradius 1\n" \
           "# life\nlifetime 1 2\nspeed 1 2\n"

CANONICAL = ("texture grid\nsheet 4 4\nblend alpha\nmax_particles 256\nloop true\nduration 1\n\n# emit\n"
             "rate {rate}\nshape ring\nradius 1\n\n# life\nlifetime 1 2\nspeed 1 2\ngravity 0 0 0\ndrag 0\n\n"
             "# size\ncurve 0:0.2\n\n# color\ngradient 0:#ffffffff\n\n# spin\nrate 0 0\n")


class Particles(harness.QuorlinTest):
    def test_open_drag_a_slider_and_save_the_canonical_text_with_a_backup(self):
        project = self.example_project()
        path = os.path.join(project, "fire.particle")
        with open(path, "w") as f:
            f.write(ORIGINAL)
        q = self.start(project)
        q.wait_listening()
        q.send_shown("open " + path)
        q.screenshot(os.path.join(self.home.root, "opened.png"))
        # Drag the Rate slider of the side panel in the main tab group to the right.
        wid = str(q.window_id(self.x.display))
        self.xdo("mousemove", "--window", wid, "240", "232")
        self.settle()
        self.xdo("mousedown", "1")
        self.settle()
        for x in range(250, 340, 15):
            self.xdo("mousemove", "--window", wid, str(x), "232")
            q.frames(1)
        self.settle()
        self.xdo("mouseup", "1")
        self.settle()
        self.press("ctrl", "s")

        def text():
            with open(path) as f:
                return f.read()
        self.assertTrue(harness.wait_for(lambda: text() != ORIGINAL), q.output())
        written = text()
        rate = re.search(r"\n# emit\nrate ([0-9.]+)\n", written)
        self.assertIsNotNone(rate, written)
        self.assertNotEqual(rate.group(1), "50")
        self.assertEqual(written, CANONICAL.format(rate=rate.group(1)))
        backups = self.home.backups()
        self.assertEqual([os.path.basename(b) for b in backups], ["fire.particle.1"])
        with open(backups[0]) as f:
            self.assertEqual(f.read(), ORIGINAL)
        q.screenshot(os.path.join(self.home.root, "saved.png"))


    def test_the_menu_button_brings_a_closed_panel_back(self):
        project = self.example_project()
        q = self.start(project)
        q.wait_listening()
        q.send_shown("add Particles")
        strip = (200, 180, 460, 480)  # the side panel's sliders, left of the moving preview

        def shot(name):
            return Image.open(q.screenshot(os.path.join(self.home.root, name))).convert("RGB").crop(strip)
        opened = shot("opened.png")
        self.click(q, *CLOSE_PANEL)
        closed = shot("closed.png")
        self.assertIsNotNone(ImageChops.difference(opened, closed).getbbox(), "the panel did not close")
        self.click(q, *MENU_BUTTON)
        self.assertTrue(harness.wait_for(lambda: ImageChops.difference(opened, shot("reopened.png")).getbbox() is None,
                                         timeout=10), "the menu button did not bring the panel back")


if __name__ == "__main__":
    unittest.main()
