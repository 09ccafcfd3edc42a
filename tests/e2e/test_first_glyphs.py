"""Characters beyond the fonts the atlas starts with show in the first frame that draws them, in every
place text is drawn: a freshly opened file and its tab title, the Scene tool's status line and an
Inspector label, and the Build tool's output (where Play's goes too). Each place
is first shown with "\ufffd" where the text goes, and that glyph must not be found there once the text
is drawn."""

import os
import sys
import unittest

from PIL import ImageChops

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from test_scripts import ink_box, matches  # noqa: E402

SHOWN = "場面 フォルダ 草原 \U0001F33F 日本語"
NAME = "草原 \U0001F33F"

SCENE = """# Meshes

## Cap

v -0.35 0 1.2
v 0.35 0 1.2
v 0 0 1.6

f 0 1 2

# Scenes

## main
@object %s
@mesh Cap
"""

FAKE_CARGO = """#!/bin/sh
cat "$PWD/say.txt"
exit 0
"""


def near_matches(image, template, box, tolerance=64, share=0.9):
    """Places in `box` of `image` where nearly every pixel of `template` is near its colour: text drawn
    at fractions of a pixel shades a glyph's edges differently from place to place."""
    tw, th = template.size
    t = template.load()
    im = image.load()
    pixels = [(x, y, t[x, y]) for y in range(th) for x in range(tw)]
    need = share * len(pixels)
    found = []
    for y in range(box[1], box[3] - th):
        for x in range(box[0], box[2] - tw):
            if sum(max(abs(a - b) for a, b in zip(im[x + dx, y + dy], c)) <= tolerance for dx, dy, c in pixels) >= need:
                found.append((x, y))
    return found


class FirstGlyphs(harness.QuorlinTest):
    def replacement_template(self, reference, shown, box):
        """The "\ufffd" that `reference` shows at the first place inside `box` where `shown` differs,
        and the box to look for it in."""
        inside = ImageChops.difference(reference.crop(box), shown.crop(box)).getbbox()
        self.assertIsNotNone(inside, "nothing was drawn")
        changed = (box[0] + inside[0], box[1] + inside[1], box[0] + inside[2], box[1] + inside[3])
        background = max(reference.crop(box).getcolors(1 << 20))[1]
        glyph = ink_box(reference, (changed[0], changed[1]), background)
        around = (min(box[0], glyph[0]), min(box[1], glyph[1]), max(box[2], glyph[2]) + 1, max(box[3], glyph[3]) + 1)
        template = reference.crop(glyph)
        self.assertEqual(len(matches(reference, template, around)), 1, "the replacement glyph is not found")
        return template, around

    def assert_no_replacement(self, reference, shown, box, what):
        template, around = self.replacement_template(reference, shown, box)
        self.assertEqual(matches(shown, template, around), [], what + ": a character shows as \ufffd")

    def start_and_open(self, project, path, text):
        """Writes `text` to `path`, starts quorlin on `project` and opens it: the instance once a frame
        shows the file."""
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        q = self.start(project)
        q.wait_listening()
        q.frames(4)
        before = q.image()
        q.send("open " + path)
        self.assertTrue(q.wait_changed(before), q.output())
        return q

    def open_first_frame(self, project, name, body):
        """Starts quorlin on `project`, opens a file `name` holding `body` and answers the first frame
        that shows it, with the Text pane as drawn."""
        path = os.path.join(project, name)
        q = self.start_and_open(project, path, body + "\n")
        shown = q.image()
        pane = q.pane("Text")
        q.stop()
        os.remove(path)
        return shown, pane

    def test_a_freshly_opened_file_and_its_tab_title(self):
        project = self.example_project()
        reference, pane = self.open_first_frame(project, "\ufffd.txt", "\ufffd")
        shown, again = self.open_first_frame(project, NAME + ".txt", SHOWN)
        self.assertEqual(pane.body, again.body)
        left, top, right, bottom = pane.body
        # The document's tab sits under the tool's menu row, its text under the tabs.
        self.assert_no_replacement(reference, shown, (left, top + 50, right, top + 126), "the file")
        self.assert_no_replacement(reference, shown, (left, top + 28, right, top + 48), "the tab title")

    def saved_scene(self, project, folder, name, object_name):
        """Starts quorlin on `project`, opens a scene `folder`/`name` whose one object is `object_name`,
        picks the object and saves: the window in the first frame that shows the status line, and
        the boxes of the status line and of the Inspector's label."""
        os.makedirs(os.path.join(project, folder), exist_ok=True)
        q = self.start_and_open(project, os.path.join(project, folder, name), SCENE % object_name)
        q.frames(4)
        objects, view, inspector = q.pane("Scene", 0), q.pane("Scene", 1), q.pane("Scene", 2)
        self.click(q, *objects.off(42, 59))  # the object's row
        q.frames(2)
        # The tool's bar of buttons lies at the top of its body, the status line under it.
        left, top, right = view.body[0], view.body[1], view.body[2]
        status = (left, top + 24, right, top + 40)
        before = q.image(status)
        self.click(q, left + 196, top + 10)  # Save
        self.assertTrue(q.wait_changed(before, status), q.output())
        shown = q.image()
        label = (inspector.body[0], inspector.body[1] + 20, inspector.body[2], inspector.body[1] + 38)
        q.stop()
        return shown, status, label

    def test_the_scene_status_line_and_an_inspector_label(self):
        project = self.example_project()
        # A blank after the reference's first "\ufffd" keeps the next character out of its picture.
        reference, status, label = self.saved_scene(project, "\ufffd x", "\ufffd.mesh", "\ufffd")
        # The longer tab title may take the dock's tabs onto a second row: the tool's body moves down.
        shown, shown_status, shown_label = self.saved_scene(project, "場面 フォルダ", NAME + " scene.mesh",
                                                            "木 \U0001F333 の帽子")
        for box, shown_box, what in ((status, shown_status, "the status line"),
                                     (label, shown_label, "the Inspector's label")):
            # The first place the two differ is the first "\ufffd" of the reference: its columns of
            # ink from there, within the line.
            inside = ImageChops.difference(reference.crop(box), shown.crop(shown_box)).getbbox()
            self.assertIsNotNone(inside, what + ": nothing was drawn")
            background = max(reference.crop(box).getcolors(1 << 20))[1]

            def inked(x, y):
                return max(abs(a - b) for a, b in zip(reference.getpixel((x, y)), background)) > 60

            x0 = x1 = box[0] + inside[0]
            while x1 < box[2] and any(inked(x1, y) for y in range(box[1], box[3])):
                x1 += 1
            ys = [y for y in range(box[1], box[3]) if any(inked(x, y) for x in range(x0, x1))]
            self.assertTrue(x1 > x0 and ys, what + ": no glyph where the texts differ")
            template = reference.crop((x0, ys[0], x1, ys[-1] + 1))
            self.assertNotEqual(near_matches(reference, template, box), [], what)
            row = (shown_box[0], shown_box[1], shown_box[2], shown_box[3])
            self.assertEqual(near_matches(shown, template, row), [], what + ": a character shows as \ufffd")

    def test_build_output(self):
        project = os.path.join(self.home.root, "game")
        os.makedirs(os.path.join(project, "src"))
        with open(os.path.join(project, "Cargo.toml"), "w") as f:
            f.write('[package]\nname = "game"\n')
        say = os.path.join(project, "say.txt")
        q = self.start(project, env_extra={"PATH": self.stub_program("cargo", FAKE_CARGO)})
        q.wait_listening()
        q.send("open " + os.path.join(project, "Cargo.toml"))
        pane = q.pane("Build")
        left, top, right, bottom = pane.body
        output = (left, top + 105, right, bottom)

        def build(text):
            with open(say, "w", encoding="utf-8") as f:
                f.write("start\n" + text + "\n")
            before = q.image(output)
            self.click(q, *pane.off(156, 54))  # Build
            self.assertTrue(q.wait_changed(before, output), q.output())
            return q.image()

        reference = build("\ufffd")
        q.frames(4)
        reference = q.image()
        self.click(q, *pane.off(517, 90))  # Clear
        shown = build(SHOWN)
        self.assert_no_replacement(reference, shown, output, "Build output")


if __name__ == "__main__":
    unittest.main()
