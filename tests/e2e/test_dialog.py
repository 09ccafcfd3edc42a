"""The Dialog tool end to end: a script opened through the control socket, a line typed into the
Dialogue pane and saved exactly, a script that is not UTF-8 never emptied, and the Preview pane's
box drawn in the colour an event line sets."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

from PIL import Image  # noqa: E402

SCRIPT = ("Narrator: Long ago.\n"
          "\n"
          "# Morning\n"
          "Ann: Did you see the lantern?\n"
          "It was still warm.\n"
          "- Color:\n"
          "  - dialog-text-fill 203060\n"
          "\n"
          "Bob: No.\n")


class Dialog(harness.QuorlinTest):
    def open_script(self, text):
        project = self.example_project()
        path = os.path.join(project, "assets", "intro.pk")
        with open(path, "wb") as f:
            f.write(text)
        q = self.start(project)
        q.wait_listening()
        # Once the window shows the script (or that it will not edit it) and has come to rest.
        q.send_shown("open " + path)
        self.at = harness.DialogSpots(q.pane("Dialog"))
        return q, path

    def wait_for_tree(self, q):
        """Until the Sections tree shows its first section in the tree's first colour."""
        def shown():
            shot = q.screenshot(os.path.join(self.home.root, "tree.png"))
            x, y = self.at.first_section()
            area = Image.open(shot).convert("RGB").crop((x - 30, y - 8, x + 30, y + 8))
            return any(abs(r - 0x6c) < 40 and abs(g - 0xb6) < 40 and b > 200 for r, g, b in area.getdata())
        self.assertTrue(harness.wait_for(shown, timeout=30), "the script did not open; output:\n" + q.output())

    def tap(self, *keys):
        """A press short enough that the X server never repeats it (a held Enter would break the box)."""
        self.press(*keys, hold=0.05)

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_a_typed_line_is_saved_exactly_below_its_row(self):
        q, path = self.open_script(SCRIPT.encode())
        self.wait_for_tree(q)
        self.click(q, *self.at.first_section())
        self.click(q, *self.at.first_line())
        # The caret goes row to row from the keyboard: down to the second line, to its end, and
        # Enter opens a new line below it.
        self.tap("Down")
        self.tap("End")
        self.tap("Return")
        self.xdo("type", "--delay", "60", "Hello there")
        self.settle(q)
        self.tap("ctrl", "s")
        expected = SCRIPT.replace("It was still warm.\n", "It was still warm.\nHello there\n").encode()
        self.assertTrue(harness.wait_for(lambda: self.read(path) == expected), (self.read(path), q.output()))

    def test_spaces_typed_at_the_end_of_a_speaker_line_are_kept(self):
        # A short line, so the click lands right of its text and the caret at its end.
        script = SCRIPT.replace("Ann: Did you see the lantern?\n", "Ann: Hi.\n")
        q, path = self.open_script(script.encode())
        self.wait_for_tree(q)
        self.click(q, *self.at.first_section())
        self.click(q, *self.at.first_line())
        self.xdo("type", "--delay", "80", " Bob: Fine. and you ")
        self.settle(q)
        self.tap("ctrl", "s")
        # The space typed last goes when the line is saved; every other one stays.
        expected = script.replace("Ann: Hi.\n", "Ann: Hi. Bob: Fine. and you\n").encode()
        self.assertTrue(harness.wait_for(lambda: self.read(path) == expected), (self.read(path), q.output()))

    def test_a_script_that_is_not_utf8_is_never_emptied(self):
        original = b"Ann: caf\xe9 au lait\n"
        q, path = self.open_script(original)
        self.click(q, *self.at.tree(103, 74))
        self.press("ctrl", "s")
        q.frames(4)
        self.assertEqual(self.read(path), original)

    def test_the_preview_box_takes_the_colour_an_event_sets(self):
        q, _ = self.open_script(SCRIPT.encode())
        self.wait_for_tree(q)
        self.click(q, *self.at.first_section())
        self.click(q, *self.at.preview_tab())
        # The events follow the box's last line: once it is typed out, stepping on passes them.
        self.assertTrue(q.wait_settled(self.at.box(), quiet=1.0), q.output())
        self.click(q, *self.at.advance())

        def filled():
            return sum(1 for pixel in q.image(self.at.box()).getdata() if pixel == (0x20, 0x30, 0x60))
        self.assertTrue(harness.wait_for(lambda: filled() > 200, timeout=10),
                        "no box in the event's colour; output:\n" + q.output())


class DialogCast(harness.QuorlinTest):
    """At 1600 x 1000 with the split between the docks dragged up, so the Dialog tool's panes have room."""
    def open_tall(self, text):
        project = self.example_project()
        path = os.path.join(project, "assets", "intro.pk")
        with open(path, "w") as f:
            f.write(text)
        q = self.start(project)
        q.wait_listening()
        wid = str(q.window_id(self.x.display))
        self.xdo("windowsize", wid, "1600", "1000")
        self.assertTrue(harness.wait_for(lambda: q.image().size == (1600, 1000)))
        q.send_shown("open " + path)
        q.wait_settled(box=q.pane("Dialog").body)
        x, y = self.split_above(q, q.pane("Dialog"))
        self.drag_through(q, [(x, y)] + [(x, yy) for yy in range(y - 7, 200, -50)])
        self.at = harness.DialogSpots(q.pane("Dialog"))
        return q, path

    def row_text_right(self, q, y):
        """The right end of light text on the row at y of the Cast pane."""
        image = q.image((self.at.middle - 17, y - 6, self.at.middle + 403, y + 6))
        xs = [x for x in range(image.width) for yy in range(image.height)
              if sum(image.getpixel((x, yy))) > 600]
        return max(xs) if xs else 0

    def test_the_cast_lists_every_speaker_and_its_display_name_field_names_it(self):
        q, path = self.open_tall(SCRIPT)
        ann_row = self.at.top + 80  # the header row of the first speaker
        self.click(q, *self.at.mid(185, 39))  # the Cast tab
        shot = q.screenshot(os.path.join(self.home.root, "cast.png"))
        # One swatch per speaker: a white-outlined square at the start of each header row.
        image = Image.open(shot).convert("RGB")
        swatch = self.at.middle + 6
        rows = [y for y in range(self.at.top + 55, self.at.top + 425) if image.getpixel((swatch, y)) == (255, 255, 255)
                and image.getpixel((swatch, y - 1)) != (255, 255, 255)]
        self.assertGreaterEqual(len(rows), 3, "no swatches for Narrator, Ann and Bob")
        narrow = self.row_text_right(q, ann_row)
        self.click(q, *self.at.mid(68, 101))  # Ann's appearance
        self.click(q, *self.at.mid(103, 125))  # its display name field
        self.press("ctrl+a")
        self.xdo("type", "--delay", "60", "Ann of the Lake, keeper of lanterns")
        self.settle(q)
        q.screenshot(os.path.join(os.environ.get("E2E_SHOTS", self.home.root), "cast-named.png"))
        # The header shows the display name the field stores.
        self.assertTrue(harness.wait_for(lambda: self.row_text_right(q, ann_row) > narrow + 100),
                        (narrow, self.row_text_right(q, ann_row)))


if __name__ == "__main__":
    unittest.main()
