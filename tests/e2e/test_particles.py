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

# From the top left corner of the Particles pane: the side panel's close button and, once closed,
# the menu button over the preview.
CLOSE_PANEL = (249, 11)
MENU_BUTTON = (19, 18)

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
        # Drag the Rate slider of the side panel to the right.
        wid = str(q.window_id(self.x.display))
        x0, y = q.pane("Particles").off(43, 188)
        self.xdo("mousemove", "--window", wid, str(x0), str(y))
        self.settle()
        self.xdo("mousedown", "1")
        self.settle()
        for x in range(x0 + 10, x0 + 100, 15):
            self.xdo("mousemove", "--window", wid, str(x), str(y))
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


    def test_a_long_status_reads_whole_under_the_buttons_and_moves_no_row(self):
        project = self.example_project()
        deep = os.path.join(project, "effects with a rather long folder name", "and another long one inside it")
        os.makedirs(deep)
        path = os.path.join(deep, "fire.particle")
        with open(path, "w") as f:
            f.write(ORIGINAL)
        q = self.start(project)
        q.wait_listening()
        q.send_shown("open " + path)
        pane = q.pane("Particles")
        left, top, _, bottom = pane.body
        status = (left + 4, top + 72, left + 262, top + 116)  # the three lines kept under Save and Load
        rows = (left + 4, top + 120, left + 262, bottom - 4)  # the panel's rows under them

        def lit(box):
            return sum(1 for p in q.image(box).getdata() if sum(p) > 450)
        self.assertEqual(lit(status), 0, "the status lines are not kept free")
        below = q.image(rows)
        self.click(q, *pane.off(400, 100))  # the preview: the keys go to the tool
        self.press("ctrl", "s")
        self.assertTrue(harness.wait_for(lambda: lit(status) > 200), "no status under the buttons")
        q.screenshot(os.path.join(self.home.root, "status.png"))
        self.assertEqual(q.image(rows).tobytes(), below.tobytes(), "the status moved the rows")

    def test_the_menu_button_brings_a_closed_panel_back(self):
        project = self.example_project()
        q = self.start(project)
        q.wait_listening()
        q.send_shown("add Particles")
        pane = q.pane("Particles", newest=True)
        left, top, _, bottom = pane.body
        strip = (left + 3, top + 92, left + 263, min(top + 392, bottom))  # the side panel's sliders, left of the moving preview

        def shot(name):
            return Image.open(q.screenshot(os.path.join(self.home.root, name))).convert("RGB").crop(strip)
        opened = shot("opened.png")
        self.click(q, *pane.off(*CLOSE_PANEL))
        closed = shot("closed.png")
        self.assertIsNotNone(ImageChops.difference(opened, closed).getbbox(), "the panel did not close")
        self.click(q, *pane.off(*MENU_BUTTON))
        self.assertTrue(harness.wait_for(lambda: ImageChops.difference(opened, shot("reopened.png")).getbbox() is None,
                                         timeout=10), "the menu button did not bring the panel back")


if __name__ == "__main__":
    unittest.main()
