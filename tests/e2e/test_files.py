"""The Files tool end to end: a project's files in the tree, a new file named through the tree, a text
file opened in the Text tool from its row, and a file moved to the throwaway home's trash."""

import os
import sys
import time
import unittest

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

# Window coordinates in the default layout: the Files pane heads the left column, its search field on
# top and the tree's first row under it; rows are 24 points apart and an open folder's body is followed
# by 8 more. Labels start at x 24 for top-level rows and 16 further right per level.
FIRST_ROW = 107
ROW_STEP = 24
TREE_BOX = (30, 92, 165, 392)  # label text only: right of the depth bars, left of the removal buttons
TEXT_POINT = (403, 104)  # inside the Text tool's view, from the top left corner of its pane


def row_y(i):
    return FIRST_ROW + i * ROW_STEP



def tree_box(files):
    """The Files tree's label text, within the Files pane as drawn."""
    left, top, _, bottom = files.body
    return left + 22, top + 28, left + 157, bottom - 4


def text_bands(image, box=TREE_BOX):
    """The rows of label text in the Files tree (within `box`, of the tree's labels), as (top,
    bottom) pixel ranges; the weak text of an empty browser is too dim to count."""
    crop = image.crop(box).convert("L")
    width, height = crop.size
    pixels = crop.load()
    lit = [any(pixels[x, y] > 200 for x in range(width)) for y in range(height)]
    bands, start = [], None
    for y, on in enumerate(lit + [False]):
        if on and start is None:
            start = y
        elif not on and start is not None:
            # Glyph parts a few pixels apart (a descender under its letter) belong to one row.
            if bands and box[1] + start - bands[-1][1] < 6:
                bands[-1] = (bands[-1][0], box[1] + y)
            else:
                bands.append((box[1] + start, box[1] + y))
            start = None
    return bands


class FilesTool(harness.QuorlinTest):
    def setUp(self):
        super().setUp()
        self.data = os.path.join(self.home.root, "data")
        self.project = self.example_project()

    def launch(self, *args):
        # Trash goes under XDG_DATA_HOME; pointing it into the throwaway home keeps the user's own
        # trash out of reach.
        self.q = self.start(*args, env_extra={"XDG_DATA_HOME": self.data})
        self.q.wait_listening()
        self.wid = str(self.q.window_id(self.x.display))
        # The assets folder open shows eleven rows, one more when a file is made: a window this tall
        # has room for them.
        self.resize(self.q, 1000, 900)
        self.files = self.tall_files(self.q, 12)
        return self.q

    def click(self, x, y, button="1"):
        super().click(self.q, x, y, button)

    def second_click_renames(self, y):
        """The second click on the selected row at `y`, apart from the first (two clicks within the
        double-click time are a double-click, which never renames), then the wait for the name field
        it opens once the double-click time is past."""
        harness.user_pause(0.6)
        row = (self.files.body[0], y - 8, self.files.body[2], y + 8)
        before = self.q.image(row)
        self.click(66, y)
        self.q.wait_changed(before, box=row, timeout=10)
        self.q.frames()

    def tap(self, key):
        self.press(key)

    def shot(self, name):
        return Image.open(self.q.screenshot(os.path.join(self.home.root, name))).convert("RGB")

    def bands_of(self, name):
        return self.shot(name), tree_box(self.files)

    def open_assets(self):
        """Opens the top-level assets folder (first row) with its disclosure triangle."""
        # The project's four rows first: a click before they are listed is lost.
        self.assertTrue(harness.wait_for(lambda: len(text_bands(*self.bands_of("closed.png"))) == 4), "no project rows")
        self.click(16, row_y(0))
        self.assertTrue(harness.wait_for(lambda: len(text_bands(*self.bands_of("assets.png"))) == 11, timeout=10),
                        "assets did not open")

    def type_and_save_into(self, path, before):
        """Types "Zed" into the Text tool's view and saves with Ctrl+S: the file at `path` must then
        hold `before` with that word added."""
        self.click(*self.q.pane("Text").off(*TEXT_POINT))
        self.xdo("type", "--delay", "60", "Zed")
        self.q.frames()
        self.xdo("keydown", "ctrl")
        self.tap("s")
        self.xdo("keyup", "ctrl")

        def text():
            with open(path) as f:
                return f.read()
        self.assertTrue(harness.wait_for(lambda: "Zed" in text()), self.q.output())
        self.assertEqual(text().replace("Zed", "", 1), before)

    def test_project_from_the_socket_lists_its_files_without_ignored_names(self):
        os.makedirs(os.path.join(self.project, "target", "debug"))
        os.makedirs(os.path.join(self.project, ".git"))
        with open(os.path.join(self.project, ".env"), "w") as f:
            f.write("SECRET=1\n")
        self.launch()
        empty = self.shot("empty.png")
        self.assertEqual(text_bands(empty, tree_box(self.files)), [], "rows before any project")
        self.q.send("project " + self.project)
        listed = self.shot("listed.png")
        # assets, src, Cargo.toml, project.cfg: target, .git and .env stay out of the tree.
        bands = text_bands(listed, tree_box(self.files))
        self.assertEqual(len(bands), 4, bands)
        for i, (top, bottom) in enumerate(bands):
            self.assertTrue(top <= row_y(i) <= bottom, (i, bands))
        area = (0, 60, self.files.body[2] + 2, self.files.body[3])
        self.assertIsNotNone(ImageChops.difference(empty.crop(area), listed.crop(area)).getbbox())

    def test_new_file_from_the_row_menu_is_renamed_on_disk(self):
        self.launch(self.project)
        self.open_assets()
        # The menu belongs to the row area right of the name; it opens where the pointer is.
        x, y = 120, row_y(0)
        before = self.shot("before-menu.png")
        self.click(x, y, "3")
        menu = self.shot("menu.png")
        self.assertIsNotNone(ImageChops.difference(before, menu).getbbox(), "no row menu")
        self.click(x + 30, y + 17)  # "New file", its first item
        made = os.path.join(self.project, "assets", "New file")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(made)), self.q.output())
        # The new row is selected with its name field open and the whole name selected.
        self.shot("naming.png")
        self.xdo("type", "--delay", "60", "hero.txt")
        self.tap("Return")
        named = os.path.join(self.project, "assets", "hero.txt")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(named)), self.q.output())
        self.assertFalse(os.path.exists(made))
        self.assertEqual(os.path.getsize(named), 0)
        # assets now holds eight entries.
        self.assertEqual(len(text_bands(*self.bands_of("named.png"))), 12)

    def test_the_tree_follows_files_other_programs_make_and_remove_keeping_the_selection(self):
        self.launch(self.project)
        self.open_assets()
        self.click(66, row_y(6))  # notes.txt, selected (and opened)
        self.q.pane("Text")
        left = self.files.body[0]

        def row(image, i):
            return image.crop((left + 4, row_y(i) - 10, left + 150, row_y(i) + 10))
        selected = row(self.shot("selected.png"), 6)
        # A file made by another program sorts before notes.txt: the tree lists it at once, and the
        # selection stays on notes.txt one row down.
        made = os.path.join(self.project, "assets", "aaa.txt")
        with open(made, "w") as f:
            f.write("from outside\n")
        self.assertTrue(harness.wait_for(lambda: len(text_bands(*self.bands_of("made.png"))) == 12, timeout=3),
                        "the new file is not listed")
        self.assertIsNone(ImageChops.difference(selected, row(self.shot("moved.png"), 7)).getbbox(),
                          "the selection did not stay on notes.txt")
        os.remove(made)
        self.assertTrue(harness.wait_for(lambda: len(text_bands(*self.bands_of("removed.png"))) == 11, timeout=3),
                        "the removed file is still listed")
        self.assertIsNone(ImageChops.difference(selected, row(self.shot("back.png"), 6)).getbbox())

    def test_clicking_a_text_file_opens_it_in_the_text_tool(self):
        notes = os.path.join(self.project, "assets", "notes.txt")
        with open(notes) as f:
            before = f.read()
        self.launch(self.project)
        self.open_assets()
        text = self.q.pane("Text", shown=False)
        lower = (text.tab[0], text.tab[1], self.q.pane("Dialog").body[2], self.q.pane("Dialog").body[3])
        dialog = self.shot("before.png").crop(lower)
        self.click(66, row_y(6))  # assets/notes.txt under its four folders and meadow.mesh
        opened = self.shot("opened.png").crop(lower)
        self.assertIsNotNone(ImageChops.difference(dialog, opened).getbbox(), "nothing opened")
        # What is typed into the view and saved lands in notes.txt, so the view holds that file.
        self.type_and_save_into(notes, before)

    def test_a_second_click_renames_the_open_file_with_the_keys_and_its_view_follows(self):
        notes = os.path.join(self.project, "assets", "notes.txt")
        with open(notes) as f:
            before = f.read()
        self.launch(self.project)
        self.open_assets()
        # The first click opens notes.txt, and the Text tool it opens in is handed the keys. The
        # second, on the row now selected, opens it again and, once the double-click time is past,
        # starts renaming it: the name field must get the keys typed into it.
        self.click(66, row_y(6))
        self.q.pane("Text")
        self.second_click_renames(row_y(6))
        self.xdo("type", "--delay", "60", "plans.txt")
        self.tap("Return")
        renamed = os.path.join(self.project, "assets", "plans.txt")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(renamed)), self.q.output())
        self.assertFalse(os.path.exists(notes))

        # The open view follows the file: what is typed and saved lands under the new name.
        self.type_and_save_into(renamed, before)
        self.assertFalse(os.path.exists(notes))

    def red_text(self, name):
        """Pixels of the browser's refusal line (its red) in the Files pane."""
        shot = self.shot(name).crop(self.files.body)
        return sum(1 for r, g, b in shot.getdata() if r > 200 and g < 120 and b < 120)

    def rename_first_row(self):
        """Starts renaming the first row as a user does: a click opens the file, a second one on
        the row now selected, once the double-click time is past, opens its name field."""
        self.click(66, row_y(0))
        self.q.pane("Text")
        self.second_click_renames(row_y(0))

    def test_renaming_a_search_result_edits_its_name_and_a_name_with_a_slash_says_why(self):
        notes = os.path.join(self.project, "assets", "notes.txt")
        self.launch(self.project)
        self.open_assets()
        left, top, right, _ = self.files.body
        self.click((left + right) // 2, top + 12)  # the search field above the rows
        self.xdo("type", "--delay", "60", "notes")
        # One result, labelled assets/notes.txt; its name field holds only the name, so a prefix
        # typed before it stays in the same folder.
        self.assertTrue(harness.wait_for(lambda: len(text_bands(*self.bands_of("found.png"))) == 1), "no result")
        self.rename_first_row()
        self.shot("naming.png")
        self.tap("Home")
        self.xdo("type", "--delay", "60", "old_")
        self.tap("Return")
        renamed = os.path.join(self.project, "assets", "old_notes.txt")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(renamed)), self.q.output())
        self.assertFalse(os.path.exists(notes))
        self.assertEqual(self.red_text("renamed.png"), 0)

        # A name with "/" is refused, and the browser says so above its rows.
        self.rename_first_row()
        self.press("ctrl", "a")
        self.xdo("type", "--delay", "60", "a/b.txt")
        self.tap("Return")
        self.assertTrue(harness.wait_for(lambda: self.red_text("refused.png") > 100), "the refusal is not shown")
        self.assertTrue(os.path.exists(renamed))
        self.assertFalse(os.path.exists(os.path.join(self.project, "assets", "a")))

    def test_delete_asks_and_moves_the_file_to_the_homes_trash(self):
        notes = os.path.join(self.project, "assets", "notes.txt")
        with open(notes) as f:
            before = f.read()
        self.launch(self.project)
        self.open_assets()
        # A click on notes.txt would open it, and the opened Text tool would take the keys: the row
        # is reached from the assets folder's row with the keyboard, past four folders and meadow.mesh.
        self.click(66, row_y(0))
        for _ in range(6):
            self.tap("Down")
        listed = self.shot("selected.png")
        self.tap("Delete")
        asking = self.shot("asking.png")
        self.assertIsNotNone(ImageChops.difference(listed, asking).getbbox(), "no question")
        self.tap("Escape")
        self.shot("cancelled.png")
        self.assertTrue(os.path.exists(notes), "Escape trashed the file")

        # The row is still selected (a click on it now would start renaming it).
        self.tap("Delete")
        self.shot("asking-again.png")
        # "Move to Trash", the first button of the question centred in the window.
        width, height = self.q.image().size
        self.click(width // 2 - 68, height // 2 + 17)
        self.assertTrue(harness.wait_for(lambda: not os.path.exists(notes)), self.q.output())
        trashed = os.path.join(self.data, "Trash", "files", "notes.txt")
        self.assertTrue(os.path.exists(trashed), self.q.output())
        with open(trashed) as f:
            self.assertEqual(f.read(), before)
        with open(os.path.join(self.data, "Trash", "info", "notes.txt.trashinfo")) as f:
            info = f.read()
        self.assertIn("[Trash Info]", info)
        self.assertIn("Path=" + notes.replace(" ", "%20"), info)
        self.assertNotIn("Failed to trash", self.q.output())
        # The tree is listed afresh without the file.
        self.assertEqual(len(text_bands(*self.bands_of("trashed.png"))), 10)


if __name__ == "__main__":
    unittest.main()
