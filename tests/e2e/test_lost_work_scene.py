"""No Scene work lost: the scene open and modified while the Files tool renames, trashes and moves its
file follows it (the next Ctrl+S writes where the file now is, and a trashed file asks where to save
instead of writing it back); an outside change the scene cannot load shows the reader's error and is
never saved over; and the close question names the scene. One quorlin per test, in the default
1000 x 700 window, on a copy of the example project."""

import os
import sys
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from test_files import row_y  # noqa: E402
from test_lost_work import changed, duplicate_the_rock, read, write  # noqa: E402

# The Files tree with the assets folder open: its four folders, then the scene's row.
LIBRARY_ROW, SCENE_ROW = 3, 5
# The "Objects" heading of the Scene's hierarchy, from its pane's top left corner: a click there
# makes the Scene the pane Ctrl+S saves.
SCENE_PANE = (92, 7)
# "Move to Trash", the first button of the Files tool's question.
MOVE_TO_TRASH = (432, 367)
# The title bar of the question about the file on disk, which sits over the top of the Scene's
# viewport, where the view shows only sky.
SCENE_QUESTION = (345, 106, 420, 120)
# The close question's box, over the scene's own question.
CLOSE_QUESTION = (366, 302, 634, 398)


class SceneFiles(harness.QuorlinTest):
    def shot(self, q, name):
        return Image.open(q.screenshot(os.path.join(self.home.root, name + ".png"))).convert("RGB")

    def launch(self, chosen=None):
        """quorlin on the example project with the scene open and the assets folder shown in Files;
        trash goes into the test's home, and a save dialog answers `chosen`."""
        self.project = self.example_project()
        stub_path, self.dialogs = self.zenity_answering(chosen or "")
        q = self.start(self.project, env_extra={"XDG_DATA_HOME": os.path.join(self.home.root, "data"),
                                                "PATH": stub_path})
        q.wait_listening()
        self.scene = os.path.join(self.project, "assets", "meadow.mesh")
        before = q.image()
        q.send("open " + self.scene)
        self.assertTrue(q.wait_changed(before), "nothing opened; output:\n" + q.output())
        # The scene's row in full sight, above the hierarchy.
        self.tall_files(q, SCENE_ROW + 1)
        self.click(q, 16, row_y(0))
        return q

    def select_scene_row(self, q):
        """The scene's row in Files, reached from the assets row with the keyboard (a click on it
        would open it)."""
        self.click(q, 66, row_y(0))
        for _ in range(SCENE_ROW):
            self.press("Down")

    def save_scene(self, q):
        self.click(q, *q.pane("Scene", 0).off(*SCENE_PANE))
        self.press("ctrl", "s")

    def assert_saved(self, path, copies):
        self.assertTrue(harness.wait_for(lambda: os.path.exists(path) and read(path).count(b"@object Rock.") == copies),
                        "the scene was not saved to " + path)

    def test_renamed_trashed_and_moved_in_files_the_scene_saves_where_its_file_is(self):
        assets = os.path.join(self.home.root, "game", "assets")
        kept = os.path.join(assets, "kept.mesh")
        q = self.launch(chosen=kept)
        duplicate_the_rock(self, q)

        # Renamed: Ctrl+S writes the new name; the old one is not made again.
        self.select_scene_row(q)
        self.press("F2")
        self.press("ctrl", "a")
        self.xdo("type", "--delay", "60", "field.mesh")
        self.press("Return")
        field = os.path.join(assets, "field.mesh")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(field)), q.output())
        self.save_scene(q)
        self.assert_saved(field, 1)
        self.assertFalse(os.path.exists(self.scene), "the old name was written again")
        self.shot(q, "renamed-saved")

        # Trashed while modified: Ctrl+S asks where to save, and the trashed file stays away.
        duplicate_the_rock(self, q)
        self.select_scene_row(q)
        asking = q.image()
        self.press("Delete")
        q.wait_changed(asking)
        self.click(q, *MOVE_TO_TRASH)
        self.assertTrue(harness.wait_for(lambda: not os.path.exists(field)), q.output())
        self.assertTrue(os.path.exists(os.path.join(self.home.root, "data", "Trash", "files", "field.mesh")))
        # The trash went through the store, which the scene's document follows from that frame on.
        self.settle(q)
        self.shot(q, "trashed")
        self.save_scene(q)
        self.assertTrue(harness.wait_for(lambda: os.path.exists(self.dialogs)), "no save dialog")
        self.assertIn("--save", read(self.dialogs).decode())
        self.assert_saved(kept, 2)
        self.assertFalse(os.path.exists(field), "the trashed file was written back")

        # Moved into the library folder with the pointer: the next save goes there.
        self.drag_through(q, [(70, row_y(SCENE_ROW))] + [(66, y) for y in range(row_y(SCENE_ROW) - 8,
                                                                                    row_y(LIBRARY_ROW) - 1, -8)])
        moved = os.path.join(assets, "library", "kept.mesh")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(moved)), "not moved; output:\n" + q.output())
        duplicate_the_rock(self, q)
        self.save_scene(q)
        self.assert_saved(moved, 3)
        self.assertFalse(os.path.exists(kept), "the old place was written again")
        self.shot(q, "moved-saved")

    def test_an_unreadable_outside_change_is_shown_and_the_close_question_names_the_scene(self):
        q = self.launch()
        duplicate_the_rock(self, q)
        edited = self.shot(q, "edited")
        theirs = read(self.scene) + b"\n@object \xff\n"
        write(self.scene, theirs)
        self.assertTrue(harness.wait_for(lambda: changed(edited, self.shot(q, "asked"), SCENE_QUESTION) > 300,
                                         timeout=15), "no question; output:\n" + q.output())
        self.save_scene(q)
        self.assertTrue(harness.stays(lambda: read(self.scene) == theirs, 1.0),
                        "Ctrl+S wrote over a file the scene cannot read")

        # The window's close asks about the scene; cancel keeps it open, discard closes.
        for answer in ("Escape", "d"):
            before = self.shot(q, "before-close")
            harness.request_close(self.x.display, q.window_id(self.x.display))
            self.assertTrue(harness.wait_for(lambda: changed(before, self.shot(q, "closing"), CLOSE_QUESTION) > 300,
                                             timeout=15), "no close question")
            if answer == "Escape":
                self.press(answer)
                self.assertTrue(harness.stays(lambda: q.proc.poll() is None, 0.8), "closed without the answer")
            else:
                self.answer_question(answer)
        self.assertEqual(q.wait_exit(), 0)
        self.assertEqual(read(self.scene), theirs)

    def test_save_as_into_another_folder_names_the_same_files_from_there(self):
        """characters/hero.mesh imports ../library/hat.mesh and names two images, one beside it and
        one that is not there; its copy saved into characters/deep names the import and the image from
        there, and keeps the missing one as written. The original is not touched."""
        self.project = self.example_project()
        characters = os.path.join(self.project, "assets", "characters")
        hero = os.path.join(characters, "hero.mesh")
        text = read(hero).replace(b"@import ../library/hat.mesh\n",
                                  b"@import ../library/hat.mesh\n\n# Textures\n\nskin_map body.png\nlost lost.png\n\n", 1)
        write(hero, text)
        os.makedirs(os.path.join(characters, "deep"))
        copy = os.path.join(characters, "deep", "hero_deep.mesh")
        stub_path, _ = self.zenity_answering(copy)
        q = self.start(self.project, env_extra={"PATH": stub_path})
        q.wait_listening()
        before = q.image()
        q.send("open " + hero)
        self.assertTrue(q.wait_changed(before), "nothing opened; output:\n" + q.output())
        self.click(q, *q.pane("Scene", 0).off(*SCENE_PANE))
        self.press("ctrl", "shift", "s")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(copy)), "not saved; output:\n" + q.output())
        saved = read(copy).decode()
        for line in ("@import ../../library/hat.mesh\n", "skin_map ../body.png\n", "lost lost.png\n"):
            self.assertIn(line, saved)
        self.assertEqual(read(hero), text)
        self.shot(q, "saved-as")


if __name__ == "__main__":
    unittest.main()
