"""Keys and files reach the right tool, end to end: a table over the Scene, Song, Braidline, Dialog,
Text and Files tools (the pane last pressed and the pane under the pointer, each the tool itself or
another one, a typed word and the tool's main shortcut) says where each key lands, and no other tool
changes; the layout command gives the picture of a clean start; a shapes file holding a shape
document opens in the Shape tool; a file that is not text opens in the Text tool refused, and stays
unwritten."""

import filecmp
import os
import sys
import unittest

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

# The Files tree's rows (labels from x 24), from the top of the Files pane's body.
FIRST_ROW = 43
ROW_STEP = 24

FILLED = harness.FILLED_TRIANGLE_SHAPES

# A dialog script whose first line is short, so a click right of it puts the caret at its end: its
# Morning section in the Sections tree and that line in the Dialogue pane.
DIALOG = "Narrator: Long ago.\n\n# Morning\nAnn: Hi.\n\nBob: No.\n"


class Box:
    """A part of the window (left, top, right, bottom), and its points by fractions or offsets."""

    def __init__(self, left, top, right, bottom):
        self.box = (left, top, right, bottom)

    def at(self, fx, fy):
        left, top, right, bottom = self.box
        return int(left + fx * (right - left)), int(top + fy * (bottom - top))

    def off(self, dx, dy):
        return self.box[0] + dx, self.box[1] + dy


def shown_with(q, pane):
    """The pane shown in `pane`'s tab group, as drawn."""
    return next(p for p in q.panes() if p.body and p.tab[1] == pane.tab[1] and p.body[0] <= pane.tab[0] < p.body[2])


def tools(q):
    """The tabs that show each tool's pane, a spot to press in it and to rest the pointer on, and
    the parts of the window that may change when a key lands there (a pane's tab bar is its own
    too: an edit puts "*" in its title)."""
    scene = q.pane("Scene", 1, shown=False)
    graph, outline = q.pane("Braidline", 0, shown=False), q.pane("Braidline", 1, shown=False)
    song, dialog, text = (q.pane(kind, 0, shown=False) for kind in ("Song", "Dialog", "Text"))
    files = q.pane("Files")
    upper_shown, lower_shown = shown_with(q, scene), shown_with(q, song)
    # A group's region reaches into the gaps around it: a pressed button's frame may stand out a pixel.
    upper = Box(upper_shown.body[0] - 2, upper_shown.tab[1] - 2, upper_shown.body[2] + 2, upper_shown.body[3] + 2)
    lower = Box(lower_shown.body[0] - 2, lower_shown.tab[1] - 2, lower_shown.body[2] + 2, lower_shown.body[3] + 2)
    upper_body, lower_body = Box(*upper_shown.body), Box(*lower_shown.body)
    tab = lambda p: p.at(0.5, 0.5, "tab")
    return {
        "Scene": dict(tab=tab(scene), spot=upper_body.at(0.5, 0.82), areas=[upper.box]),
        # The story laid out and fitted to the view right of the help panel: a press selects its Intro
        # event; its outline's tab marks the edits too.
        "Braidline": dict(tab=tab(graph), spot=upper_body.at(0.89, 0.27),
                          areas=[upper.box, (outline.tab[0] - 2, outline.tab[1], outline.tab[2] + 2, outline.tab[3])]),
        # The keyboard shortcuts window opens over the upper left of the window.
        "Song": dict(tab=tab(song), spot=lower_body.off(503, 82), areas=[lower.box, (55, 55, 510, 545)]),
        "Dialog": dict(tab=tab(dialog), spot=harness.DialogSpots(lower_shown).mid(85, 91), areas=[lower.box]),
        "Text": dict(tab=tab(text), spot=lower_body.off(303, 79), areas=[lower.box]),
        # A press right of the src row's name selects the row.
        "Files": dict(tab=None, spot=files.off(122, 67),
                      areas=[(0, files.body[1] + 28, files.body[2] + 5, files.body[3] + 4)]),
    }, upper_body
# For each tool: the other tool of its rows, the word typed and the main shortcut.
TABLE = {
    "Scene": ("Song", "zz", ("3",)),
    "Song": ("Braidline", "zz", ("F1",)),
    "Braidline": ("Song", "zz", ("ctrl", "h")),
    "Dialog": ("Files", "zz", ("ctrl", "a")),
    "Text": ("Files", "zz", ("ctrl", "a")),
    "Files": ("Song", "car", ("F2",)),
}


def lands(tool, pressed, pointer, word):
    """Where the keys of a row act, where that shows: the Scene's under the pointer, whatever was
    pressed; every other tool's in the pane pressed last. A typed word shows in a Braidline event, a
    Dialog line or a text, and nowhere in the Song (the piano), the Scene or the Files tree; the Song
    takes Ctrl+H too and the Files tree Ctrl+A, while F1 and F2 do nothing in Braidline and the Song."""
    if tool == "Scene":
        return "Scene" if pointer == "Scene" and not word else None
    if word:
        return pressed if pressed in ("Braidline", "Dialog", "Text") else None
    if pressed != tool and tool in ("Song", "Files"):
        return None
    return pressed




class Keys(harness.QuorlinTest):
    def launch(self, *args):
        # Trash stays inside the throwaway home, should a question be answered by mistake.
        self.q = self.start(*args, env_extra={"XDG_DATA_HOME": os.path.join(self.home.root, "data"),
                                              "SDL_AUDIODRIVER": "dummy"})
        self.q.wait_listening()
        self.files_top = self.q.pane("Files").body[1]
        return self.q

    def row_y(self, i):
        return self.files_top + FIRST_ROW + i * ROW_STEP

    def spots(self):
        """The tools' tabs, spots and areas, and the body of the upper middle group, where an
        opened or added tool's main pane shows."""
        self.tools, self.view = tools(self.q)

    def shot(self, name):
        image = Image.open(self.q.screenshot(os.path.join(self.home.root, name))).convert("RGB")
        if os.environ.get("KX"):
            image.save(os.path.join(os.environ["KX"], name))
        return image

    def click(self, x, y, button="1"):
        super().click(self.q, x, y, button)

    def point(self, x, y):
        wid = str(self.q.window_id(self.x.display))
        self.xdo("mousemove", "--window", wid, str(x), str(y))
        self.settle()

    def tap(self, *keys):
        self.press(*keys)

    def changed(self, before, after):
        box = ImageChops.difference(before, after).getbbox()
        return box

    def assert_lands(self, where, before, after, what, played=None):
        box = self.changed(before, after)
        if where is None:
            # A word played on the Song's piano may light its keys, when the sheet is in sight.
            if played and box:
                diff = ImageChops.difference(before, after)
                for area in self.tools[played]["areas"]:
                    diff.paste((0, 0, 0), area)
                box = diff.getbbox()
            self.assertIsNone(box, "%s changed the window at %s" % (what, box))
            return
        self.assertIsNotNone(box, "%s did nothing in %s" % (what, where))
        # Every changed pixel lies in the parts the tool may change.
        diff = ImageChops.difference(before, after)
        for area in self.tools[where]["areas"]:
            diff.paste((0, 0, 0), area)
        self.assertIsNone(diff.getbbox(), "%s changed the window outside %s at %s" % (what, where, diff.getbbox()))

    def test_each_key_lands_in_the_pane_its_tool_takes_keys_from_and_nowhere_else(self):
        project = self.example_project()
        originals = os.path.join(self.home.root, "originals")
        harness.shutil.copytree(project, originals)
        self.launch(project)
        self.q.send_shown("open " + os.path.join(project, "assets", "theme.track"))
        self.q.send_shown("open " + os.path.join(project, "assets", "story", "evening.brdx"))
        # The story laid out and fitted, so its events stand apart.
        self.spots()
        self.point(*self.view.at(0.75, 0.85))
        self.tap("ctrl", "l")
        self.tap("ctrl", "0")
        step = 0
        for tool, (other, word, shortcut) in TABLE.items():
            for pressed in (tool, other):
                for pointer in (tool, other):
                    row = "%s: pressed in %s, pointer over %s" % (tool, pressed, pointer)
                    step += 1
                    with self.subTest(row):
                        for shown in (tool, other):
                            if self.tools[shown]["tab"]:
                                self.click(*self.tools[shown]["tab"])
                        self.click(*self.tools[pressed]["spot"])
                        self.point(*self.tools[pointer]["spot"])
                        self.q.wait_settled(quiet=0.3, timeout=5)
                        before = self.shot("row-%d.png" % step)
                        self.xdo("type", "--delay", "120", word)
                        self.settle()
                        self.q.wait_settled(quiet=0.3, timeout=5)
                        typed = self.shot("row-%d-typed.png" % step)
                        self.assert_lands(lands(tool, pressed, pointer, True), before, typed,
                                          "the word %r" % word, played="Song" if pressed == "Song" else None)
                        where = lands(tool, pressed, pointer, False)
                        self.tap(*shortcut)
                        self.q.wait_settled(quiet=0.3, timeout=5)
                        after = self.shot("row-%d-shortcut.png" % step)
                        self.assert_lands(where, typed, after, "+".join(shortcut))
                        # Put back what the shortcut opened or switched.
                        if where == "Scene":
                            self.tap("1")
                        elif where in ("Song", "Braidline"):
                            self.tap(*shortcut) if where == tool else self.tap("ctrl", "h")
                        elif where == "Files":
                            self.tap("Escape")
        # Nothing was saved, renamed or moved to the trash.
        comparison = filecmp.dircmp(project, originals)

        def differences(c):
            found = c.left_only + c.right_only + c.diff_files + c.funny_files
            for sub in c.subdirs.values():
                found += differences(sub)
            return found
        self.assertEqual(differences(comparison), [])

    def test_the_layout_command_gives_the_picture_of_a_clean_start(self):
        project = self.example_project()
        self.launch(project)
        self.spots()
        self.point(*self.view.at(0.71, 0.5))
        self.q.wait_settled(quiet=0.5, timeout=10)
        clean = self.shot("clean.png")
        # Keys, trees and tabs used: a folder opened, rows and panes pressed, tabs switched.
        self.click(24, self.row_y(0))
        self.click(*self.tools["Song"]["tab"])
        self.click(*self.tools["Braidline"]["tab"])
        self.click(*self.tools["Braidline"]["spot"])
        self.click(*self.tools["Files"]["spot"])
        self.q.send("layout")
        self.point(*self.view.at(0.71, 0.5))
        self.q.wait_settled(quiet=0.5, timeout=10)
        reset = self.shot("reset.png")
        self.assertIsNone(ImageChops.difference(clean, reset).getbbox(),
                          "the layout command left %s unlike a clean start" % (ImageChops.difference(clean, reset).getbbox(),))

    def test_typing_on_while_the_file_changes_on_disk_never_answers_the_question(self):
        project = self.example_project()
        path = os.path.join(project, "assets", "story", "intro.pk")
        with open(path, "w") as f:
            f.write(DIALOG)
        self.launch(project)
        self.q.send_shown("open " + path)
        self.q.wait_settled(quiet=0.5, timeout=10)
        at = harness.DialogSpots(self.q.pane("Dialog"))
        self.click(*at.first_section())
        self.click(*at.first_line())
        self.xdo("type", "--delay", "80", " and")
        self.settle()
        # Another program changes the file while the line has unsaved edits; the user types on, R
        # and O among the letters, while the question comes up.
        theirs = DIALOG.replace("Bob: No.\n", "Bob: No, never.\n")
        with open(path + ".new", "w") as f:
            f.write(theirs)
        os.replace(path + ".new", path)
        self.xdo("type", "--delay", "40", " or Second from B ro")
        self.settle()
        # Typing received faster than the frames hand it out goes on for a while: the window rests
        # once the last letter is handed out, and the user's pause starts there.
        self.q.wait_settled(quiet=1.0, timeout=15)
        self.shot("question-up.png")
        with open(path) as f:
            self.assertEqual(f.read(), theirs, "typing answered the question")
        # The user pauses, as one reading the question does, and types its letters: the keyboard was
        # never moved to it, so nothing answers however long the pause. The pause is the point: no
        # condition marks its end.
        harness.user_pause(2.0)
        for letter in ("r", "o", "r"):
            self.press(letter, hold=0.2)
        self.q.wait_settled(quiet=0.5, timeout=15)
        with open(path) as f:
            self.assertEqual(f.read(), theirs, "a letter typed after a pause answered the question")
        # Tab moves the keyboard to the question (it shows the focused button); then O writes the
        # edits over the change.
        self.shot("question-after-pause.png")
        self.answer_question("o")
        self.assertTrue(harness.wait_for(lambda: open(path).read() != theirs, timeout=10), self.q.output())
        self.shot("overwritten.png")
        with open(path) as f:
            self.assertIn("Ann: Hi. and", f.read(), "the keys typed before the question left the line")

    def test_a_shape_document_opens_in_the_shape_tool_and_takes_the_keys(self):
        filled = os.path.join(self.home.root, "body.shapes")
        with open(filled, "w") as f:
            f.write(FILLED)
        self.launch()
        self.click(66, self.row_y(0))  # a press in the Files pane first: the opened tool must take the keys
        self.q.send_shown("open " + filled)
        left, top, right, bottom = self.q.pane("Shape").body
        self.point(66, self.row_y(0))
        self.tap("Home")  # centres the view on the points' box, (0, 0)
        shot = self.shot("shape.png")
        # The filled triangle is drawn: the Shape tool holds the document, not a blank drawing canvas.
        # 36 pixels below the centre of the canvas, right of the Shape pane's panel.
        self.assertEqual(shot.getpixel(((left + 239 + right) // 2, (top + bottom) // 2 - 1 + 36)), (0x20, 0x80, 0xFF))
        with open(filled) as f:
            self.assertEqual(f.read(), FILLED)

    def test_a_file_that_is_not_text_is_refused_in_the_text_tool_and_never_written(self):
        blob = os.path.join(self.home.root, "blob.txt")
        content = b"\x89\xff\xfe\x00binary\x00\x01"
        with open(blob, "wb") as f:
            f.write(content)
        self.launch()
        self.q.send_shown("open " + blob)
        self.shot("refused.png")
        self.xdo("type", "--delay", "60", "abc")
        self.tap("ctrl", "s")
        self.assertTrue(harness.wait_for(lambda: "Not a text file: " + blob in self.q.output()),
                        self.q.output())
        self.shot("refused-save.png")
        with open(blob, "rb") as f:
            self.assertEqual(f.read(), content)
        self.assertNotIn("Saved blob.txt", self.q.output())


if __name__ == "__main__":
    unittest.main()
