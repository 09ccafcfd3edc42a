"""Keys while a field of another pane has the keyboard. One quorlin per case, in the default
1000 x 700 window, on a copy of the example project, the Files search field focused:
(a) the workspace's Ctrl+S saves the document under the pointer (the Scene), and Ctrl+Shift+S
    asks where to save it, whatever field has the keyboard;
(b) a table over the tools with one-letter commands: every such letter typed into the search
    field, or into a Files rename field (then cancelled with Escape), with the pointer over the
    tool's pane goes into the field; the tool's pane shows the same, its file is as it was and the
    window closes without asking. The Mirrel, Character, Particles, Text and Git tools have no
    command on a plain letter."""

import os
import struct
import sys
import unittest
import wave

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import test_lost_work  # noqa: E402
from test_files import row_y  # noqa: E402
from test_lost_work import ROWS, PlainFiles, changed, read, resting_part  # noqa: E402
from test_lost_work_answers import opened  # noqa: E402
from test_lost_work_fields import close_asking_nothing  # noqa: E402


class Letters:
    """A tool, its asset, and the letters that are commands of its own without a modifier; `files`
    makes an asset the example has none of."""

    def __init__(self, kind, asset, letters, panel=0, files=None, prepare=lambda t, q: None):
        self.kind, self.asset, self.letters, self.panel, self.files = kind, asset, letters, panel, files
        self.prepare = prepare


def made(write):
    """The asset written by `write(path)` before quorlin starts, then handled as it is."""

    class Made(PlainFiles):
        def __init__(self, path, home):
            write(path)
            super().__init__(path, home)

    return Made


def write_sound(path):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(b"".join(struct.pack("<h", (i % 40) * 500 - 10000) for i in range(16000)))


def write_drawing(path):
    # Off centre, so that mirroring shows.
    with open(path, "w") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40">'
                '<rect x="2" y="5" width="12" height="30" fill="#c33"/></svg>')


LETTERS = [
    # Clear, undo, redo and the four colours, whatever modifiers are held.
    Letters("Draw", "art/sketch.shapes", "czy1234"),
    # Frame the selection (the Scene takes its keys under the pointer).
    Letters("Scene", "meadow.mesh", "f", panel=1),
    # Help and its next language, and the graph's letter commands.
    Letters("Braidline", "story/evening.brdx", "htabcdeflmopsvyz"),
    # Recording, and the keys the live input plays.
    Letters("Song", "theme.track", "rqwertyuiop"),
    Letters("Shape", "art/emblem.shapes", "arcdnmzyso"),
    Letters("Dialog", "story/intro.pk", "hbnoszd"),
    Letters("Image", "art/hero.png", "bpefgixz"),
    # Fit, actual size, mirror and rotate.
    Letters("Viewer", "art/mark.svg", "01hR", files=made(write_drawing)),
    # Play and pause, slower twice and faster once (so the speed shown is another).
    Letters("Sound", "beep.wav", " [[]", files=made(write_sound), prepare=lambda t, q: t.raise_pane(q, "Sound", t.shot)),
]


class Keys(harness.QuorlinTest):
    def search_field(self, q):
        left, top, right, _ = q.pane("Files").body
        return (left + right) // 2, top + 12

    def point_at(self, q, x, y):
        self.xdo("mousemove", "--window", str(q.window_id(self.x.display)), str(x), str(y))
        q.frames()

    shot = test_lost_work.LostWork.shot

    def test_save_shortcuts_act_from_the_files_search_field(self):
        stub, log = self.zenity_logging("exit 1")
        row = next(r for r in ROWS if r.kind == "Scene")
        q, files = opened(self, "Scene", row.asset, env={"PATH": stub})
        row.edit(self, q)
        original = files.original()
        self.click(q, *self.search_field(q))
        self.point_at(q, *q.pane("Scene", 1).at(0.5, 0.5))
        self.press("ctrl", "s")
        self.assertTrue(harness.wait_for(lambda: read(files.saved) != original, timeout=10),
                        "Ctrl+S saved nothing\n" + q.output())
        self.press("ctrl", "shift", "s")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(log), timeout=10),
                        "Ctrl+Shift+S did not ask where to save\n" + q.output())
        with open(log) as f:
            self.assertIn("--save", f.read())

    def check_letters(self, row, renaming):
        q, files = opened(self, row.kind, row.asset, files=row.files)
        # The pane made tall enough to show what its letters change.
        row.prepare(self, q)
        pane = q.pane(row.kind, row.panel)
        original = files.original()
        left, top, right, bottom = q.pane("Files").body
        if renaming:
            # The tree's first row (the assets folder), renamed from the keyboard.
            self.click(q, 66, row_y(0))
            self.press("F2")
            q.frames()
            field = (left, row_y(0) - 12, right, row_y(0) + 12)
        else:
            self.click(q, *self.search_field(q))
            field = (left, top, right, top + 24)
        self.point_at(q, *pane.at(0.5, 0.5))
        box = resting_part(q, row.kind) or pane.body
        before = self.shot(q, "before")
        self.xdo("type", "--delay", "120", row.letters)
        q.frames(4)
        after = self.shot(q, "after")
        self.assertLess(changed(before, after, box), 20, "a letter reached the %s pane" % row.kind)
        self.assertGreater(changed(before, after, field), 20, "the field typed nothing")
        if renaming:
            self.press("Escape")
            q.frames()
            self.assertTrue(os.path.isdir(os.path.join(self.home.root, "game", "assets")), "the rename went ahead")
        self.assertEqual(read(files.saved), original)
        close_asking_nothing(self, q)
        self.assertEqual(read(files.saved), original)


def make(row, renaming):
    return lambda self: self.check_letters(row, renaming)


for _row in LETTERS:
    setattr(Keys, "test_letters_stay_in_the_field_" + _row.kind.lower(), make(_row, False))
    setattr(Keys, "test_letters_stay_in_a_files_rename_" + _row.kind.lower(), make(_row, True))


if __name__ == "__main__":
    unittest.main()
