"""The main road: open a project's text file through the socket, type into it, save with Ctrl+S."""

import os
import sys
import unittest

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402


def read(path):
    with open(path) as f:
        return f.read()


class TextRoad(harness.QuorlinTest):
    def test_typed_text_is_saved_with_a_backup_of_the_previous_version(self):
        project = self.example_project()
        notes = os.path.join(project, "assets", "notes.txt")
        before = read(notes)
        os.chmod(notes, 0o640)
        q = self.start(project)
        q.wait_listening()
        q.send("open " + notes)
        q.screenshot(os.path.join(self.home.root, "opened.png"))
        # Past the last line of the Text tool's view.
        self.click(q, *q.pane("Text").off(403, 104))
        self.xdo("type", "--delay", "60", "Zed")
        self.settle()
        typed = Image.open(q.screenshot(os.path.join(self.home.root, "typed.png"))).convert("RGB")
        self.press("ctrl", "s")

        def saved():
            with open(notes) as f:
                return "Zed" in f.read()
        harness.wait_for(saved, timeout=20)
        with open(notes) as f:
            after = f.read()
        self.assertIn("Zed", after, q.output())
        self.assertEqual(after.replace("Zed", "", 1), before)
        self.assertEqual(os.stat(notes).st_mode & 0o777, 0o640)
        # The workspace saved it, so "Saved notes.txt" shows at the right of the top bar.
        shot = Image.open(q.screenshot(os.path.join(self.home.root, "saved.png"))).convert("RGB")
        self.assertIsNotNone(ImageChops.difference(typed.crop((600, 0, 1000, 30)), shot.crop((600, 0, 1000, 30))).getbbox())
        backups = self.home.backups()
        self.assertEqual([os.path.basename(b) for b in backups], ["notes.txt.1"])
        with open(backups[0]) as f:
            self.assertEqual(f.read(), before)


    def open_and_type(self, q, path, text):
        q.send("open " + path)
        q.screenshot(os.path.join(self.home.root, "opened.png"))
        wid = str(q.window_id(self.x.display))
        self.click(q, *q.pane("Text").off(403, 104))
        self.xdo("type", "--delay", "60", text)
        self.settle()
        return wid

    def test_a_file_opened_from_files_takes_the_typing_without_a_click_in_its_text(self):
        project = self.example_project()
        notes = os.path.join(project, "assets", "notes.txt")
        before = read(notes)
        q = self.start(project)
        q.wait_listening()
        # The file opened by a click on its search result in Files: the typing after it goes to the
        # start of the opened text.
        self.click(q, *q.pane("Files").off(90, 10))
        self.xdo("type", "--delay", "80", "notes")
        q.wait_settled(quiet=0.3, timeout=10)
        self.click(q, *q.pane("Files").off(60, 40))
        q.wait_settled(quiet=0.3, timeout=10)
        self.xdo("type", "--delay", "80", "Zed")
        self.settle()
        self.press("ctrl", "s")
        self.assertTrue(harness.wait_for(lambda: read(notes) != before, timeout=10), q.output())
        self.assertEqual(read(notes), "Zed" + before)

    def test_keys_reach_the_text_view_after_the_files_tree_was_used(self):
        project = self.example_project()
        notes = os.path.join(project, "assets", "notes.txt")
        lines = read(notes).split("\n")
        q = self.start(project)
        q.wait_listening()
        q.screenshot(os.path.join(self.home.root, "start.png"))
        # A click on a row of the Files tree makes it the active tree.
        self.click(q, *q.pane("Files").off(52, 91))
        q.send("open " + notes)
        q.screenshot(os.path.join(self.home.root, "opened.png"))
        # The start of the first line, then Down, a letter, Return, a letter, Ctrl+S.
        self.click(q, *q.pane("Text").off(3, 52))
        self.xdo("key", "Home")
        self.settle()
        self.press("Down")
        self.xdo("type", "--delay", "80", "D")
        self.settle()
        self.press("Return")
        self.xdo("type", "--delay", "80", "R")
        self.settle()
        self.press("ctrl", "s")

        def saved_r():
            with open(notes) as f:
                return "R" in f.read().split("\n")[2]
        harness.wait_for(saved_r, timeout=20)
        with open(notes) as f:
            after = f.read().split("\n")
        self.assertEqual(after[:4], [lines[0], "D", "R" + lines[1], lines[2]], q.output())

    def test_closing_with_unsaved_changes_asks_and_discard_keeps_the_file(self):
        project = self.example_project()
        notes = os.path.join(project, "assets", "notes.txt")
        before = read(notes)
        q = self.start(project)
        q.wait_listening()
        wid = self.open_and_type(q, notes, "Lost")
        editing = q.image()
        harness.request_close(self.x.display, int(wid))
        self.assertTrue(q.wait_changed(editing), "no question")
        self.assertIsNone(q.proc.poll(), "closed without asking")
        q.screenshot(os.path.join(self.home.root, "asking.png"))
        self.answer_question("d")
        self.assertEqual(q.wait_exit(), 0)
        with open(notes) as f:
            self.assertEqual(f.read(), before)

    def test_layout_with_unsaved_changes_asks_and_cancel_keeps_the_edit(self):
        project = self.example_project()
        notes = os.path.join(project, "assets", "notes.txt")
        q = self.start(project)
        q.wait_listening()
        self.open_and_type(q, notes, "Kept")
        edited = q.screenshot(os.path.join(self.home.root, "edited.png"))
        q.send("layout")
        # The question waits for the typed keys still queued, then shows in the middle of the window.
        middle = (300, 250, 700, 450)
        self.assertTrue(harness.wait_for(lambda: ImageChops.difference(
            Image.open(edited).convert("RGB").crop(middle), q.image(middle)).getbbox() is not None, 20),
            "no question before the layout was reset")
        self.press("Escape")
        self.press("ctrl", "s")

        def kept():
            with open(notes) as f:
                return "Kept" in f.read()
        harness.wait_for(kept, timeout=20)
        with open(notes) as f:
            self.assertIn("Kept", f.read(), "the edit did not survive the cancelled layout")
        self.assertTrue(os.path.exists(edited))

    def test_save_as_asks_the_dialog_and_writes_the_chosen_file(self):
        project = self.example_project()
        notes = os.path.join(project, "assets", "notes.txt")
        chosen = os.path.join(project, "assets", "copy.txt")
        # A stand-in for the native dialog: it logs its arguments and answers with a path.
        stub_path, log = self.zenity_answering(chosen)
        q = self.start(project, env_extra={"PATH": stub_path})
        q.wait_listening()
        q.send("open " + notes)
        q.screenshot(os.path.join(self.home.root, "opened.png"))
        self.click(q, *q.pane("Text").off(403, 104))
        before = Image.open(q.screenshot(os.path.join(self.home.root, "before.png"))).convert("RGB")
        self.press("ctrl", "shift", "s")
        harness.wait_for(lambda: os.path.exists(chosen), timeout=20)
        self.assertTrue(os.path.exists(chosen), q.output())
        with open(chosen) as f, open(notes) as g:
            self.assertEqual(f.read(), g.read())
        # "Saved copy.txt" appears at the right end of the top bar.
        after = Image.open(q.screenshot(os.path.join(self.home.root, "after.png"))).convert("RGB")
        box = ImageChops.difference(before.crop((600, 0, 1000, 30)), after.crop((600, 0, 1000, 30))).getbbox()
        self.assertIsNotNone(box, "no status text at the right of the top bar")
        with open(log) as f:
            args = f.read().split("\n")
        self.assertIn("--save", args)
        self.assertIn("--filename=" + os.path.join(project, "assets") + "/notes.txt", args)


if __name__ == "__main__":
    unittest.main()
