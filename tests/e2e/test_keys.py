"""Keys and files reach the right tool, end to end: the keyboard belongs to the pane last pressed (or
the tool just opened or added), whatever the pointer is over; a shapes file holding a shape document
opens in the Shape tool; a file that is not text opens in the Text tool refused, and stays unwritten."""

import os
import sys
import unittest

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

# The default layout of the 1000 x 700 window: the Files tree's rows (labels from x 24), the Scene
# view in the upper middle group, where an opened or added tool's main pane also shows.
FIRST_ROW = 107
ROW_STEP = 24
VIEW = (600, 290)
QUESTION = (300, 300, 700, 440)  # where a question centred in the window stands
TREE = (0, 92, 190, 392)

FILLED = harness.FILLED_TRIANGLE_SHAPES


def row_y(i):
    return FIRST_ROW + i * ROW_STEP


class Keys(harness.QuorlinTest):
    def launch(self, *args):
        # Trash stays inside the throwaway home, should a question be answered by mistake.
        self.q = self.start(*args, env_extra={"XDG_DATA_HOME": os.path.join(self.home.root, "data")})
        self.q.wait_listening()
        return self.q

    def shot(self, name):
        return Image.open(self.q.screenshot(os.path.join(self.home.root, name))).convert("RGB")

    def click(self, x, y, button="1"):
        super().click(self.q, x, y, button)

    def point(self, x, y):
        wid = str(self.q.window_id(self.x.display))
        self.xdo("mousemove", "--window", wid, str(x), str(y))
        self.settle()

    def tap(self, *keys):
        self.press(*keys)

    def test_keys_go_to_the_pane_last_pressed_whatever_the_pointer_is_over(self):
        project = self.example_project()
        self.launch(project)
        self.click(66, row_y(1))  # selects the src folder, which opens nothing
        self.click(*VIEW)  # the Scene view now has the keys
        self.point(66, row_y(1))
        calm = self.shot("calm.png")
        self.tap("Delete")
        after = self.shot("delete-over-tree.png")
        self.assertIsNone(ImageChops.difference(calm.crop(QUESTION), after.crop(QUESTION)).getbbox(),
                          "Delete over the tree asked about its row after a press in the Scene view")
        self.assertTrue(os.path.isdir(os.path.join(project, "src")))

        # A press on a row gives the tree the keys again, with the pointer over the view.
        self.click(66, row_y(0))  # assets
        self.point(*VIEW)
        before = self.shot("before-question.png")
        self.tap("Delete")
        asking = self.shot("asking.png")
        self.assertIsNotNone(ImageChops.difference(before.crop(QUESTION), asking.crop(QUESTION)).getbbox(),
                             "Delete after a press on a row asked nothing")
        self.tap("Escape")
        answered = self.shot("escaped.png")
        self.assertIsNone(ImageChops.difference(before.crop(QUESTION), answered.crop(QUESTION)).getbbox(),
                          "Escape left the question open")
        self.assertTrue(os.path.isdir(os.path.join(project, "assets")))

        # An added tool takes the keys without a click: Ctrl+H shows the story view's help, and
        # Ctrl+A selects the story's nodes, not the tree's rows.
        self.q.send_shown("add Braidline")
        self.point(66, row_y(2))
        story = self.shot("story.png")
        self.tap("ctrl", "a")
        self.tap("ctrl", "h")
        helped = self.shot("story-help.png")
        self.assertIsNotNone(ImageChops.difference(story.crop((200, 60, 1000, 470)),
                                                   helped.crop((200, 60, 1000, 470))).getbbox(),
                             "Ctrl+H did not reach the added story view")
        self.assertIsNone(ImageChops.difference(story.crop(TREE), helped.crop(TREE)).getbbox(),
                          "Ctrl+A reached the Files tree")

    def test_a_shape_document_opens_in_the_shape_tool_and_takes_the_keys(self):
        filled = os.path.join(self.home.root, "body.shapes")
        with open(filled, "w") as f:
            f.write(FILLED)
        self.launch()
        self.click(66, row_y(0))  # a press in the Files pane first: the opened tool must take the keys
        self.q.send_shown("open " + filled)
        self.point(66, row_y(0))
        self.tap("Home")  # centres the view on the points' box, (0, 0)
        shot = self.shot("shape.png")
        # The filled triangle is drawn: the Shape tool holds the document, not a blank drawing canvas.
        self.assertEqual(shot.getpixel((VIEW[0], VIEW[1] + 36)), (0x20, 0x80, 0xFF))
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
