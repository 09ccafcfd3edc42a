"""No work lost across tools and the workspace's own commands: what a close question saves (exactly
the modified documents of every tool and tab, never over an outside change), closing the last tab
of a modified tool, and a tool's own Load over unsaved edits. One quorlin per test, in the default
1000 x 700 window, on a copy of the example project."""

import os
import sys
import unittest

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from test_lost_work import QUESTION_BOX, duplicate_the_rock, In, changed, left_of_the_preview, load_the_particles, read, resting_part, spot, \
    type_a_rate, type_at_the_end_of_the_first_line, type_into_the_first_line, write  # noqa: E402


class Lifecycle(harness.QuorlinTest):
    def shot(self, q, name):
        return Image.open(q.screenshot(os.path.join(self.home.root, name + ".png"))).convert("RGB")

    def opened(self, q, path, name, still=lambda q: None):
        """Opens `path` and waits until the window (or the part `still(q)` gives, away from what
        keeps moving) has come to rest."""
        before = q.image()
        q.send("open " + path)
        q.wait_changed(before)
        # A new tool's panes take a few frames to lay out: a slow machine needs more than a moment.
        q.wait_settled(still(q), quiet=0.5, timeout=10)
        return self.shot(q, name)

    def asked(self, q, before, name, box=QUESTION_BOX):
        """Waits until the "Unsaved changes" question shows over `box`."""
        self.assertTrue(harness.wait_for(lambda: changed(before, self.shot(q, name), box) > 300, timeout=15),
                        "no question; output:\n" + q.output())

    def edit_notes_then_show_the_config(self, q, project):
        notes = os.path.join(project, "assets", "notes.txt")
        config = os.path.join(project, "project.cfg")
        self.opened(q, notes, "notes")
        type_at_the_end_of_the_first_line(self, q)
        # project.cfg opens beside, as the Text tool's live tab.
        self.opened(q, config, "config")
        return notes, config

    def test_close_saves_every_modified_document_of_every_tool_and_tab_and_only_those(self):
        project = self.example_project()
        q = self.start(project)
        q.wait_listening()
        notes, config = self.edit_notes_then_show_the_config(q, project)
        notes_before, config_before = read(notes), read(config)
        dialog = os.path.join(project, "assets", "story", "intro.pk")
        dialog_before = read(dialog)
        self.opened(q, dialog, "dialog")
        type_into_the_first_line(self, q)
        # Another program adds a line to the clean project.cfg.
        theirs = config_before + b"# added elsewhere\n"
        write(config, theirs)
        # Whether its tab has noticed yet or not, a clean document is not the close's to save.
        self.settle(q)
        before = self.shot(q, "before-close")
        harness.request_close(self.x.display, q.window_id(self.x.display))
        self.asked(q, before, "asking")
        self.answer_question("s")
        self.assertEqual(q.wait_exit(), 0, "the question came back instead of closing")
        self.assertNotEqual(read(notes), notes_before, "the background tab's edit was not saved")
        self.assertIn(b"Z", read(notes))
        self.assertNotEqual(read(dialog), dialog_before, "the other tool's edit was not saved")
        self.assertEqual(read(config), theirs, "a clean document was written over the outside change")

    def test_close_never_writes_over_an_outside_change_of_a_background_tab(self):
        project = self.example_project()
        q = self.start(project)
        q.wait_listening()
        notes, _ = self.edit_notes_then_show_the_config(q, project)
        theirs = read(notes) + b"another program's line\n"
        write(notes, theirs)
        # Noticed or not yet, the close's save compares the file with what it read.
        self.settle(q)
        before = self.shot(q, "before-close")
        harness.request_close(self.x.display, q.window_id(self.x.display))
        self.asked(q, before, "asking")
        self.answer_question("s")
        # The close stopped at the tab that asks about the outside change; no loop of questions.
        self.assertTrue(harness.wait_for(
            lambda: changed(before, self.shot(q, "after-save"), In("Text", 0, (3, 14, 563, 144)).on(q)) > 300,
            timeout=15), "notes.txt is not shown asking; output:\n" + q.output())
        self.assertIsNone(q.proc.poll(), "closed over an outside change")
        self.assertEqual(read(notes), theirs, "Save wrote over the outside change")

    def test_closing_the_tab_of_a_modified_tool_asks_and_an_open_shows_it_again(self):
        project = self.example_project()
        q = self.start(project)
        q.wait_listening()
        dialog = os.path.join(project, "assets", "story", "intro.pk")
        dialog_before = read(dialog)
        # The pointer rests over the top bar for both pictures compared (not over the tab's cross,
        # where the closing left it), so that no row shows hovered in one and not in the other.
        rest = lambda: self.xdo("mousemove", "--window", str(q.window_id(self.x.display)), "600", "15")
        rest()
        opened = self.opened(q, dialog, "dialog")
        type_into_the_first_line(self, q)
        edited = self.shot(q, "edited")
        # The cross on the Dialog tool's tab, the active one of its group.
        tab = q.pane("Dialog").tab
        cross = (tab[2] - 10, (tab[1] + tab[3]) // 2)
        self.click(q, *cross)
        self.asked(q, edited, "asking")
        self.press("Escape")
        body = q.pane("Dialog").body
        tabs = (body[0] + 3, tab[1] + 2, body[2], tab[3])
        self.assertTrue(harness.wait_for(lambda: changed(edited, self.shot(q, "cancelled"), tabs) < 20, timeout=10),
                        "cancel did not keep the tab")
        kept = self.shot(q, "cancelled")
        # Discard: the tab closes and the edit is gone; the file is as it was.
        self.click(q, *cross)
        self.asked(q, kept, "asking-again")
        self.answer_question("d")
        self.assertTrue(harness.wait_for(lambda: changed(kept, self.shot(q, "closed"), tabs) > 100, timeout=10),
                        "the tab did not close")
        self.assertEqual(read(dialog), dialog_before)
        # Opened again (as from the Files tool), the tab comes back in its group, showing the file.
        rest()
        q.send("open " + dialog)
        self.assertTrue(harness.wait_for(
            lambda: changed(opened, self.shot(q, "reopened"), In("Dialog", 0, (3, 54, 563, 144)).on(q)) < 50,
            timeout=15),
            "the reopened file is not shown")

    def test_closing_a_modified_scenes_viewport_asks_and_its_inspector_closes(self):
        project = self.example_project()
        q = self.start(project)
        q.wait_listening()
        self.opened(q, os.path.join(project, "assets", "meadow.mesh"), "scene")
        duplicate_the_rock(self, q)

        def cross(panel):
            tab = q.pane("Scene", panel=panel, shown=False).tab
            return tab[2] - 10, (tab[1] + tab[3]) // 2
        # The Inspector closes at once: the scene stays on screen in the viewport.
        before = self.shot(q, "modified")
        self.click(q, *cross(2))
        q.wait_settled(quiet=0.3, timeout=10)
        self.assertFalse([p for p in q.panes() if p.kind == "Scene" and p.panel == 2], "the Inspector stayed")
        self.assertLess(changed(before, self.shot(q, "inspector-closed"), QUESTION_BOX), 300, "closing the Inspector asked")
        # The viewport is where the scene shows: closing it asks as the last tab does.
        before = self.shot(q, "before-viewport")
        self.click(q, *cross(1))
        self.asked(q, before, "viewport-asks")
        self.press("Escape")
        self.assertTrue(harness.wait_for(lambda: [p for p in q.panes() if p.kind == "Scene" and p.panel == 1]),
                        "cancel closed the viewport")

    def test_a_tools_own_load_over_unsaved_edits_asks_first(self):
        project = self.example_project()
        q = self.start(project)
        q.wait_listening()
        effect = os.path.join(project, "assets", "art", "sparks.particle")
        # The Particles pane's preview runs on: its panel, left of it, comes to rest.
        self.opened(q, effect, "particles", still=lambda q: resting_part(q, "Particles"))
        load_the_particles(self, q)
        type_a_rate(self, q)
        edited = self.shot(q, "edited")
        self.click(q, *spot(q, "Particles", 0, 76, 56))  # Load
        self.asked(q, edited, "asking", box=In("Particles", 0, left_of_the_preview).on(q))
        self.press("Escape")
        # The question goes; the panel shows the edit as it was.
        self.assertTrue(harness.wait_for(
            lambda: changed(edited, self.shot(q, "kept"), In("Particles", 0, (3, 221, 163, 446)).on(q)) < 20,
            timeout=10), "Load dropped the edit")


if __name__ == "__main__":
    unittest.main()
