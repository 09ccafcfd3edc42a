"""Characters beyond the fonts the atlas starts with show in the first frame that draws them, in every
place text is drawn: a freshly opened file and its tab title, and the Build tool's output. Each place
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

FAKE_CARGO = """#!/bin/sh
cat "$PWD/say.txt"
exit 0
"""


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

    def open_first_frame(self, project, name, body):
        """Starts quorlin on `project`, opens a file `name` holding `body` and answers the first frame
        that shows it, with the Text pane as drawn."""
        path = os.path.join(project, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(body + "\n")
        q = self.start(project)
        q.wait_listening()
        q.frames(4)
        before = q.image()
        q.send("open " + path)
        self.assertTrue(q.wait_changed(before), q.output())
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
