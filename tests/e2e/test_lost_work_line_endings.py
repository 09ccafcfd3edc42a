"""A file with CRLF line ends keeps them: for every tool of the lost-work table that edits text, the
asset written with CRLF is opened, edited once as a user would and saved with Ctrl+S. The save goes
through (its own file is no outside change, nothing is asked), every line it wrote ends in CRLF, the
edit is all that changed, and where the tool has undo, the edit undone and saved gives back the
original bytes exactly. The Image row edits a picture and has no line ends."""

import difflib
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import test_lost_work as lost  # noqa: E402
from test_lost_work import read, write  # noqa: E402


def crlf(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def bare_line_ends(data):
    """How many line ends of `data` are a bare LF."""
    return data.count(b"\n") - data.count(b"\r\n")


def gone_lines(before, after):
    """The lines of `before` that `after` no longer has where it had them."""
    a, b = before.splitlines(True), after.splitlines(True)
    ops = difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes()
    return [line for tag, i0, i1, _, _ in ops if tag in ("replace", "delete") for line in a[i0:i1]]


class LineEndings(harness.QuorlinTest):
    # The lost-work table's screenshots and saves, without its own cases.
    shot, settled, shown, saved = lost.LostWork.shot, lost.LostWork.settled, lost.LostWork.shown, lost.LostWork.saved

    def check_crlf(self, row):
        project = self.example_project()
        asset = os.path.join(project, "assets", row.asset)
        write(asset, crlf(read(asset)))
        files = row.files(asset, self.home)
        path, original = files.saved, files.original()
        schemas = os.path.join(self.home.config, "header-editor")
        os.makedirs(schemas)
        write(os.path.join(schemas, "look.schema"), read(os.path.join(project, "assets", "characters", "look.schema")))
        q = self.start(project, cwd=project, env_extra={"SDL_AUDIODRIVER": "dummy", **files.env})
        q.wait_listening()
        q.send("open " + files.opened)
        q.pane(row.kind, shown=False)
        row.prepare(self, q)
        row = row.placed(q)
        opened = self.settled(q, row.kind + "-crlf-opened", row.view)

        row.edit(self, q)
        edited = self.shown(q, row.kind + "-crlf-edited", opened, row.view)
        self.assertGreater(lost.changed(opened, edited, row.view), 20, "the edit shows nothing")
        # Saved at once: a save refused as an outside change leaves the file as it was.
        ours = self.saved(path, q, unlike=original)
        self.assertEqual(bare_line_ends(ours), 0, "a line written with a bare LF:\n%r" % ours)
        # Only the edit changed: the lines of the original that are gone are those it touched.
        gone = gone_lines(original, ours)
        self.assertLessEqual(len(gone), 2, "lines the edit did not touch were rewritten: %r" % gone)
        for companion in (os.path.splitext(path)[0] + ext for ext in (".brlx", ".brwx")):
            if os.path.exists(companion):
                self.assertEqual(bare_line_ends(read(companion)), 0, companion)
        if row.undo:
            self.press(*row.undo)
            self.saved(path, q, expected=original)
            self.press(*row.redo)
            self.saved(path, q, expected=ours)


def make_test(row):
    return lambda self: self.check_crlf(row)


# QUORLIN_E2E_PART="i/n" keeps every n-th row from the i-th.
_part, _parts = (int(x) for x in os.environ.get("QUORLIN_E2E_PART", "0/1").split("/"))
_text_rows = [row for row in lost.ROWS if row.kind != "Image"]
for _index, _row in enumerate(_text_rows):
    if _index % _parts == _part:
        setattr(LineEndings, "test_" + _row.kind.lower().replace(" ", "_"), make_test(_row))


if __name__ == "__main__":
    unittest.main()
