"""Files renamed, moved and trashed in the Files tool while a tool has them open with unsaved edits:
the tool follows a rename and a move (the next Ctrl+S writes to the new path, the old one is not made
again), and after the trash the next Ctrl+S asks where to save and writes nothing back. Every
operation is made through the Files tool's own UI: its row menu's Rename with the name typed in
place, a row dragged onto a folder, its row menu's Delete with the question's "Move to Trash". The
file saved where the user said is then changed by another program into content the tool's reader
refuses: the tool asks, and Ctrl+S writes nothing over it until the user overwrites it. One quorlin
per tool (Braidline, Character, Dialog, the Header Editor), in the default 1000 x 700 window, on a
copy of the example project."""

import os
import shutil
import sys
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from test_lost_work import randomize_then_dial_the_belly, read, rename_the_intro, show_the_controls, \
    show_the_outline_and_fit, spot, type_into_the_first_line, type_into_the_title  # noqa: E402

# The Files pane heads the left column: rows 24 points apart from the first, 8 more after an open
# folder's body; labels start at x 24 and 16 further right per level.
FIRST_ROW = 107
ROW_STEP = 24
MENU = 120  # right of the names: the row menu opens where the pointer is
MOVE_TO_TRASH = (432, 367)


def row_y(i, open_folders=0):
    return FIRST_ROW + i * ROW_STEP + 8 * open_folders


class Tool:
    """One tool: the asset it edits (its folder, at `row` of the opened assets folder, is opened in
    the tree), how it is brought up and edited (the n'th edit writes something the n-1'th did not),
    and where a click gives its pane the keys without changing the document."""

    def __init__(self, name, folder, row, asset, show, edit, keys_at, prepare=lambda project: None,
                 broken=None, overwrite=None, companions=()):
        self.name, self.folder, self.row, self.asset = name, folder, row, asset
        self.show, self.edit, self.keys_at, self.prepare = show, edit, keys_at, prepare
        # The extensions of the files a save writes beside the document, which go where it goes.
        self.companions = companions
        # Content the tool's reader refuses, if any, and how the user then writes their version.
        self.broken, self.overwrite = broken, overwrite


def open_in_braidline(t, q, path):
    q.send_shown("open " + path)
    q.pane("Braidline")
    show_the_outline_and_fit(t, q)


def open_in_character(t, q, path):
    """The Character tool's Controls tab in the right dock; with nothing loaded yet it lists the
    library's characters, and a click on one has the workspace open it there."""
    show_the_controls(t, q)
    q.wait_settled()
    t.click(q, *spot(q, "Character", 0, 44, 80))  # knight, the library's second character


def dial_the_belly(t, q, n):
    """Randomize first (its status of one line puts the tabs below it in their places), then the
    Body tab of the Character's Controls and its belly dial, set to another value each time."""
    randomize_then_dial_the_belly(t, q, ("0.5", "0.25", "0.75")[n])


def overwrite_the_story(t, q):
    """The Braidline's "File changed on disk" question, answered Overwrite from the keyboard."""
    t.answer_question("o")


def header_editor_keys(q):
    """The empty end of the Header Editor's menu row: its pane takes the keys, no field does."""
    return q.pane("Header Editor").at(0.9, 0.07)


def the_header_editors_question(t, q):
    """Alt+O answers the banner: this version is written."""
    t.click(q, *header_editor_keys(q))
    t.press("alt", "o")


def knight_in_the_library(project):
    shutil.copyfile(os.path.join(project, "assets", "characters", "hero.mesh"),
                    os.path.join(project, "assets", "library", "knight.mesh"))


class FilesFollowed(harness.QuorlinTest):
    def shot(self, q, name):
        folder = os.environ.get("LOST_WORK_SHOTS", self.home.root)
        with Image.open(q.screenshot(os.path.join(folder, name + ".png"))) as image:
            return image.convert("RGB")

    def launch(self, project, chosen):
        """quorlin with trash in the throwaway home and a stand-in for the native save dialog that
        answers `chosen`."""
        stub_path, self.dialog_log = self.zenity_answering(chosen)
        # The Header Editor opens the looks through their schema.
        schemas = os.path.join(self.home.config, "header-editor")
        os.makedirs(schemas, exist_ok=True)
        shutil.copyfile(os.path.join(project, "assets", "characters", "look.schema"),
                        os.path.join(schemas, "look.schema"))
        q = self.start(project, cwd=project, env_extra={
            "PATH": stub_path, "XDG_DATA_HOME": os.path.join(self.home.root, "data"),
            "SDL_AUDIODRIVER": "dummy"})
        q.wait_listening()
        return q

    def open_folder(self, q, row):
        """assets (the first row), then its folder at `row`, by their disclosure triangles, in a
        Files pane tall enough for the rows below them."""
        self.tall_files(q, 11)
        self.click(q, 16, row_y(0))
        q.wait_settled()
        self.click(q, 32, row_y(row))
        q.wait_settled()

    def row_menu(self, q, y, item):
        """The row menu of the row at y and its item'th entry (0 New file, 1 New folder, 2 Rename,
        3 Delete past the separator)."""
        self.click(q, MENU, y, "3")
        q.wait_settled()
        self.shot(q, "menu")
        self.click(q, MENU + 30, y + 17 + 19 * item + (6 if item >= 3 else 0))
        q.wait_settled(restless=True, timeout=5)  # a rename's field blinks its caret

    def save(self, q, tool):
        self.click(q, *(tool.keys_at(q) if callable(tool.keys_at) else tool.keys_at))
        self.press("ctrl", "s")

    def followed(self, q, tool, what, gone, now, before):
        """After the Files tool's operation made `now` of `gone`: Ctrl+S writes the edit to `now`
        and makes nothing at `gone`."""
        self.assertTrue(harness.wait_for(lambda: os.path.exists(now)), q.output())
        self.shot(q, tool.name + "-" + what)
        self.save(q, tool)
        self.assertTrue(harness.wait_for(lambda: os.path.exists(now) and read(now) != before, timeout=10),
                        "Ctrl+S did not write the file after it was " + what)
        self.assertFalse(os.path.exists(gone), "Ctrl+S made the file again where it was before it was " + what)

    def check(self, tool):
        project = self.example_project()
        tool.prepare(project)
        folder = os.path.join(project, "assets", tool.folder)
        old = os.path.join(folder, tool.asset)
        original = read(old)
        ext = os.path.splitext(tool.asset)[1]
        chosen = os.path.join(project, "assets", "kept" + ext)
        q = self.launch(project, chosen)
        self.open_folder(q, tool.row)
        tool.show(self, q, old)
        q.wait_settled(quiet=0.3, restless=True, timeout=10)
        tool.edit(self, q, 0)
        self.shot(q, tool.name + "-edited")

        # Renamed in place through the row menu.
        renamed = os.path.join(folder, "renamed" + ext)
        y = row_y(tool.row + 1 + self.index_in(folder, tool.asset), 1)
        self.row_menu(q, y, 2)
        self.press("ctrl", "a")
        self.xdo("type", "--delay", "60", "renamed" + ext)
        self.press("Return")
        self.followed(q, tool, "renamed", old, renamed, original)

        # Dragged onto the characters folder (the row above story), then edited again and saved.
        tool.edit(self, q, 1)
        before = read(renamed)
        y = row_y(tool.row + 1 + self.index_in(folder, "renamed" + ext), 1)
        target_row = 2 if tool.folder != "characters" else 1
        target = row_y(target_row)
        self.drag_through(q, [(60, y)] + [(60, yy) for yy in range(y - 6, target, -8)] + [(60, target)])
        moved = os.path.join(project, "assets", "characters" if target_row == 2 else "art", "renamed" + ext)
        self.followed(q, tool, "moved", renamed, moved, before)
        for companion in tool.companions:
            self.assertFalse(os.path.exists(os.path.splitext(renamed)[0] + companion),
                             companion + " left behind by the move")

        # Trashed through the row menu's Delete and its question; the next Ctrl+S asks where.
        tool.edit(self, q, 2)
        before = read(moved)
        # The moved file is listed in the opened target folder only when it is open: the tree
        # lists it under its folder, closed, so it is found by opening that folder.
        self.click(q, 32, target)
        q.wait_settled()
        moved_folder = os.path.dirname(moved)
        y = row_y(target_row + 1 + self.index_in(moved_folder, "renamed" + ext), 1)
        self.row_menu(q, y, 3)
        self.shot(q, tool.name + "-asking")
        self.click(q, *MOVE_TO_TRASH)
        self.assertTrue(harness.wait_for(lambda: not os.path.exists(moved)), q.output())
        # The trash went through the store, which the document follows from that frame on.
        self.settle(q)
        self.shot(q, tool.name + "-trashed")
        for companion in tool.companions:
            self.assertFalse(os.path.exists(os.path.splitext(moved)[0] + companion),
                             companion + " left behind by the trash")
        self.save(q, tool)
        self.assertTrue(harness.wait_for(lambda: os.path.exists(chosen)), "no Save As after the trash\n" + q.output())
        self.assertNotEqual(read(chosen), before)
        self.assertFalse(os.path.exists(moved), "Ctrl+S wrote the trashed file back")
        with open(self.dialog_log) as f:
            self.assertIn("--save", f.read().split("\n"))
        if tool.broken:
            self.unreadable(q, tool, chosen)

    def unreadable(self, q, tool, path):
        """Another program makes the file the tool saved into content its reader refuses: the
        tool asks, Ctrl+S writes nothing over it, and once the user chose their version the next
        Ctrl+S writes it."""
        tool.edit(self, q, 0)
        q.wait_settled(quiet=0.3, restless=True, timeout=5)
        before = self.shot(q, tool.name + "-before-broken")
        with open(path, "wb") as f:
            f.write(tool.broken)

        def asked():
            now = self.shot(q, tool.name + "-unreadable")
            return sum(1 for a, b in zip(before.getdata(), now.getdata()) if max(abs(x - y) for x, y in zip(a, b)) > 40)
        self.assertTrue(harness.wait_for(lambda: asked() > 300, timeout=15), "no question; output:\n" + q.output())
        self.save(q, tool)
        self.assertTrue(harness.stays(lambda: read(path) == tool.broken, 1.0),
                        "Ctrl+S wrote over the file its reader refuses")
        tool.overwrite(self, q)
        self.save(q, tool)
        self.assertTrue(harness.wait_for(lambda: read(path) != tool.broken, timeout=10),
                        "the overwrite wrote nothing; output:\n" + q.output())

    @staticmethod
    def index_in(folder, name):
        """The row of `name` among its folder's rows: folders first, then files, by name."""
        entries = sorted(os.listdir(folder))
        folders = [e for e in entries if os.path.isdir(os.path.join(folder, e))]
        files = [e for e in entries if not os.path.isdir(os.path.join(folder, e))]
        return (folders + files).index(name)

    def test_braidline(self):
        # A subheader before any header does not read; its question is the window at the top.
        self.check(Tool("Braidline", "story", 4, "evening.brdx", open_in_braidline,
                        lambda t, q, n: rename_the_intro(t, q), lambda q: q.pane("Braidline", 0).at(0.89, 0.94),
                        broken=b"## orphan\n",
                        overwrite=overwrite_the_story, companions=(".brlx",)))

    def test_character(self):
        # A recipe of two scenes does not read; its question is the banner atop the Controls.
        self.check(Tool("Character", "library", 3, "knight.mesh", open_in_character, dial_the_belly,
                        lambda q: q.pane("Character", 1).at(0.5, 0.52),
                        prepare=knight_in_the_library, broken=b"# Scenes\n\n## one\n\n## two\n",
                        # Keep mine, in the banner of the default layout's 245 point wide Controls.
                        overwrite=lambda t, q: t.answer_question("o")))

    def test_header_editor(self):
        # Text that is not UTF-8 does not read; its question is the banner above the sections.
        self.check(Tool("Header Editor", "characters", 2, "hero.look", lambda t, q, path: q.send("open " + path),
                        lambda t, q, n: type_into_the_title(t, q),
                        header_editor_keys, broken=b"title Jos\xe9\n",
                        overwrite=the_header_editors_question))

    def test_dialog(self):
        self.check(Tool("Dialog", "story", 4, "intro.pk", lambda t, q, path: q.send("open " + path),
                        lambda t, q, n: type_into_the_first_line(t, q),
                        lambda q: harness.DialogSpots(q.pane("Dialog")).first_line()))



if __name__ == "__main__":
    unittest.main()
