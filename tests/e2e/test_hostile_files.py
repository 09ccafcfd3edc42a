"""Hostile files opened in the real program: an SVG whose uses double the drawing at every level and
a 35-byte GIF declaring a 16384 x 16384 screen. The Viewer shows why it refused each, the window
keeps answering within a frame or two, and the process stays well under 1 GiB. Scene files of a few
lines whose modifiers would take gigabytes: the Scene tool says which object's modifier it refused,
at once, and keeps drawing."""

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


def scene_of(objects, lines):
    text = "# Scenes\n## main\n"
    for name in objects:
        text += "@object %s\n@mesh Cube\n" % name + "".join(line + "\n" for line in lines)
    return text


# A cube subdivided ten or nine times, four such cubes, and cubes solidified again and again: each
# with the note the Scene tool prints and shows in its status line.
HOSTILE_SCENES = [
    ("subdivide_10", scene_of("A", ["subdivide 10"]), "A: `subdivide 10` not applied: it would need about 5.3 GiB"),
    ("four_subdivided", scene_of("ABCD", ["subdivide 10"]), "D: `subdivide 10` not applied"),
    ("subdivide_9", scene_of("A", ["subdivide 9"]), "A: `subdivide 9` not applied: it would need about 1.3 GiB"),
    ("solidify_24", scene_of("A", ["solidify 0.1"] * 24), "A: `solidify 0.1` not applied: it would need about 160 MiB"),
    ("solidify_20", scene_of("A", ["solidify 0.1"] * 20), "A: `solidify 0.1` not applied"),
]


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

    def test_scenes_over_the_budget_are_refused_at_once_and_the_window_keeps_drawing(self):
        for name, text, note in HOSTILE_SCENES:
            with self.subTest(name):
                path = os.path.join(self.home.root, name + ".mesh")
                with open(path, "w") as f:
                    f.write(text)
                q = self.start(env_extra={"SDL_AUDIODRIVER": "dummy"})
                q.wait_listening()
                q.screenshot(os.path.join(self.home.root, name + "-before.png"))
                start = time.monotonic()
                q.send("open " + path)
                self.assertTrue(q.wait_for_output(note, timeout=20), q.output())
                self.assertLess(time.monotonic() - start, 1.0, "the refusal took too long")
                # The first frame of what the budget let through (a 160 MiB shell is refused, an
                # 80 MiB one drawn, by the software GL driver here: about a second on a busy
                # machine, more on one loaded far past its cores), then frames as before.
                shot = os.path.join(self.home.root, name + ".png")
                q.screenshot(shot)
                self.assertLess(time.monotonic() - start, 10.0, "the first frame after the refusal took too long")
                pane = q.pane("Scene", 1)
                left, top, right, _ = pane.body
                # The status line in the header: light green text of the note.
                header = Image.open(shot).convert("RGB").crop((left, top, right, top + 48))
                self.assertGreater(sum(1 for r, g, b in header.getdata() if g > 150 and g > r + 40 and g > b + 40), 50,
                                   "the Scene tool does not show the refusal")
                self.assertLess(self.answers_quickly(q, name + "-again.png"), 2.0)
                self.assertIsNone(q.proc.poll())
                # The program itself takes about 150 MiB; the scene adds at most its budget and the
                # view's copies of what the budget let through.
                self.assertLess(harness.status_kib(q.proc.pid, "VmHWM") / 1024, 512)
                q.stop()
                self.running.remove(q)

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
