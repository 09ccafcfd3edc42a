"""No work lost in the picture tools (Draw, Shape, Image, Particles, and the Viewer's pending turns)
while the Files tool renames, moves or trashes their open file, or another program makes it
unreadable: a rename or move is followed by the next Ctrl+S, a trashed file's edits are saved where
the Save As dialog says (never written back under the old name), content the reader refuses is asked
about with the reader's error and never saved over, and the close question asks about the edits. One
quorlin per tool, in the default 1000 x 700 window, on a copy of the example project."""

import os
import sys
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from test_files import row_y, text_bands, tree_box  # noqa: E402
from test_lost_work import QUESTION_BOX, In, above_the_preview, changed, load_the_particles, read, spot, \
    type_into_a_slider, write  # noqa: E402

# The row menu opens at the pointer; its items are one line apart.
MENU_OPEN_IN_VIEWER = (30, 9)
MENU_RENAME = (30, 53)
MENU_DELETE = (30, 75)
MOVE_TO_TRASH = (432, 367)
# The "File changed on disk" window at the top centre.
CONFLICT_BOX = (250, 40, 750, 145)


def tree_y(assets, path):
    """Where `path` shows in the Files tree with assets and its art folder open: each folder's
    folders, then its files, in name order; an open folder's body is followed by 8 more points."""
    def listed(folder):
        names = sorted(os.listdir(folder))
        return [n for n in names if os.path.isdir(os.path.join(folder, n))] + \
               [n for n in names if not os.path.isdir(os.path.join(folder, n))]
    rows, gap_after = [assets], None
    for name in listed(assets):
        rows.append(os.path.join(assets, name))
        if name == "art":
            rows += [os.path.join(assets, "art", n) for n in listed(os.path.join(assets, "art"))]
            gap_after = len(rows) - 1
    i = rows.index(path)
    return row_y(i) + (8 if gap_after is not None and i > gap_after else 0)


def drag_lower(t, q, i):
    """A stroke across the Draw pane, lower for each edit so it is a stroke of its own."""
    x0, y = spot(q, "Draw", 0, 103, 212 + 30 * i)
    t.drag_through(q, [(x0, y)] + [(x, y) for x in range(x0 + 20, x0 + 261, 20)])
    q.wait_settled()


def add_a_point_at(t, q, i):
    """A secondary click on empty Shape canvas adds a point there: below the emblem, inside the
    canvas of the default layout's 548 point wide pane."""
    q.wait_settled()
    x, y = spot(q, "Shape", 0, 250 + 30 * i, 250)
    t.click(q, x, y)
    t.click(q, x, y, button="3")


def paint_pixel(t, q, i):
    """A pencil click on the Image canvas, a pixel further right for each edit."""
    x, y = q.pane("Image", 0).at(0.5, 0.5)
    t.click(q, x - 80 + 30 * i, y + 9)


def type_rate(t, q, i):
    """The Rate slider of the Particles panel, a new value for each edit."""
    type_into_a_slider(t, q, *spot(q, "Particles", 0, 78, 186), str(50 + i))


def open_in_the_viewer(t, q, path):
    """The picture's Files row menu: its first item opens it in the Viewer."""
    t.open_art(q)
    t.row_menu(q, tree_y(os.path.dirname(os.path.dirname(path)), path), MENU_OPEN_IN_VIEWER)
    q.pane("Viewer")


def turn_in_the_viewer(t, q, i):
    """Shift+R over the Viewer's picture turns it a quarter: the pending turn is its edit."""
    t.click(q, *q.pane("Viewer").at(0.5, 0.5))
    t.press("shift", "r")
    q.wait_settled()


class Tool:
    def __init__(self, kind, asset, new_name, edit, broken=None, prepare=None, question_box=QUESTION_BOX,
                 menu_first=0, opener=None):
        self.kind = kind
        self.menu_first = menu_first      # the row menu's own items above New file, in points
        self.question_box = question_box  # where the close question shows over what stays still
        self.asset = asset            # under assets/art
        self.new_name = new_name      # renamed in art, or None: moved up into assets
        self.edit = edit
        self.broken = broken          # bytes the tool's reader refuses, if it refuses any
        self.prepare = prepare
        # How the file is opened, when not by the socket's open (which opens it in its own kind's
        # tool); an opener leaves the Files tree's assets and art folders open.
        self.opener = opener


TOOLS = [
    Tool("Draw", "sketch.shapes", "doodle.shapes", drag_lower,
         broken=b"# Points\na 1 2\n# Paths\n## p\nfill red\ndraw M a L nowhere\n"),
    Tool("Shape", "emblem.shapes", None, add_a_point_at,
         broken=b"# Paths\n## p\nfill red\ndraw M nowhere\n"),
    # A picture's row menu opens it in the Viewer first, above a separator.
    Tool("Image", "hero.png", "hero2.png", paint_pixel, broken=b"not a picture", menu_first=22),
    # The effect format reads any text: nothing it refuses.
    Tool("Particles", "sparks.particle", None, type_rate, prepare=load_the_particles,
         question_box=In("Particles", 0, above_the_preview)),
    # The Viewer holds no document: its pending turn, read back from the picture at each save, is
    # what must survive. It asks about no outside change.
    Tool("Viewer", "hero.png", "hero2.png", turn_in_the_viewer, menu_first=22, opener=open_in_the_viewer),
]


class PictureTools(harness.QuorlinTest):
    def shot(self, q, name):
        folder = os.environ.get("LOST_WORK_SHOTS", self.home.root)
        with Image.open(q.screenshot(os.path.join(folder, name + ".png"))) as image:
            return image.convert("RGB")

    def asks(self, q, before, name, box):
        self.assertTrue(harness.wait_for(lambda: changed(before, self.shot(q, name), box) > 300, timeout=15),
                        name + ": nothing asked; output:\n" + q.output())

    def open_art(self, q):
        """The assets folder, then its art folder, opened with their disclosure triangles."""
        # The project's four rows first: a click before they are listed is lost.
        box = tree_box(self.tall_files(q, 12))
        self.assertTrue(harness.wait_for(lambda: len(text_bands(self.shot(q, "files"), box)) == 4), "no project rows")
        self.click(q, 16, row_y(0))
        # Its eleven rows, or as many as the pane shows.
        self.assertTrue(harness.wait_for(lambda: len(text_bands(self.shot(q, "assets"), box)) >= 9),
                        "assets did not open")
        opened = self.shot(q, "assets").crop(box).tobytes()
        self.click(q, 32, row_y(1))
        # Its rows push the ones below it down, past the pane's end when it is short.
        self.assertTrue(harness.wait_for(lambda: self.shot(q, "art").crop(box).tobytes() != opened), "art did not open")

    def row_menu(self, q, y, item, first=0):
        """An item of the menu of the tree row at `y`, below `first` points of the row's own items."""
        x = 120
        # The Files pane (where the menu opens) comes to rest: a preview may move beside it.
        files = q.pane("Files").body
        self.click(q, x, y, "3")
        q.wait_settled(files)
        self.click(q, x + item[0], y + first + item[1])
        q.wait_settled(files, restless=True, timeout=5)  # a rename's field blinks its caret

    def check(self, tool):
        project = self.example_project()
        art = os.path.join(project, "assets", "art")
        path = os.path.join(art, tool.asset)
        kept = os.path.join(project, "kept" + os.path.splitext(tool.asset)[1])
        original = read(path)
        stub_path, log = self.zenity_answering(kept)
        q = self.start(project, env_extra={"PATH": stub_path,
                                           "XDG_DATA_HOME": os.path.join(self.home.root, "data"),
                                           "SDL_AUDIODRIVER": "dummy"})
        q.wait_listening()
        if tool.opener:
            tool.opener(self, q, path)
        else:
            q.send_shown("open " + path)
            q.pane(tool.kind)
        if tool.prepare:
            tool.prepare(self, q)
        tool.edit(self, q, 0)

        # Renamed or moved in Files while modified: the next Ctrl+S writes the file where it went.
        assets = os.path.join(project, "assets")
        if not tool.opener:
            self.open_art(q)
        if tool.new_name:
            moved = os.path.join(art, tool.new_name)
            self.row_menu(q, tree_y(assets, path), MENU_RENAME, tool.menu_first)
            self.press("ctrl", "a")
            self.xdo("type", "--delay", "60", tool.new_name)
            self.press("Return")
        else:
            moved = os.path.join(assets, tool.asset)
            y = tree_y(assets, path)
            self.drag_through(q, [(80, y), (80, y - 10), (80, y - 30), (60, row_y(0)), (60, row_y(0))])
        self.assertTrue(harness.wait_for(lambda: os.path.exists(moved)), q.output())
        self.shot(q, tool.kind + "-relocated")
        tool.edit(self, q, 1)
        self.press("ctrl", "s")
        self.assertTrue(harness.wait_for(lambda: read(moved) != original, timeout=10), q.output())
        self.assertFalse(os.path.exists(path), "saved under the old name")
        saved = read(moved)

        # Trashed in Files while modified: nothing is written back; Ctrl+S asks where.
        tool.edit(self, q, 2)
        self.row_menu(q, tree_y(assets, moved), MENU_DELETE, tool.menu_first)
        self.click(q, *MOVE_TO_TRASH)
        self.assertTrue(harness.wait_for(lambda: not os.path.exists(moved)), q.output())
        # The trash went through the store, which the document follows from that frame on.
        self.settle(q)
        self.shot(q, tool.kind + "-trashed")
        tool.edit(self, q, 3)
        self.press("ctrl", "s")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(kept), timeout=10),
                        "Ctrl+S did not ask where to save; output:\n" + q.output())
        self.assertTrue(os.path.exists(log))
        self.assertNotEqual(read(kept), saved)
        self.assertFalse(os.path.exists(moved), "the trashed file was written back")

        # Changed outside into what the reader refuses: asked with the reader's error, never saved over.
        if tool.broken:
            before = self.shot(q, tool.kind + "-before-broken")
            write(kept, tool.broken)
            self.asks(q, before, tool.kind + "-unreadable", CONFLICT_BOX)
            self.press("ctrl", "s")
            self.assertTrue(harness.stays(lambda: read(kept) == tool.broken, 1.0), "Ctrl+S wrote over the unreadable file")
            self.answer_question("o")
            self.assertTrue(harness.wait_for(lambda: read(kept) != tool.broken, timeout=10), q.output())

        # Modified at the close: the question names the file.
        tool.edit(self, q, 4)
        before = self.shot(q, tool.kind + "-before-close")
        harness.request_close(self.x.display, q.window_id(self.x.display))
        box = tool.question_box.on(q) if isinstance(tool.question_box, In) else tool.question_box
        self.asks(q, before, tool.kind + "-closing", box)
        self.answer_question("d")
        self.assertEqual(q.wait_exit(), 0)


def make_test(tool):
    def test(self):
        self.check(tool)
    return test


for _tool in TOOLS:
    setattr(PictureTools, "test_" + _tool.kind.lower(), make_test(_tool))


if __name__ == "__main__":
    unittest.main()
