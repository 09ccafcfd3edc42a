"""No work lost at the moment of a save, and a document keeps its name after its file is gone. One
table over the tools that edit a file (the rows of the lost-work table), one quorlin per row and
check, in the default 1000 x 700 window, on a copy of the example project:
(a) another program changes the file and Ctrl+S comes at once, before the tool's next look at the
    file: the save asks, and the other program's file stays as it wrote it;
(b) another program deletes the file of a modified document: Ctrl+S asks where to save, proposing
    the file's own folder and name (and the Character tool's Controls pane offers Save As for it)."""

import os
import sys
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from test_lost_work import ROWS, read, resting_part  # noqa: E402


class Saves(harness.QuorlinTest):
    def shot(self, q, name):
        with Image.open(q.screenshot(os.path.join(self.home.root, name + ".png"))) as image:
            return image.convert("RGB")

    def opened(self, row, env=None):
        """quorlin on a copy of the example project with the row's asset open and edited: the
        instance, the row placed in it and the row's files."""
        project = self.example_project()
        files = row.files(os.path.join(project, "assets", row.asset), self.home)
        schemas = os.path.join(self.home.config, "header-editor")
        os.makedirs(schemas)
        with open(os.path.join(project, "assets", "characters", "look.schema"), "rb") as f, \
                open(os.path.join(schemas, "look.schema"), "wb") as out:
            out.write(f.read())
        q = self.start(project, cwd=project, env_extra={"SDL_AUDIODRIVER": "dummy", **files.env, **(env or {})})
        q.wait_listening()
        q.send("open " + files.opened)
        q.pane(row.kind, shown=False)
        q.wait_settled(resting_part(q, row.kind), quiet=0.5, timeout=20)
        row.prepare(self, q)
        row = row.placed(q)
        before = q.image(row.view)
        row.edit(self, q)
        q.wait_changed(before, row.view, timeout=10)
        return q, row, files

    def check_save_at_once(self, row):
        q, row, files = self.opened(row)
        theirs = row.theirs(files.original())
        before = q.image(row.conflict_box)
        files.change(theirs)
        self.press("ctrl", "s")
        # The question shows, whether the save or the tool's own look saw the change first.
        q.wait_changed(before, row.conflict_box, timeout=10)
        q.frames(10)
        self.assertEqual(read(files.saved), theirs, "Ctrl+S wrote over the outside change")

    def check_deleted_keeps_its_name(self, row):
        stub, log = self.zenity_logging("exit 1")
        q, row, files = self.opened(row, env={"PATH": stub})
        os.remove(files.saved)
        # Frames that looked at the file after it went.
        q.frames(10)
        self.press("ctrl", "s")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(log), timeout=10),
                        "Ctrl+S did not ask where to save; output:\n" + q.output())
        self.assertFalse(os.path.exists(files.saved), "the deleted file was written back")
        with open(log) as f:
            asked = f.read().splitlines()
        self.assertIn("--filename=" + proposed(files), asked)


    def test_a_removed_characters_controls_offer_save_as(self):
        """The Controls pane's Save, once the character's file is gone, is Save As: it asks where."""
        stub, log = self.zenity_logging("exit 1")
        row = next(r for r in ROWS if r.kind == "Character")
        q, row, files = self.opened(row, env={"PATH": stub})
        os.remove(files.saved)
        q.frames(10)
        # Where Save stood, right of Randomize.
        self.click(q, *q.pane("Character", 0).off(120, 18))
        self.assertTrue(harness.wait_for(lambda: os.path.exists(log), timeout=10),
                        "the Controls pane did not ask where to save; output:\n" + q.output())
        with open(log) as f:
            self.assertIn("--filename=" + proposed(files), f.read().splitlines())
        self.assertFalse(os.path.exists(files.saved), "the removed file was written back")


def proposed(files):
    """Where Save As starts for a row's document: its own file, or for a card's staged recipe a
    recipe beside the card."""
    if files.saved == files.opened:
        return files.saved
    return os.path.splitext(files.opened)[0] + ".mesh"


def make(check, row):
    return lambda self: check(self, row)


for _row in ROWS:
    _name = _row.kind.lower().replace(" ", "_")
    setattr(Saves, "test_save_at_once_" + _name, make(Saves.check_save_at_once, _row))
    setattr(Saves, "test_deleted_keeps_its_name_" + _name, make(Saves.check_deleted_keeps_its_name, _row))


if __name__ == "__main__":
    unittest.main()
