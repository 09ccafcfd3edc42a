"""No tool loses work: one table over the tools that edit a file, each row an asset of the example
project and one real edit with the pointer or keys, and the same checks for every row:
(a) opening another file of the kind while modified asks first, and cancel keeps the edit (a tool
    with tabs of its own opens it beside, keeping the edit);
(b) an outside change reloads a clean document; over an unsaved edit it asks, and Ctrl+S writes
    nothing over it until the user chose;
(c) the edit undone and redone gives back exactly the edited text;
(d) the saved file, reopened, is the same document.
One quorlin per row, in the default 1000 x 700 window. The rows: Draw, Shape, Image, Dialog, the
Header Editor, Text, Scene, Mirrel, Braidline, Particles, Character and Song; a tool without undo
(Mirrel, Particles, Character) skips (c), and a character card, which is never written, skips (d)."""

import copy
import os
import shutil
import sys
import unittest

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def changed(a, b, box):
    """Pixels of `box` that differ clearly between two screenshots."""
    diff = ImageChops.difference(a.crop(box), b.crop(box))
    return sum(1 for p in diff.getdata() if max(p) > 40)


# The centre of the window, where the "Unsaved changes" question about closing the window sits.
QUESTION_BOX = (350, 300, 650, 400)


class In:
    """A box given from the top left corner of a pane's body (or from the pane, by a function of
    it), wherever the dock put the pane."""

    def __init__(self, kind, panel, box):
        self.kind, self.panel, self.box = kind, panel, box

    def on(self, q):
        p = q.pane(self.kind, self.panel)
        if callable(self.box):
            return self.box(p)
        left, top = p.body[:2]
        x0, y0, x1, y1 = self.box
        # A box may reach over the pane's tab bar, never past its body.
        return left + x0, top + y0, min(left + x1, p.body[2]), min(top + y1, p.body[3])


class OverTool(In):
    """The middle of the largest pane of a tool, where a question about opening over its document
    sits (a part of the question's window), wherever the dock put it."""

    def __init__(self, kind, half_width=100, half_height=30):
        super().__init__(kind, 0, None)
        self.half_width, self.half_height = half_width, half_height

    def on(self, q):
        bodies = [p.body for p in q.panes() if p.kind == self.kind and p.body]
        left, top, right, bottom = max(bodies, key=lambda b: (b[2] - b[0]) * (b[3] - b[1]))
        x, y = (left + right) // 2, (top + bottom) // 2
        return x - self.half_width, y - self.half_height, x + self.half_width, y + self.half_height


def top_of(kind, panel=0, half_width=150):
    """Where a question about the document of that tool's panel sits: at the top centre of the
    pane's body, a little below its top edge."""
    def box(p):
        middle = (p.body[0] + p.body[2]) // 2
        return max(p.body[0], middle - half_width), p.body[1] + 30, min(p.body[2], middle + half_width), \
            min(p.body[3], p.body[1] + 120)
    return In(kind, panel, box)


def resting_part(q, kind):
    """The part of the window that comes to rest once `kind`'s document shows: the whole window
    (None), but for the Particles pane, whose preview runs on, the panel of sliders left of it."""
    if kind != "Particles":
        return None
    left, top, right, bottom = q.pane("Particles").body
    return left, top, min(right, left + 263), bottom


def spot(q, kind, panel, dx, dy):
    """The point dx, dy from the top left corner of the body of that tool's panel."""
    return q.pane(kind, panel).off(dx, dy)


class Row:
    """One tool: its asset, where its document shows, the edit, and how the user keeps their
    version when the file changed on disk."""

    def __init__(self, kind, asset, view, edit, keep_mine, undo=("ctrl", "z"), redo=("ctrl", "y"),
                 beside=None, exact=True, reopens_at_start=False, settle=lambda t, q: None,
                 conflict_box=(0, 0, 1000, 700), prepare=lambda t, q: None,
                 theirs=lambda text: text.replace(b"\n", b"\n\n", 1), question_box=None,
                 files=None, open_other=None, reopens=True, rest=lambda t, q: None):
        self.kind, self.asset, self.view, self.edit, self.keep_mine = kind, asset, view, edit, keep_mine
        # For a tool with tabs of its own: where its tab of the asset is (a function of the running
        # instance), to go back to it.
        # No undo keys for a tool that has no undo.
        self.undo, self.redo, self.beside = undo, redo, beside
        # Whether the edit made again gives the same text (a dragged stroke samples other points).
        self.exact = exact
        # Whether opening shows the document from its start (the Dialog tool's first section), so
        # a reopened document looks as it did when first opened, not as where the edit was made.
        self.reopens_at_start = reopens_at_start
        # Before the document is compared with how it looked: puts away what an edit, undo or redo
        # leaves on it (a caret, a selection).
        self.settle = settle
        # Where the conflict question shows (where nothing else changes while it comes up).
        self.conflict_box = conflict_box
        # Once opened, before anything is compared: brings the row's view into sight.
        self.prepare = prepare
        # Another program's version of the file: by default the same document with one more empty
        # line. A tool that merges an outside change away from the user's edit is given one on
        # the edited line.
        self.theirs = theirs
        # Where the "Unsaved changes" question shows (where nothing else moves): by default over the
        # middle of the tool's largest pane.
        self.question_box = question_box or OverTool(kind)
        # The files of a row whose saves do not go to the file it opens: a `Files` made from the
        # asset's path and the test's home.
        self.files = files or PlainFiles
        # How another file of the kind is asked for while the document is modified: by default the
        # socket's "open" of the copy.
        self.open_other = open_other or (lambda t, q, other: q.send("open " + other))
        # Whether reopening the file shows the saved document (a card is read, never written).
        self.reopens = reopens
        # After a question is answered: puts the pointer back where the tool takes its keys.
        self.rest = rest

    def placed(self, q):
        """The row with its boxes in window pixels, where the dock drew the panes."""
        placed = copy.copy(self)
        for name in ("view", "conflict_box", "question_box"):
            box = getattr(self, name)
            if isinstance(box, In):
                setattr(placed, name, box.on(q))
        return placed


class PlainFiles:
    """The asset is opened, saved, changed by other programs and read back as it is."""

    def __init__(self, path, home):
        self.opened = path
        self.other = path + ".copy" + os.path.splitext(path)[1]
        shutil.copyfile(path, self.other)
        self.saved = path
        self.env = {}

    def original(self):
        return read(self.opened)

    def change(self, text):
        """Another program writes `text` as the document's new content."""
        write(self.opened, text)

    # The content another program writes over a clean document, which it reloads: the original.
    @staticmethod
    def clean_change(text):
        return text


class CardFiles:
    """The character of hero.mesh carried by a card beside it. The tool stages a card's recipe in
    the temporary folder (the test's own) and saves there; another program changes the card."""

    def __init__(self, path, home):
        self.recipe = read(path)
        self.opened = os.path.splitext(path)[0] + ".png"
        self.other = self.opened + ".copy.png"
        write(self.opened, harness.character_card(self.recipe))
        write(self.other, harness.character_card(self.recipe))
        tmp = os.path.join(home.root, "tmp")
        os.makedirs(tmp)
        self.saved = os.path.join(tmp, "character_editor_card.mesh")
        self.env = {"TMPDIR": tmp}

    def original(self):
        return self.recipe

    def change(self, text):
        write(self.opened, harness.character_card(text))

    # The card's recipe staged again only when it differs from the one staged at opening.
    @staticmethod
    def clean_change(text):
        return text + b"\n"


def drag_stroke(t, q):
    """A horizontal stroke across the Draw pane, one sample per frame."""
    wid = str(q.window_id(t.x.display))
    x0, y = spot(q, "Draw", 0, 103, 212)
    t.xdo("mousemove", "--window", wid, str(x0), str(y))
    q.frames()
    t.xdo("mousedown", "1")
    q.frames()
    for x in range(x0 + 20, x0 + 261, 20):
        t.xdo("mousemove", "--window", wid, str(x), str(y))
        q.frames(1)
    t.xdo("mouseup", "1")
    q.frames()


def type_z_at(t, q, x, y, end=True, enter=False):
    """A click into a text field or view at (x, y), then a Z typed (at the end of the line)."""
    t.click(q, x, y)
    if end:
        t.press("End")
    t.xdo("type", "Z")
    q.frames()
    if enter:
        t.press("Return")
    q.frames()


def type_into_the_title(t, q):
    """The title's value field of the Header Editor."""
    type_z_at(t, q, *spot(q, "Header Editor", 0, 363, 59), enter=True)


def type_into_the_first_line(t, q):
    """The first line of the "Meeting" section in the Dialogue pane."""
    at = harness.DialogSpots(q.pane("Dialog"))
    t.click(q, *at.first_section())
    type_z_at(t, q, *at.first_line())


def dialog_line(pane):
    """Where the Dialogue pane shows the first line of the "Meeting" section."""
    at = harness.DialogSpots(pane)
    return at.middle + 7, at.top + 109, at.middle + 157, at.top + 144


def left_of_the_preview(pane):
    """The part of a question over the middle of the Particles pane that lies over no moving
    preview: its left end, over the panel of sliders, left of the preview."""
    left, top, right, bottom = pane.body
    centre, middle = (left + right) // 2, (top + bottom) // 2
    return centre - 125, middle - 45, left + 272, middle + 45


def above_the_preview(pane):
    """The part of the window-centred question that lies over no moving preview: left of the
    Particles pane's preview or above the pane."""
    x0, y0, x1, y1 = 365, 300, 470, 400
    if pane.body[0] + 265 < x1 and pane.body[1] < y1:
        y1 = max(y0 + 20, pane.body[1] - 24)
    return x0, y0, x1, y1


def add_a_point(t, q):
    """A secondary click on the Shape canvas adds a point there (once the canvas has had a frame
    of its own: the primary click before it makes sure of that)."""
    q.frames()
    at = spot(q, "Shape", 0, 503, 162)
    t.click(q, *at)
    t.click(q, *at, button="3")


def type_at_the_end_of_the_first_line(t, q):
    """The Text tool's view of notes.txt, in the lower dock."""
    type_z_at(t, q, *spot(q, "Text", 0, 253, 58))


def duplicate_the_rock(t, q):
    """The Rock picked in the Scene hierarchy and duplicated with Ctrl+D, Ctrl held first as a
    hand does; the copy shows as a new row."""
    t.click(q, *spot(q, "Scene", 0, 30, 83))
    t.xdo("keydown", "ctrl")
    q.frames()
    t.press("d")
    t.xdo("keyup", "ctrl")
    q.frames()


def name_the_body_layer(t, q):
    """The display name of the body layer in the Mirrel pane."""
    type_z_at(t, q, *spot(q, "Mirrel", 0, 158, 84), end=False, enter=True)


def show_the_outline_and_fit(t, q):
    """The Braidline's Outline pane shown in the lower dock, and the graph zoomed to fit."""
    t.click(q, *q.pane("Braidline", 1, shown=False).at(0.5, 0.5, "tab"))
    t.click(q, *q.pane("Braidline", 0).at(0.2, 0.8))
    t.press("ctrl", "0")


def rename_the_intro(t, q):
    """The story opens laid out, the Intro at the top of the events' column, found where it is
    drawn (its box's fill): a click picks it and typing goes on its name, which the Outline pane
    lists."""
    left, top, right, bottom = q.pane("Braidline", 0).body
    fill = []

    def drawn():
        # The story's first frame can come late on a loaded machine: looked for until it shows.
        with Image.open(q.screenshot(os.path.join(t.home.root, "find-intro.png"))) as shot:
            image = shot.convert("RGB")
        fill[:] = [(x, y) for y in range(top + 2, bottom, 2) for x in range(left + 3, right, 2)
                   if image.getpixel((x, y)) == (192, 224, 224)]
        return bool(fill)
    t.assertTrue(harness.wait_for(drawn, timeout=20), "no event drawn; output:\n" + q.output())
    top = min(y for _, y in fill)
    row = [x for x, y in fill if y <= top + 6]
    type_z_at(t, q, (min(row) + max(row)) // 2, top + 6, end=False)


def load_the_particles(t, q):
    """The Particles panel's Load: its status line then holds a path, as after every save or
    reload, so the sliders below it stay in one place. Pressed again in case the first press came
    before the panel's first frame (loading twice changes nothing)."""
    for _ in range(2):
        q.frames()
        t.click(q, *spot(q, "Particles", 0, 76, 56))


def type_into_a_slider(t, q, x, y, text):
    """Ctrl and a click on a slider make it a text field, where `text` replaces the value."""
    t.xdo("keydown", "ctrl")
    q.frames()
    t.click(q, x, y)
    t.xdo("keyup", "ctrl")
    q.frames()
    t.press("ctrl", "a")
    t.xdo("type", text)
    q.frames()
    t.press("Return")


def type_a_rate(t, q):
    """The Lifetime min slider of the Particles panel, inside the part of it compared."""
    type_into_a_slider(t, q, *spot(q, "Particles", 0, 78, 234), "50")


def show_the_controls(t, q):
    """The Character tool's Controls tab, in the right dock."""
    t.click(q, *q.pane("Character", 0, shown=False).at(0.5, 0.5, "tab"))


def randomize_then_dial_the_belly(t, q, value="0.5"):
    """Randomize, at the top of the Controls pane, rerolls the dials and leaves a status of one line,
    so the Body tab and its belly dial below it are in their places; the dial is then set to
    `value`."""
    t.click(q, *spot(q, "Character", 0, 47, 18))
    # Away from the button, whose tooltip covers the tabs.
    t.xdo("mousemove", "--window", str(q.window_id(t.x.display)), *map(str, q.pane("Character", 1).at(0.5, 0.5)))
    q.frames()
    t.click(q, *spot(q, "Character", 0, 78, 57))
    type_into_a_slider(t, q, *spot(q, "Character", 0, 115, 161), value)


def load_the_library_hat(t, q, other):
    """The Library tab's hat character: the tool asks the workspace to open it in its place."""
    t.click(q, *spot(q, "Character", 0, 186, 57))
    t.click(q, *spot(q, "Character", 0, 35, 119))


def tall_song_sheet(t, q):
    """The split between the upper and the lower dock dragged up, so the Song pane gets the room
    for its sheet, and the sheet fitted to it with Ctrl+0."""
    song = q.pane("Song", 0)
    x, y = t.split_above(q, song)
    # Where the split stood, to put it back.
    t.song_split = (x, y)
    probe = (x, y - 200)
    before = t.shot(q, "Song-split").getpixel(probe)
    t.drag_split_up(q, x, y, 95, lambda: t.shot(q, "Song-split").getpixel(probe) != before)
    t.xdo("mousemove", "--window", str(q.window_id(t.x.display)), *map(str, q.pane("Song", 0).off(273, 354)))
    q.frames()
    t.press("ctrl", "0")


def add_a_note(t, q):
    """Ctrl and a click on an empty place of the sheet add a note there."""
    t.xdo("keydown", "ctrl")
    q.frames()
    t.click(q, *spot(q, "Song", 0, 333, 314))
    t.xdo("keyup", "ctrl")
    q.frames()


def paint_a_pixel(t, q):
    """A pencil click at the middle of the Image pane."""
    x, y = q.pane("Image", 0).at(0.5, 0.5)
    t.click(q, x, y - 36)


ROWS = [
    Row("Draw", "art/sketch.shapes", In("Draw", 0, (3, 32, 563, 352)), drag_stroke, lambda t, q: t.answer_question("o"),
        exact=False),
    Row("Shape", "art/emblem.shapes", In("Shape", 0, (243, 2, 563, 402)), add_a_point, lambda t, q: t.answer_question("o")),
    Row("Image", "art/hero.png", In("Image", 0, (3, -18, 563, 352)), paint_a_pixel, lambda t, q: t.answer_question("o")),
    Row("Dialog", "story/intro.pk", In("Dialog", 0, dialog_line), type_into_the_first_line,
        lambda t, q: t.answer_question("o"), redo=("ctrl", "shift", "z"), reopens_at_start=True),
    # The Header Editor's question is a banner over its tab: Alt+O answers it.
    Row("Header Editor", "characters/hero.look", In("Header Editor", 0, (3, 49, 563, 144)), type_into_the_title,
        lambda t, q: t.press("alt", "o"), beside=lambda q: spot(q, "Header Editor", 0, 73, 34)),
    Row("Scene", "meadow.mesh", In("Scene", 0, (0, 46, 152, 266)), duplicate_the_rock,
        lambda t, q: t.answer_question("o"),
        # Empty sky, below the toolbar and a long status wrapped onto a row of its own.
        settle=lambda t, q: t.click(q, q.pane("Scene", 1).body[2] - 24, q.pane("Scene", 1).body[1] + 112),
        conflict_box=top_of("Scene", 1), rest=lambda t, q: t.xdo("mousemove", "--window", str(q.window_id(t.x.display)),
                                                           *map(str, spot(q, "Scene", 0, 92, 7)))),
    # The Mirrel tool has no undo.
    Row("Mirrel", "characters/knight.mirrel", In("Mirrel", 0, (3, 54, 393, 144)), name_the_body_layer,
        lambda t, q: t.answer_question("o"), undo=None, conflict_box=top_of("Mirrel")),
    Row("Braidline", "story/evening.brdx", In("Braidline", 1, (3, 89, 303, 114)), rename_the_intro,
        lambda t, q: t.answer_question("o"), conflict_box=top_of("Braidline"), prepare=show_the_outline_and_fit,
        theirs=lambda text: text.replace(b"# Intro\n", b"# Opening\n")),
    # The Particles tool has no undo. Its running preview, right of the panel, is left out of
    # every picture compared; the questions are looked for over the panel only.
    Row("Particles", "art/sparks.particle", In("Particles", 0, (3, 221, 263, 446)), type_a_rate,
        lambda t, q: t.answer_question("o"), undo=None, question_box=In("Particles", 0, left_of_the_preview),
        conflict_box=top_of("Particles", half_width=110),
        prepare=load_the_particles),
    # The Character tool has no undo, and a card is read, never written: its saves go to the recipe
    # staged from it, and opening the card again stages the card's recipe.
    Row("Character", "characters/hero.mesh", In("Character", 1, (3, 2, 563, 402)), randomize_then_dial_the_belly,
        lambda t, q: t.answer_question("o"), undo=None, prepare=show_the_controls,
        files=CardFiles, open_other=load_the_library_hat, reopens=False),
    # The Song tool opens another track in a tab of its own. Its sheet is made tall first; the
    # question is looked for over the piano keys, which look the same for every track.
    Row("Song", "theme.track", In("Song", 0, (221, 194, 375, 534)), add_a_note, lambda t, q: t.answer_question("o"),
        beside=lambda q: spot(q, "Song", 0, 45, 109), conflict_box=top_of("Song"), prepare=tall_song_sheet,
        question_box=In("Song", 0, (168, 154, 219, 254))),
    # The caret is put at the end, below the last line and left of the view.
    Row("Text", "notes.txt", In("Text", 0, (13, 52, 563, 122)), type_at_the_end_of_the_first_line,
        lambda t, q: t.answer_question("o"), beside=lambda q: spot(q, "Text", 0, 113, 39),
        settle=lambda t, q: t.press("ctrl", "End"), conflict_box=top_of("Text")),
]


class LostWork(harness.QuorlinTest):
    def shot(self, q, name):
        folder = os.environ.get("LOST_WORK_SHOTS", self.home.root)
        with Image.open(q.screenshot(os.path.join(folder, name + ".png"))) as image:
            return image.convert("RGB")

    def settled(self, q, name, box, timeout=20):
        """A screenshot once `box` looks the same in two in a row: a slow machine may still be
        drawing the document for the first time, and a click before that can be lost."""
        q.wait_settled(box, timeout=timeout)
        return self.shot(q, name)

    def shown(self, q, name, since, box, timeout=10):
        """A screenshot once `box` differs from `since`; fails when it never does."""
        now = [self.shot(q, name)]

        def differs():
            now[0] = self.shot(q, name)
            return changed(since, now[0], box) > 20
        self.assertTrue(harness.wait_for(differs, timeout=timeout, poll=0.2), "%s shows nothing" % name)
        return now[0]

    def saved(self, path, q, expected=None, unlike=None):
        """Ctrl+S, then the file once it holds `expected` (or anything but `unlike`)."""
        self.press("ctrl", "s")
        if expected is not None:
            self.assertTrue(harness.wait_for(lambda: read(path) == expected, timeout=10),
                            "%r\n%s" % (read(path), q.output()))
        else:
            self.assertTrue(harness.wait_for(lambda: read(path) != unlike, timeout=10), q.output())
        return read(path)

    def check(self, row):
        project = self.example_project()
        files = row.files(os.path.join(project, "assets", row.asset), self.home)
        path, other = files.saved, files.other
        original, other_before = files.original(), read(other)
        schemas = os.path.join(self.home.config, "header-editor")
        os.makedirs(schemas)
        shutil.copyfile(os.path.join(project, "assets", "characters", "look.schema"), os.path.join(schemas, "look.schema"))
        q = self.start(project, cwd=project, env_extra={"SDL_AUDIODRIVER": "dummy", **files.env})
        q.wait_listening()
        before = q.image()
        q.send("open " + files.opened)
        q.wait_changed(before)
        row.prepare(self, q)
        # The boxes, where the dock drew the panes, once the row's view is in sight.
        row = row.placed(q)
        opened = self.settled(q, row.kind + "-opened", row.view)

        row.edit(self, q)
        edited = self.shown(q, row.kind + "-edited", opened, row.view)
        self.assertGreater(changed(opened, edited, row.view), 20, "the edit shows nothing")

        # (a) Another file of the kind while modified: the question, and cancel keeps the edit.
        before = q.image()
        row.open_other(self, q, other)
        # Asked or opened in a tab of its own: either shows, and comes to rest.
        q.wait_changed(before)
        q.wait_settled(row.question_box, quiet=0.3)
        asked = self.shot(q, row.kind + "-asked")
        if row.beside:
            self.assertLess(changed(edited, asked, row.question_box), 200, "a tool with tabs asked")
            self.click(q, *row.beside(q))
        else:
            self.assertGreater(changed(edited, asked, row.question_box), 500, "no question")
            self.press("Escape")
            row.rest(self, q)
            self.assertTrue(harness.wait_for(
                lambda: changed(edited, self.shot(q, row.kind + "-cancelled"), row.question_box) < 200),
                "the question stayed")
            kept = self.shot(q, row.kind + "-cancelled")
            self.assertLess(changed(edited, kept, row.question_box), 200, "the question stayed")
            self.assertLess(changed(edited, kept, row.view), 20, "cancel changed the document")
        self.assertEqual(read(other), other_before)
        ours = self.saved(path, q, unlike=original)

        # (c) Undone, the original text; redone, exactly the edited text.
        if row.undo:
            self.press(*row.undo)
            self.saved(path, q, expected=original)
            self.press(*row.redo)
            self.saved(path, q, expected=ours)

        # (b) An outside change of the clean document is taken...
        row.settle(self, q)
        files.change(files.clean_change(original))
        self.assertTrue(harness.wait_for(
            lambda: changed(opened, self.shot(q, row.kind + "-reloaded"), row.view) <= 20, timeout=10),
            "the clean document did not reload")
        # ...and over an unsaved edit it asks; Ctrl+S writes nothing until the user chose.
        row.edit(self, q)
        before = self.shown(q, row.kind + "-edited-again", opened, row.view)
        theirs = row.theirs(original)
        files.change(theirs)
        self.assertTrue(harness.wait_for(
            lambda: changed(before, self.shot(q, row.kind + "-conflict"), row.conflict_box) > 300, timeout=10),
            "no conflict question")
        self.press("ctrl", "s")
        self.assertTrue(harness.stays(lambda: read(path) == theirs, 1.0), "Ctrl+S wrote over the outside change")
        # The user pauses over the question, as one reading it does, then types its letters: the
        # keyboard was never moved to it, so neither answers and nothing is lost. The pause is the
        # point: nothing marks its end.
        harness.user_pause(2.0)
        for letter in ("r", "o"):
            self.press(letter, hold=0.2)
        q.wait_settled(row.view, quiet=0.3)
        self.assertEqual(read(path), theirs, "a letter typed after a pause answered the question")
        self.shot(q, row.kind + "-letters")
        row.keep_mine(self, q)
        mine = self.saved(path, q, unlike=theirs)
        if row.exact:
            self.assertEqual(mine, ours)

        # (d) Reopened, the same document.
        if not row.reopens:
            return
        row.settle(self, q)
        shown = self.shot(q, row.kind + "-kept")
        for opened_now in (other, path):
            before = q.image()
            q.send("open " + opened_now)
            q.wait_changed(before)
        q.wait_settled(row.view, quiet=0.3)
        reopened = self.shot(q, row.kind + "-reopened")
        self.assertLess(changed(opened if row.reopens_at_start else shown, reopened, row.view), 20)
        self.assertEqual(read(path), mine)


def make_test(row):
    return lambda self: self.check(row)


# QUORLIN_E2E_PART="i/n" keeps every n-th row from the i-th, so n runs of the table side by side
# cover each row once.
_part, _parts = (int(x) for x in os.environ.get("QUORLIN_E2E_PART", "0/1").split("/"))
for _index, _row in enumerate(ROWS):
    if _index % _parts == _part:
        setattr(LostWork, "test_" + _row.kind.lower().replace(" ", "_"), make_test(_row))


if __name__ == "__main__":
    unittest.main()
