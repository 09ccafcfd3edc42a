"""What every document tool's tab does the same way, one table over the tools that edit a file (the
rows of the lost-work table), one quorlin per row and check, on a copy of the example project:
(a) another program deletes the open file of a clean document: every tab of the tool that named the
    file keeps its name with "(removed)", and Ctrl+S asks where to save, proposing the file's own
    folder and name, and writes nothing back when that is cancelled;
(b) with the pointer resting on the tool's tab strip, the undo and redo keys act on its document as
    they do over its view, whichever pane was pressed last: saved after the undo, the file is the original; after the redo, the edit;
(c) the top bar says a save whoever made it: after a question's Overwrite (no save pressed) and after
    the Character tool's own Save, as after the workspace's Save, it shows the save's outcome."""

import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from test_lost_work import ROWS, read  # noqa: E402
import test_lost_work_saves as saves  # noqa: E402


class DocumentTabs(saves.Saves):
    def titles(self, q, kind):
        return [p.title for p in q.panes() if p.kind == kind and p.tab is not None]

    def main_title(self, q, row):
        """The title of the row's tab that names its file (the kind's main tab)."""
        name = os.path.basename(row.named)
        found = [None]

        def named():
            found[0] = self.titles(q, row.kind)
            return any(name in t for t in found[0])
        self.assertTrue(harness.wait_for(named, timeout=10), "no %s tab names %s: %r" % (row.kind, name, found[0]))
        return next(t for t in found[0] if name in t)

    def check_removed_keeps_its_name(self, row):
        stub, log = self.zenity_logging("exit 1")
        project = self.example_project()
        files = row.files(os.path.join(project, "assets", row.asset), self.home)
        schemas = os.path.join(self.home.config, "header-editor")
        os.makedirs(schemas)
        shutil.copy(os.path.join(project, "assets", "characters", "look.schema"), schemas)
        q = self.start(project, cwd=project, env_extra={"SDL_AUDIODRIVER": "dummy", "PATH": stub, **files.env})
        q.wait_listening()
        q.send("open " + files.opened)
        q.pane(row.kind, shown=False)
        row.named = files.opened
        name = os.path.basename(files.opened)
        self.main_title(q, row)
        os.remove(files.opened)
        wanted = name + " (removed)"
        seen = [None]

        def removed():
            seen[0] = self.titles(q, row.kind)
            return any(t.endswith(wanted) for t in seen[0])
        self.assertTrue(harness.wait_for(removed, timeout=10), "the tab dropped the file's name: %r" % seen[0])
        self.click(q, *q.pane(row.kind, row.view.panel, shown=False).at(0.5, 0.5, box="tab"))
        q.frames(4)
        self.press("ctrl", "s")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(log), timeout=10),
                        "Ctrl+S did not ask where to save; output:\n" + q.output())
        with open(log) as f:
            self.assertIn("--filename=" + saves.proposed(files), f.read().splitlines())
        q.frames(4)
        self.assertFalse(os.path.exists(files.opened), "the removed file was written back")
        self.assertTrue(any(t.endswith(wanted) for t in self.titles(q, row.kind)), "the cancelled save lost the name")
        q.screenshot(os.path.join(os.environ.get("LOST_WORK_SHOTS", self.home.root), row.kind + "-removed.png"))

    def check_undo_from_the_tab_strip(self, row):
        panel = row.view.panel
        q, row, files = self.opened(row)
        original = files.original()
        ours = self.saved_now(q, files.saved, lambda text: text != original)
        # The keys go to another tool first: a press on an empty place of the Scene's inspector (of
        # the Files tree, for the Scene).
        if row.kind == "Scene":
            files_left, _, _, files_bottom = q.pane("Files").body
            self.click(q, files_left + 40, files_bottom - 6)
        else:
            self.click(q, *q.pane("Scene", 2).at(0.5, 0.7))
        q.frames(4)
        pane = q.pane(row.kind, panel)
        # The tab bar's free end, right of the tabs, above the view.
        top, bottom = pane.tab[1], pane.tab[3]
        self.xdo("mousemove", "--window", str(q.window_id(self.x.display)), str(pane.body[2] - 60),
                 str((top + bottom) // 2))
        q.frames(4)
        self.press(*row.undo)
        self.saved_now(q, files.saved, lambda text: text == original, "undo with the pointer on the tab strip")
        self.press(*row.redo)
        self.saved_now(q, files.saved, lambda text: text == ours, "redo with the pointer on the tab strip")

    def bar(self, q):
        """The right end of the top bar, where the outcome of a save shows."""
        return q.image((500, 0, q.image().size[0], 30))

    def check_overwrite_is_said(self, row):
        q, row, files = self.opened(row)
        # Nothing saved yet: no outcome in the bar.
        blank = self.bar(q)
        before = q.image(row.conflict_box)
        files.change(row.theirs(files.original()))
        q.wait_changed(before, row.conflict_box, timeout=10)
        written = read(files.saved)
        row.keep_mine(self, q)
        self.assertTrue(harness.wait_for(lambda: read(files.saved) != written, timeout=10),
                        "Overwrite left the other program's file\n" + q.output())
        self.assertTrue(harness.wait_for(lambda: self.bar(q).tobytes() != blank.tobytes(), timeout=10),
                        "the top bar did not say the Overwrite's save")

    def test_the_characters_own_save_is_said(self):
        row = next(r for r in ROWS if r.kind == "Character")
        q, row, files = self.opened(row)
        blank = self.bar(q)
        written = read(files.saved)
        # The Controls pane's Save, right of Randomize.
        self.click(q, *q.pane("Character", 0).off(120, 18))
        self.assertTrue(harness.wait_for(lambda: read(files.saved) != written, timeout=10),
                        "the Controls pane's Save wrote nothing\n" + q.output())
        self.assertTrue(harness.wait_for(lambda: self.bar(q).tobytes() != blank.tobytes(), timeout=10),
                        "the top bar did not say the Character tool's own save")

    def saved_now(self, q, path, holds, what="the edit"):
        """Ctrl+S, then the file once `holds` says yes of its bytes."""
        self.press("ctrl", "s")
        self.assertTrue(harness.wait_for(lambda: holds(read(path)), timeout=10), what + " did not reach the file")
        return read(path)


def make(check, row):
    return lambda self: check(self, row)


# Only the checks of this file: those it inherits run in their own.
for _name in [n for n in dir(saves.Saves) if n.startswith("test_")]:
    setattr(DocumentTabs, _name, None)
for _row in ROWS:
    _name = _row.kind.lower().replace(" ", "_")
    setattr(DocumentTabs, "test_removed_keeps_its_name_" + _name, make(DocumentTabs.check_removed_keeps_its_name, _row))
    setattr(DocumentTabs, "test_overwrite_is_said_" + _name, make(DocumentTabs.check_overwrite_is_said, _row))
    if _row.undo:
        setattr(DocumentTabs, "test_undo_from_the_tab_strip_" + _name,
                make(DocumentTabs.check_undo_from_the_tab_strip, _row))


if __name__ == "__main__":
    unittest.main()
