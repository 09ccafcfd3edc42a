"""Hostile files opened in the real program: an SVG whose uses double the drawing at every level and
a 35-byte GIF declaring a 16384 x 16384 screen. The Viewer shows why it refused each, the window
keeps answering within a frame or two, and the process stays well under 1 GiB."""

import os
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

from PIL import Image  # noqa: E402


def doubling_svg(levels=17):
    d = "M0 0" + "h1v1" * 50
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><defs>',
             '<path id="u0" d="%s"/>' % d]
    for level in range(1, levels + 1):
        below = "#u%d" % (level - 1)
        parts.append('<g id="u%d"><use href="%s"/><use href="%s"/></g>' % (level, below, below))
    parts.append('</defs><use href="#u%d"/></svg>' % levels)
    return "".join(parts)


def huge_screen_gif():
    g = bytearray(b"GIF89a" + struct.pack("<HH", 16384, 16384) + bytes([0x80, 0, 0]) + bytes([0, 0, 0, 255, 255, 255]))
    g += bytes([0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B])
    assert len(g) == 35
    return bytes(g)


class HostileFiles(harness.QuorlinTest):
    def red_text(self, q, name, pane=None):
        """Red text pixels in the body of the newest Viewer (or of `pane`), below its toolbar."""
        left, top, right, bottom = (pane or q.pane("Viewer", newest=True)).body
        shot = Image.open(q.screenshot(os.path.join(self.home.root, name))).convert("RGB").crop(
            (left + 3, top + 32, right, bottom))
        return sum(1 for r, g, b in shot.getdata() if r > 150 and g < 80 and b < 80)

    def answers_quickly(self, q, name):
        start = time.monotonic()
        q.screenshot(os.path.join(self.home.root, name))
        return time.monotonic() - start

    def test_hostile_svg_and_gif_are_refused_and_the_window_keeps_drawing(self):
        project = self.example_project()
        assets = os.path.join(project, "assets")
        svg = os.path.join(assets, "a_doubling.svg")
        with open(svg, "w") as f:
            f.write(doubling_svg())
        gif = os.path.join(assets, "b_screen.gif")
        with open(gif, "wb") as f:
            f.write(huge_screen_gif())
        q = self.start(project, env_extra={"SDL_AUDIODRIVER": "dummy"})
        q.wait_listening()
        # Before anything opens, the main group shows the Scene viewport where the Viewer will be.
        self.assertEqual(self.red_text(q, "before.png", q.pane("Scene", 1)), 0)
        q.send("open " + svg)
        self.assertTrue(q.wait_for_output("the drawing has more than 2000000 path segments", timeout=20),
                        q.output())
        self.assertTrue(harness.wait_for(lambda: self.red_text(q, "svg.png") > 200, timeout=10),
                        "the Viewer does not show why the drawing was refused")
        self.assertLess(self.answers_quickly(q, "svg_again.png"), 5.0)
        # The next image of the folder is the GIF.
        window = q.window_id(self.x.display)
        self.xdo("mousemove", "--window", str(window), *map(str, q.pane("Viewer", newest=True).at(0.5, 0.52)))
        self.press("Next")
        # The Viewer's budget takes the screen's pixels; its few bytes of images cannot fill it.
        self.assertTrue(q.wait_for_output("a GIF screen of 16384 x 16384 pixels is too large for the data of its images",
                                          timeout=20), q.output())
        self.assertTrue(harness.wait_for(lambda: self.red_text(q, "gif.png") > 200, timeout=10),
                        "the Viewer does not show why the GIF was refused")
        self.assertLess(self.answers_quickly(q, "gif_again.png"), 5.0)
        self.assertIsNone(q.proc.poll())
        self.assertLess(harness.status_kib(q.proc.pid, "VmRSS") / 1024, 1024)

    def test_a_path_too_long_for_one_draw_list_is_shown_and_the_window_keeps_drawing(self):
        q = self.start(env_extra={"SDL_AUDIODRIVER": "dummy"})
        q.wait_listening()
        # The Text tool says it could not read the file, naming all 16,500 characters of its path,
        # wrapped: more glyphs than one text of the GUI toolkit can index.
        q.send("open " + os.path.join(self.home.root, "a" * 16500 + ".txt"))
        self.assertTrue(q.wait_for_output("could not read file", timeout=20), q.output())
        pane = q.pane("Text")
        left, top, right, bottom = pane.body

        def light_text():
            shot = Image.open(q.screenshot(os.path.join(self.home.root, "long.png"))).convert("L")
            return sum(1 for v in shot.crop((left, top + 40, right, bottom)).getdata() if v > 150)
        self.assertTrue(harness.wait_for(lambda: light_text() > 2000, timeout=10),
                        "the Text tool does not show its message")
        self.assertLess(self.answers_quickly(q, "long_again.png"), 5.0)
        self.assertIsNone(q.proc.poll())

    def test_a_sequence_of_sixteen_separators_cat_in_the_terminal_leaves_it_working(self):
        project = self.example_project()
        with open(os.path.join(project, "hostile"), "wb") as f:
            f.write(b"\x1b[" + b";" * 16 + b"m")  # 19 bytes
        q = self.start(project, env_extra={"SHELL": "/bin/sh", "SDL_AUDIODRIVER": "dummy"})
        q.wait_listening()
        q.send_shown("add Terminal")
        terminal = q.pane("Terminal", newest=True)
        self.click(q, *terminal.at(0.45, 0.52))
        for command, marker in (("cat hostile; touch after_cat", "after_cat"),
                                ("printf '\\033[41m   \\033[0m\\n'; touch still_typed", "still_typed")):
            self.xdo("type", "--delay", "40", command)
            self.settle()
            self.press("Return")
            self.assertTrue(harness.wait_for(lambda: os.path.exists(os.path.join(project, marker))), q.output())
        shot = Image.open(q.screenshot(os.path.join(self.home.root, "terminal.png"))).convert("RGB")
        self.assertTrue([p for p in shot.crop(terminal.body).getdata() if p == (215, 95, 95)],
                        "the terminal does not show what it printed after the hostile file")
        self.assertIsNone(q.proc.poll())

    def test_a_path_too_long_for_one_draw_list_leaves_every_tool_up(self):
        # Every kind a path's ending routes to (".look" to the Header Editor, through a schema)
        # refuses the path and names it wherever it says so, each drawn a frame at a time.
        os.makedirs(os.path.join(self.home.config, "header-editor"))
        with open(os.path.join(self.home.config, "header-editor", "look.schema"), "w") as f:
            f.write("title text\n")
        q = self.start(self.example_project(), env_extra={"SDL_AUDIODRIVER": "dummy"})
        q.wait_listening()
        for ending in ("pk", "look", "mesh", "png", "webp", "brdx", "particle", "mirrel", "track", "shapes",
                       "wav"):
            q.send("open " + os.path.join(self.home.root, "b" * 16500 + "." + ending))
            self.assertTrue(q.frames(3), "the window stopped after a .%s path; output:\n%s" % (ending, q.output()[-400:]))
        self.assertLess(self.answers_quickly(q, "every_tool.png"), 5.0)
        self.assertIsNone(q.proc.poll())


if __name__ == "__main__":
    unittest.main()
