"""The Header Editor end to end: a value schema in the config folder routes its extension there, and
an edit saved writes the exact text with a backup of the previous version."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

from PIL import Image  # noqa: E402

# Already in the written form (one empty line after each header), so only the edit changes it.
ORIGINAL = "title Hero\ntint #ff8800\nsize 4\n# Walk\n\nspeed 2\n"


class HeaderEditor(harness.QuorlinTest):
    def open_look(self, schema, name, data):
        """The example project with a schema for ".look" files and `data` in assets/`name`, sent
        to the program to open: the instance and the file's path."""
        project = self.example_project()
        os.makedirs(os.path.join(self.home.config, "header-editor"))
        with open(os.path.join(self.home.config, "header-editor", "look.schema"), "w") as f:
            f.write(schema)
        path = os.path.join(project, "assets", name)
        with open(path, "wb") as f:
            f.write(data)
        q = self.start(project)
        q.wait_listening()
        q.send("open " + path)
        return q, path

    def test_a_schema_routes_its_extension_and_an_edit_is_saved_exactly_with_a_backup(self):
        q, path = self.open_look("title text\ntint color\nsize slider 0 10\n", "hero.look", ORIGINAL.encode())
        q.screenshot(os.path.join(self.home.root, "opened.png"))
        wid = str(q.window_id(self.x.display))
        # The title's value field in the Header Editor pane.
        self.click(q, *q.pane("Header Editor").off(363, 59))
        self.press("ctrl", "a")
        self.xdo("type", "--delay", "60", "Knight")
        self.settle()
        self.press("Return")
        self.press("ctrl", "s")

        def text():
            with open(path) as f:
                return f.read()
        self.assertTrue(harness.wait_for(lambda: "Knight" in text()), q.output())
        self.assertEqual(text(), ORIGINAL.replace("Hero", "Knight"))
        backups = self.home.backups()
        self.assertEqual([os.path.basename(b) for b in backups], ["hero.look.1"])
        with open(backups[0]) as f:
            self.assertEqual(f.read(), ORIGINAL)

    def test_the_conflict_banner_moves_no_row_under_the_typing(self):
        q, path = self.open_look("title text\ntint color\nsize slider 0 10\n", "hero.look", ORIGINAL.encode())
        pane = q.pane("Header Editor")
        left, top, right, bottom = pane.body
        self.click(q, *pane.off(363, 59))  # the title's value field
        self.xdo("type", "--delay", "60", "Kn")
        self.settle()
        rows = (left, top + 72, right, top + 160)  # the rows under the one being typed in

        def warning():
            body = q.image(pane.body)
            return sum(1 for r, g, b in body.getdata() if r > 200 and 60 < g < 170 and b < 60)
        before = q.image(rows)
        calm = warning()  # the pane's own orange: the fields' outlines
        with open(path, "w") as f:
            f.write(ORIGINAL.replace("size 4", "size 5"))
        self.assertTrue(harness.wait_for(lambda: warning() > calm + 300), "no conflict banner")
        q.screenshot(os.path.join(self.home.root, "banner.png"))
        self.xdo("type", "--delay", "60", "ight")
        self.settle()
        self.assertEqual(q.image(rows).tobytes(), before.tobytes(), "the banner moved the rows")

    def test_a_file_that_does_not_read_says_why_in_the_header_editor(self):
        # A UTF-8 character cut off at the end.
        q, path = self.open_look("title text\n", "cut.look", b"title Jos\xc3")
        self.assertTrue(q.wait_for_output("failed to open %s: could not parse file" % path), q.output())

        def warning_text():
            shot = Image.open(q.screenshot(os.path.join(self.home.root, "refused.png"))).convert("RGB")
            body = shot.crop(q.pane("Header Editor").body)
            return sum(1 for r, g, b in body.getdata() if r > 200 and 60 < g < 170 and b < 60)
        self.assertTrue(harness.wait_for(lambda: warning_text() > 100), "the refusal is not shown")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"title Jos\xc3")

    def test_each_tab_keeps_its_own_scroll(self):
        def rooms(letter):
            return "".join("# Room %s%d\n\ntitle Room %s%d\nsize %d\n" % (letter, i, letter, i, i % 10)
                           for i in range(300)).encode()
        q, first = self.open_look("title text\nsize slider 0 10\n", "first.look", rooms("A"))
        pane = q.pane("Header Editor")
        second = os.path.join(os.path.dirname(first), "second.look")
        with open(second, "wb") as f:
            f.write(rooms("B"))
        q.send_shown("open " + second)
        pane = q.pane("Header Editor")
        left, top, right, bottom = pane.body
        view = (left, top + 52, right, bottom)  # below the menu row and the tab bar
        # The tab bar: the tool's untitled tab, then the two files'.
        first_tab, second_tab = pane.off(80, 34), pane.off(155, 34)
        self.settle(q)
        q.screenshot(os.path.join(self.home.root, "second.png"))
        second_top = q.image(view)
        self.click(q, *first_tab)
        self.settle(q)
        first_top = q.image(view)
        self.assertTrue(first_top.tobytes() != second_top.tobytes(), "the first tab did not come to the front")
        wid = str(q.window_id(self.x.display))
        self.xdo("mousemove", "--window", wid, *map(str, pane.at(0.5, 0.6)))
        self.settle(q)
        for _ in range(8):
            self.xdo("click", "5")
            self.settle(q)
        self.xdo("mousemove", "--window", wid, *map(str, pane.off(400, 5)))
        self.settle(q)
        first_scrolled = q.image(view)
        self.assertTrue(first_scrolled.tobytes() != first_top.tobytes(), "the wheel did not scroll")
        q.screenshot(os.path.join(self.home.root, "first-scrolled.png"))
        self.click(q, *second_tab)
        self.settle(q)
        q.screenshot(os.path.join(self.home.root, "second-again.png"))
        self.assertTrue(q.image(view).tobytes() == second_top.tobytes(), "the second tab took the first's scroll")
        self.click(q, *first_tab)
        self.settle(q)
        q.screenshot(os.path.join(self.home.root, "first-again.png"))
        self.assertTrue(q.image(view).tobytes() == first_scrolled.tobytes(), "the first tab lost its scroll")
        # Another dock tab in front, then the editor's again.
        dialog = q.pane("Dialog", shown=False)
        self.click(q, *dialog.at(0.5, 0.5, box="tab"))
        q.pane("Dialog")
        self.click(q, *pane.at(0.5, 0.5, box="tab"))
        q.pane("Header Editor")
        self.settle(q)
        q.screenshot(os.path.join(self.home.root, "back-in-front.png"))
        self.assertTrue(q.image(view).tobytes() == first_scrolled.tobytes(), "the dock's tab lost the scroll")


if __name__ == "__main__":
    unittest.main()
