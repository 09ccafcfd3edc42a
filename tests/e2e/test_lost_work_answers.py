"""An answer is the question's alone, and says what it does. One quorlin per row, in the default
1000 x 700 window, on a copy of the example project:
(a) a field of the document is being typed in ("Z" typed, no Enter) when another program changes
    the file; with the keyboard back in the field, Alt+O answers Overwrite: the file is written with
    the edit at once, the O types nothing into the field, so the document is clean and the window
    closes without asking;
(b) every tool of the lost-work table: "Overwrite the file" writes the user's version over the
    other program's at once, with no save pressed after it."""

import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import test_lost_work  # noqa: E402
from test_lost_work import ROWS, PlainFiles, changed, read, resting_part, spot, write  # noqa: E402
from test_lost_work_fields import close_asking_nothing, dialog_first_line, first_section  # noqa: E402


class Field:
    """A tool with a field of its document: its asset, where the field is, whether the caret goes
    to the end before typing, and what brings the field into sight."""

    def __init__(self, kind, asset, field, back=None, end=True, prepare=lambda t, q: None):
        self.kind, self.asset, self.field, self.end, self.prepare = kind, asset, field, end, prepare
        # A question window takes the keyboard and covers the field: a click in another field of
        # the document, clear of the question, gives it back to the typing (`back`). A banner above
        # the fields (none) leaves the keyboard in the field.
        self.back = back


FIELDS = [
    # The title's value field; the Header Editor asks in a banner over its tab.
    Field("Header Editor", "characters/hero.look", lambda q: spot(q, "Header Editor", 0, 363, 59)),
    # The display name of the body layer; then the hat layer's.
    Field("Mirrel", "characters/knight.mirrel", lambda q: spot(q, "Mirrel", 0, 158, 84),
          back=lambda q: spot(q, "Mirrel", 0, 150, 192), end=False),
    # The first line of the Meeting section; then the speaker of the line below.
    Field("Dialog", "story/intro.pk", dialog_first_line, back=lambda q: spot(q, "Dialog", 0, 230, 188),
          prepare=first_section),
    # The end of the first line; then below the last line, left of the question.
    Field("Text", "notes.txt", lambda q: spot(q, "Text", 0, 253, 58), back=lambda q: spot(q, "Text", 0, 40, 170)),
]


def opened(t, kind, asset, files=None, env=None):
    """quorlin on a copy of the example project with the asset open: the instance and the asset's
    files (as the lost-work table makes them)."""
    project = t.example_project()
    files = (files or PlainFiles)(os.path.join(project, "assets", asset), t.home)
    schemas = os.path.join(t.home.config, "header-editor")
    os.makedirs(schemas)
    shutil.copyfile(os.path.join(project, "assets", "characters", "look.schema"), os.path.join(schemas, "look.schema"))
    q = t.start(project, cwd=project, env_extra={"SDL_AUDIODRIVER": "dummy", **files.env, **(env or {})})
    q.wait_listening()
    q.send_shown("open " + files.opened)
    q.pane(kind, shown=False)
    q.wait_settled(resting_part(q, kind), quiet=0.5, timeout=20)
    return q, files


class Answers(harness.QuorlinTest):
    shot = test_lost_work.LostWork.shot

    def check_answer_key_stays(self, row):
        q, files = opened(self, row.kind, row.asset)
        path = files.saved
        row.prepare(self, q)
        original = read(path)
        self.click(q, *row.field(q))
        if row.end:
            self.press("End")
        self.xdo("type", "--delay", "60", "Z")
        q.frames()
        theirs = original.replace(b"\n", b"\n\n", 1)
        before = q.image()
        write(path, theirs)
        q.wait_changed(before, timeout=10)
        q.wait_settled(quiet=0.3)
        self.shot(q, row.kind + "-asked")
        # The keyboard back in the field, as a user going on typing has it.
        if row.back:
            self.click(q, *row.back(q))
        self.press("alt", "o", hold=0.4)
        self.assertTrue(harness.wait_for(lambda: read(path) != theirs, timeout=10),
                        "Overwrite wrote nothing\n" + q.output())
        q.frames(6)
        self.shot(q, row.kind + "-answered")
        mine = read(path)
        self.assertIn(b"Z", mine)
        self.assertEqual(mine.count(b"o"), original.count(b"o"), "the answer's O went into the field")
        close_asking_nothing(self, q)
        self.assertEqual(read(path), mine)

    def check_overwrite_writes(self, row):
        q, files = opened(self, row.kind, row.asset, row.files)
        row.prepare(self, q)
        row = row.placed(q)
        before = q.image(row.view)
        row.edit(self, q)
        q.wait_changed(before, row.view, timeout=10)
        theirs = row.theirs(files.original())
        before = q.image(row.conflict_box)
        files.change(theirs)
        q.wait_changed(before, row.conflict_box, timeout=10)
        q.frames(6)
        self.shot(q, row.kind + "-conflict")
        written = read(files.saved)
        row.keep_mine(self, q)
        # No save pressed: the answer itself writes.
        self.assertTrue(harness.wait_for(lambda: read(files.saved) != written, timeout=10),
                        "Overwrite left the other program's file\n" + q.output())

    def test_an_open_a_question_blocks_says_so(self):
        """A second open while the question about the first one is up is not carried out, and
        the top bar says so."""
        row = next(r for r in ROWS if r.kind == "Mirrel")
        q, files = opened(self, row.kind, row.asset)
        row.edit(self, q)
        before = q.image()
        q.send("open " + files.other)
        q.wait_changed(before, row.question_box.on(q), timeout=10)
        q.frames(4)
        # The right end of the top bar, where the outcome of a save or an action shows.
        bar = (500, 0, q.image().size[0], 30)
        asked = self.shot(q, "asked")
        q.send("open " + files.other)
        self.assertTrue(harness.wait_for(lambda: changed(asked, self.shot(q, "blocked"), bar) > 50, timeout=10),
                        "the open the question blocked said nothing")

    def test_braidline_asks_before_it_merges(self):
        """Braidline asks like every tool when another program changes a story it holds modified,
        even a change its edit does not touch; Merge (Alt+M) then takes both, and the next save
        writes them."""
        row = next(r for r in ROWS if r.kind == "Braidline")
        q, files = opened(self, row.kind, row.asset)
        row.prepare(self, q)
        row = row.placed(q)
        before = q.image(row.view)
        row.edit(self, q)
        q.wait_changed(before, row.view, timeout=10)
        theirs = files.original() + b"\n# Cellar\n\ndoor: open\n"
        before = self.shot(q, "edited")
        files.change(theirs)
        self.assertTrue(harness.wait_for(
            lambda: changed(before, self.shot(q, "asked"), row.conflict_box) > 300, timeout=10),
            "the outside change was taken without a question")
        self.press("alt", "m", hold=0.4)
        self.press("ctrl", "s")
        self.assertTrue(harness.wait_for(lambda: read(files.saved) != theirs, timeout=10), q.output())
        merged = read(files.saved)
        self.assertIn(b"# Cellar", merged)
        self.assertIn(b"Z", merged)


def make(check, row):
    return lambda self: check(self, row)


for _row in FIELDS:
    setattr(Answers, "test_answer_key_stays_" + _row.kind.lower().replace(" ", "_"),
            make(Answers.check_answer_key_stays, _row))
for _row in ROWS:
    setattr(Answers, "test_overwrite_writes_" + _row.kind.lower().replace(" ", "_"),
            make(Answers.check_overwrite_writes, _row))


if __name__ == "__main__":
    unittest.main()
