"""No work lost in the Song, Text and Header Editor tools when the Files tool renames or trashes an
open, modified file, when the file changes on disk into something its reader refuses, and when the
window closes over their edits. One quorlin per test, in the default 1000 x 700 window, on a copy of
the example project; one X server for the table."""

import os
import sys
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from test_files import row_y, text_bands, tree_box  # noqa: E402
from test_lost_work import QUESTION_BOX, add_a_note, changed, read, tall_song_sheet, top_of, \
    type_at_the_end_of_the_first_line, type_into_the_title, write  # noqa: E402

# The rows of the Files tree once assets is open: assets, its four folders, meadow.mesh, notes.txt,
# theme.track.
NOTES_ROW, THEME_ROW = 6, 7
# The Song tool's sheet once made tall, left of its inspector, from the pane's top left corner.
SONG_SHEET = (221, 194, 375, 534)
# The question "Move to Trash" of the Files tool, its first button centred in the window.
MOVE_TO_TRASH = (432, 367)


class LostWorkSongText(harness.QuorlinTest):
    def shot(self, q, name):
        folder = os.environ.get("LOST_WORK_SHOTS", self.home.root)
        with Image.open(q.screenshot(os.path.join(folder, name + ".png"))) as image:
            return image.convert("RGB")

    def launch(self, project):
        """quorlin on the project with silent audio, the trash in the throwaway home, and a file
        dialog that notes that it was asked and answers what `choose` wrote."""
        self.answer = os.path.join(self.home.root, "zenity.answer")
        stub_path, self.asked_log = self.zenity_logging("cat %s" % self.answer)
        q = self.start(project, cwd=project, env_extra={
            "SDL_AUDIODRIVER": "dummy", "XDG_DATA_HOME": os.path.join(self.home.root, "data"),
            "PATH": stub_path})
        q.wait_listening()
        return q

    def choose(self, path):
        with open(self.answer, "w") as f:
            f.write(path + "\n")
        return path

    def open_assets(self, q):
        """The Files tree's assets folder opened with its disclosure triangle, in a Files pane
        dragged taller. A click in the Hierarchy's empty body first: right after typing in the Text
        tool, the press on the split handle does not start a drag."""
        self.click(q, *q.pane("Files").off(90, 316))
        files = tree_box(self.tall_files(q, 11))
        self.assertTrue(harness.wait_for(lambda: len(text_bands(self.shot(q, "files"), files)) == 4), "no project rows")
        self.click(q, 16, row_y(0))
        # Its eleven rows, or as many as the pane shows.
        self.assertTrue(harness.wait_for(lambda: len(text_bands(self.shot(q, "assets"), files)) >= 9, timeout=10),
                        "assets did not open")

    def select_row(self, q, row):
        """The row reached from the assets folder's row with the keyboard: a click on a file's row
        would open it."""
        self.click(q, 66, row_y(0))
        for _ in range(row):
            self.press("Down")

    def rename_row(self, q, row, name, folder=None):
        """Renames the row `row` below the assets folder's, or below its subfolder `folder` opened
        with the Right key."""
        if folder is None:
            self.select_row(q, row)
        else:
            self.select_row(q, folder)
            self.press("Right")
            for _ in range(row):
                self.press("Down")
        self.press("F2")
        self.press("ctrl", "a")
        self.xdo("type", "--delay", "60", name)
        self.press("Return")

    def trash_row(self, q, row):
        self.select_row(q, row)
        asking = q.image()
        self.press("Delete")
        q.wait_changed(asking)
        self.click(q, *MOVE_TO_TRASH)

    def open_song_and_add_a_note(self, q, project):
        track = os.path.join(project, "assets", "theme.track")
        q.send_shown("open " + track)
        q.pane("Song")
        tall_song_sheet(self, q)
        left, top, right, bottom = q.pane("Song").body
        sheet = (left + SONG_SHEET[0], top + SONG_SHEET[1], min(right, left + SONG_SHEET[2]),
                 min(bottom, top + SONG_SHEET[3]))
        q.wait_settled(sheet)
        opened = self.shot(q, "song-opened")
        add_a_note(self, q)
        self.assertTrue(harness.wait_for(lambda: changed(opened, self.shot(q, "song-edited"), sheet) > 20),
                        "the note shows nothing")
        # The split back where it stood, so the panes beside the Song's (the Files tree) show again.
        x, y = self.split_above(q, q.pane("Song"))
        self.drag_through(q, [(x, y)] + [(x, yy) for yy in range(y + 8, self.song_split[1], 40)] + [self.song_split])
        return track

    def test_song_renamed_in_files_then_the_close_question_saves_it_under_its_new_name(self):
        project = self.example_project()
        q = self.launch(project)
        track = self.open_song_and_add_a_note(q, project)
        before = read(track)
        self.open_assets(q)
        self.rename_row(q, THEME_ROW, "renamed.track")
        renamed = os.path.join(project, "assets", "renamed.track")
        self.closed_with_save(q, "song", track, renamed, before)

    def closed_with_save(self, q, name, old, renamed, before):
        """Once Files renamed `old` (its text `before`), the window's close question saves the
        edit under the new name and the window closes."""
        self.assertTrue(harness.wait_for(lambda: os.path.exists(renamed)), q.output())
        self.assertEqual(read(renamed), before)
        # The rename went through the store, which the document follows from that frame on.
        self.settle(q)
        shot = self.shot(q, name + "-renamed")
        harness.request_close(self.x.display, q.window_id(self.x.display))
        self.assertTrue(harness.wait_for(
            lambda: changed(shot, self.shot(q, name + "-asking"), QUESTION_BOX) > 300, timeout=15), "no question")
        self.answer_question("s")
        self.assertEqual(q.wait_exit(), 0, "the question came back instead of closing")
        self.assertNotEqual(read(renamed), before, "the edit was not saved under the new name")
        self.assertFalse(os.path.exists(old), "the edit was written under the old name")

    def trashed_then_saved(self, q, project, path, row, pane, kept_name):
        """Trashes the open, modified file in the Files tool; Ctrl+S in the tool's pane then asks
        where, and the dialog's answer gets the edit, while nothing is written back in its place."""
        self.open_assets(q)
        self.trash_row(q, row)
        self.assertTrue(harness.wait_for(lambda: not os.path.exists(path)), q.output())
        self.settle(q)
        self.shot(q, kept_name + "-trashed")
        kept = self.choose(os.path.join(project, "assets", kept_name))
        self.click(q, *pane())
        self.press("ctrl", "s")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(kept), timeout=10), q.output())
        self.assertTrue(os.path.exists(self.asked_log), "no Save As was asked")
        self.assertFalse(os.path.exists(path), "the trashed file was written back")
        return read(kept)

    def test_header_editor_renamed_in_files_then_the_close_question_saves_it_there(self):
        project = self.example_project()
        schemas = os.path.join(self.home.config, "header-editor")
        os.makedirs(schemas)
        with open(os.path.join(project, "assets", "characters", "look.schema"), "rb") as f:
            write(os.path.join(schemas, "look.schema"), f.read())
        q = self.launch(project)
        look = os.path.join(project, "assets", "characters", "hero.look")
        before = read(look)
        q.send_shown("open " + look)
        q.pane("Header Editor")
        type_into_the_title(self, q)
        self.open_assets(q)
        # characters (the assets' second row): body.png, cap.png, hero.look.
        self.rename_row(q, 3, "renamed.look", folder=2)
        renamed = os.path.join(project, "assets", "characters", "renamed.look")
        self.closed_with_save(q, "header", look, renamed, before)

    def test_song_trashed_in_files_stays_open_and_its_save_asks_where(self):
        project = self.example_project()
        q = self.launch(project)
        track = self.open_song_and_add_a_note(q, project)
        self.trashed_then_saved(q, project, track, THEME_ROW, lambda: q.pane("Song").at(0.5, 0.7), "kept.track")

    def test_song_changed_on_disk_into_what_does_not_read_asks_and_saves_nothing_over_it(self):
        project = self.example_project()
        q = self.launch(project)
        track = self.open_song_and_add_a_note(q, project)
        edited = self.shot(q, "song-before-outside")
        theirs = b"@nonsense-directive here\n"
        write(track, theirs)
        conflict = top_of("Song").on(q)
        self.assertTrue(harness.wait_for(
            lambda: changed(edited, self.shot(q, "song-unreadable"), conflict) > 300, timeout=10),
            "no question")
        self.press("ctrl", "s")
        self.assertTrue(harness.stays(lambda: read(track) == theirs, 1.0), "Ctrl+S wrote over the outside change")

    def test_text_trashed_in_files_stays_open_and_its_save_asks_where(self):
        project = self.example_project()
        q = self.launch(project)
        notes = os.path.join(project, "assets", "notes.txt")
        q.send_shown("open " + notes)
        q.pane("Text")
        type_at_the_end_of_the_first_line(self, q)
        self.assertIn(b"Z", self.trashed_then_saved(q, project, notes, NOTES_ROW, lambda: q.pane("Text").off(403, 104),
                                                    "kept.txt"))


if __name__ == "__main__":
    unittest.main()
