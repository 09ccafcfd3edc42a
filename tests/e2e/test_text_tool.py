"""The Text tool against the world outside it: a file changed on disk while it has unsaved edits,
a file that is not UTF-8, which must never be emptied by a save, and a user's syntax definition,
with the find bar and the completion popup on screen."""

import os
import shutil
import sys
import unittest

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

# From the top left corner of the Text pane: a point past its last line.
TEXT_BODY = (403, 104)


def text_body(q, up=0):
    """TEXT_BODY in the window, or `up` pixels above it."""
    x, y = q.pane("Text").off(TEXT_BODY[0], TEXT_BODY[1] - up)
    return str(x), str(y)
# The empty end of the Text tool's own tab bar: a press there leaves the tool's pane the active area.


def status_box(image):
    """The right part of the top bar, where the workspace shows "Saved {}"."""
    w, _ = image.size
    return (w - 360, 0, w, 30)




def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def coloured_pixels(image, rgb, tolerance=12):
    return sum(1 for p in image.getdata() if all(abs(c - w) <= tolerance for c, w in zip(p, rgb)))


def changed_pixels(a, b, place):
    box = place(a)
    diff = ImageChops.difference(a.crop(box), b.crop(box))
    return sum(1 for p in diff.getdata() if max(p) > 40)


class TextTool(harness.QuorlinTest):
    def shot(self, q, name):
        with Image.open(q.screenshot(os.path.join(self.home.root, name + ".png"))) as image:
            return image.convert("RGB")

    def project(self):
        return self.example_project()

    def cancelling_zenity(self):
        """A stand-in for the native dialogs: it logs that it was asked and answers as a closed dialog."""
        stub_path, log = self.zenity_logging("exit 1")
        return {"PATH": stub_path}, log

    def notes_with_zed(self, env_extra=None):
        """The example's notes open in the Text tool, with "Zed" typed at their end (not saved)."""
        notes = os.path.join(self.project(), "assets", "notes.txt")
        original = read_bytes(notes).decode()
        self.assertTrue(original.startswith("Tiny game notes\n") and original.endswith("\n"), original)
        q = self.start(os.path.dirname(os.path.dirname(notes)), env_extra=env_extra)
        q.wait_listening()
        q.send("open " + notes)
        self.shot(q, "opened")
        self.click(q, *text_body(q))
        self.xdo("type", "--delay", "60", "Zed")
        self.settle()
        return q, notes, original

    def test_outside_change_to_a_modified_file_asks_and_merge_then_save_keeps_both_edits(self):
        q, notes, original = self.notes_with_zed()
        before = self.shot(q, "edited")

        # Another program rewrites the first line while the tab holds an unsaved edit at the end.
        theirs = original.replace("Tiny game notes", "Tiny game notes, revised", 1)
        with open(notes, "w") as f:
            f.write(theirs)

        # The question sits at the top of the Text pane.
        text = q.pane("Text").body
        middle = (text[0] + text[2]) // 2

        def question_box(image):
            return max(text[0], middle - 150), text[1] + 40, min(text[2], middle + 150), text[1] + 100
        asked = []

        def window_shown():
            asked[:] = [self.shot(q, "asked")]
            return changed_pixels(before, asked[0], question_box) > 500
        self.assertTrue(harness.wait_for(window_shown), q.output())
        # Asking writes nothing: the file still holds the outside version.
        self.assertEqual(read_bytes(notes).decode(), theirs)

        self.answer_question("m")
        merged_shot = self.shot(q, "merged")
        self.assertLess(changed_pixels(before, merged_shot, question_box), 500, "the window is still up")
        self.assertEqual(read_bytes(notes).decode(), theirs, "merging alone writes nothing")

        # Ctrl+S in the view: the workspace saves the tool's document and says so in the top bar.
        self.press("ctrl", "s")
        expected = theirs + "Zed"  # the outside edit and ours, on different lines
        self.assertTrue(harness.wait_for(lambda: b"Zed" in read_bytes(notes)), q.output())
        self.assertEqual(read_bytes(notes).decode(), expected)
        self.assertTrue(harness.wait_for(lambda: changed_pixels(merged_shot, self.shot(q, "saved"), status_box) > 20),
                        "the top bar's status did not change after the save")
        self.assertEqual(read_bytes(notes).decode(), expected)

    def test_a_native_dialog_keeps_the_window_drawing_and_drops_the_keys_typed_meanwhile(self):
        opened, closed = os.path.join(self.home.root, "opened"), os.path.join(self.home.root, "closed")
        stub_path = self.stub_program("zenity", "#!/bin/sh\ntouch %s\nsleep 4\ntouch %s\nexit 1\n" % (opened, closed))
        q, notes, original = self.notes_with_zed({"PATH": stub_path})
        # Save As asks where: the dialog (a slow stand-in that is then cancelled) is open for 4 s.
        for key in ("ctrl", "shift", "s"):
            self.xdo("keydown", key)
        harness.lasts(0.15)  # held longer than a frame
        for key in ("s", "shift", "ctrl"):
            self.xdo("keyup", key)
        self.assertTrue(harness.wait_for(lambda: os.path.exists(opened)), q.output())
        # The window still answers: a screenshot comes while the dialog is open.
        self.shot(q, "during")
        self.assertFalse(os.path.exists(closed), "the screenshot waited for the dialog")
        # What is typed at the window meanwhile is dropped, not typed into the text afterwards.
        self.xdo("type", "--delay", "60", "qq")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(closed), timeout=15))
        self.settle()
        self.press("ctrl", "s")
        self.assertTrue(harness.wait_for(lambda: b"Zed" in read_bytes(notes)), q.output())
        self.settle()
        self.assertEqual(read_bytes(notes).decode(), original + "Zed")

    def test_a_file_that_is_not_utf8_is_never_emptied_by_typing_and_saving(self):
        project = self.project()
        blob = os.path.join(project, "assets", "blob.txt")
        data = b"\x89PNG\r\n\x1a\n\x00\xff\xfe\x00 not text \x80\x81\xc3\x28 end\n"
        with open(blob, "wb") as f:
            f.write(data)
        env, log = self.cancelling_zenity()
        q = self.start(project, env_extra=env)
        q.wait_listening()
        q.send("open " + blob)
        self.assertTrue(q.wait_for_output("failed to open " + blob + ": could not parse file"), q.output())
        self.shot(q, "opened")
        self.click(q, *text_body(q))
        self.xdo("type", "--delay", "60", "x")
        self.settle()
        self.press("ctrl", "s")
        # The tab shows the file refused, and its save is refused without asking where to write.
        self.assertTrue(q.wait_for_output("Not a text file: " + blob + "; nothing saved to " + blob), q.output())
        self.assertFalse(os.path.exists(log), "a save dialog was shown")
        self.shot(q, "after-save")
        self.assertEqual(read_bytes(blob), data)
        self.assertEqual(self.home.backups(), [])

    def test_syntax_colours_find_bar_and_completion_popup_show(self):
        syntax = os.path.join(self.home.config, "brennic", "syntax")
        os.makedirs(syntax)
        with open(os.path.join(syntax, "lua.brennic"), "w") as f:
            f.write("extensions lua\nline_comment --\nstrings \" \\\n"
                    "keywords function local return end if then\ntypes Hero\n")
        project = self.project()
        source = os.path.join(project, "src", "main.lua")
        with open(source, "w") as f:
            f.write("-- the hero moves every frame\nfunction update_hero(hero, delta)\n  local speed = 42\n"
                    "  if hero.alive then\n    hero.position = hero.position + speed * delta\n  end\nend\n")
        q = self.start(project)
        q.wait_listening()
        keyword = (200, 140, 220)  # the widget's keyword colour
        plain = self.shot(q, "plain")
        q.send_shown("open " + source)
        coloured = self.shot(q, "coloured")
        self.assertGreater(coloured_pixels(coloured, keyword) - coloured_pixels(plain, keyword), 40,
                           "no keyword colouring on screen")

        # Line 2 is "function update_hero(hero, delta)": a press past its end puts the caret there.
        line_two = text_body(q, 39)
        self.click(q, *line_two)
        self.press("ctrl", "f")
        self.xdo("type", "--delay", "60", "hero")
        self.settle()
        found = self.shot(q, "find")
        w, _ = found.size
        find_bar = lambda image: (w // 2 - 150, 30, w // 2 + 150, 130)  # noqa: E731
        self.assertGreater(changed_pixels(coloured, found, find_bar), 500, "no find bar")
        self.press("Escape")

        self.click(q, *line_two)
        before = self.shot(q, "before-typing")
        self.xdo("type", "--delay", "80", " upd")
        self.settle()
        offered = self.shot(q, "completion")
        # The popup hangs under the caret at the end of line two, over lines three to five.
        x, y = int(line_two[0]), int(line_two[1])
        popup = lambda image: (x - 280, y + 8, x + 40, y + 60)  # noqa: E731
        self.assertGreater(changed_pixels(before, offered, popup), 300, "no completion popup")


if __name__ == "__main__":
    unittest.main()


def ink_rows(image, box, background):
    """The bands of rows inside `box` that hold ink (pixels far from `background`), top to bottom,
    each as (top, bottom) in window coordinates."""
    x0, y0, x1, y1 = box
    bands, start = [], None
    for y in range(y0, y1):
        inked = any(max(abs(a - b) for a, b in zip(image.getpixel((x, y)), background)) > 60
                    for x in range(x0, x1))
        if inked and start is None:
            start = y
        elif not inked and start is not None:
            bands.append((start, y))
            start = None
    if start is not None:
        bands.append((start, y1))
    return bands


def coloured_in(image, box):
    """Pixels of `box` (left, top, right, bottom) far from any grey: what no tinted text draws."""
    return sum(1 for p in image.crop(box).getdata() if max(p) - min(p) > 60)


def ink_runs(image, x0, x1, band, background):
    """The horizontal runs of ink columns of one band: (left, right) pairs, left to right."""
    runs, start = [], None
    for x in range(x0, x1):
        inked = any(max(abs(a - b) for a, b in zip(image.getpixel((x, y)), background)) > 60
                    for y in range(band[0], band[1]))
        if inked and start is None:
            start = x
        elif not inked and start is not None:
            runs.append((start, x))
            start = None
    if start is not None:
        runs.append((start, x1))
    return runs


class ShapedText(harness.QuorlinTest):
    shot = TextTool.shot
    project = TextTool.project
    LINES = ["\U0001F1EB\U0001F1F7", "\U0001F44D\U0001F3FD", "\U0001F468\u200d\U0001F469\u200d\U0001F467\u200d\U0001F466",
             "\u0633\u0644\u0627\u0645", "\u0915\u094d\u0937"]

    def test_scripts_show_shaped_typed_arabic_and_flags_join_and_a_nul_saves(self):
        project = self.project()
        path = os.path.join(project, "assets", "scripts.txt")
        data = ("\n\n".join(self.LINES) + "\n\nnul\0here\n").encode()
        with open(path, "wb") as f:
            f.write(data)
        q = self.start(project)
        q.wait_listening()
        q.send_shown("open " + path)
        pane = q.pane("Text")
        image = self.shot(q, "scripts")
        x0, y0 = pane.off(0, 30)
        # The whole width of the view: a line that starts right to left ends at its right edge.
        x1, y1 = pane.body[2] - 2, pane.body[3]
        background = image.getpixel((x1 - 2, y0 + 60))
        bands = ink_rows(image, (x0, y0, x1, y1), background)
        self.assertGreaterEqual(len(bands), len(self.LINES) + 2, bands)
        # The lines above "nul␀here", which is above the tool's line of key hints.
        rows = bands[-len(self.LINES) - 2:-2]
        shapes = [ink_runs(image, x0, x1, band, background) for band in rows]
        # A flag, a thumb with its skin tone and a family are one picture each, about as wide as tall.
        # The flag and the thumb show in their own colours, not as silhouettes in the text's (the
        # emoji font draws its family in greys).
        for name, band, runs in zip(("flag", "skin tone", "family"), rows, shapes):
            self.assertEqual(len(runs), 1, (name, runs))
            self.assertLess(runs[0][1] - runs[0][0], 2 * (band[1] - band[0]) + 2, (name, runs, band))
            if name != "family":
                self.assertGreater(coloured_in(image, (runs[0][0], band[0], runs[0][1], band[1])), 20, name)
        # Arabic joins: seen, lam and alef in one stroke on the right, the final meem alone on its left;
        # the line starts right to left, so it sits against the view's right edge.
        arabic = [r for r in shapes[3] if r[1] - r[0] > 1]
        self.assertEqual(len(arabic), 2, shapes[3])
        self.assertLess(arabic[0][1] - arabic[0][0], arabic[1][1] - arabic[1][0], arabic)
        self.assertGreater(arabic[0][0], (x0 + x1) // 2, arabic)
        # Ka, virama and ssa make one conjunct.
        self.assertEqual(len(shapes[4]), 1, shapes[4])

        # Typed into and saved, the file keeps its NUL.
        self.click(q, *text_body(q))
        self.press("ctrl", "End")
        self.xdo("type", "--delay", "80", "ok")
        self.settle()
        self.press("ctrl", "s")
        self.assertTrue(wait_for_bytes(path, data + b"ok"), read_bytes(path))

        # Arabic typed on a line of its own joins and runs right to left as it comes.
        self.press("Return")
        # By keysym: xdotool types no letters beyond Latin on this server.
        self.xdo("key", "--delay", "80", "Arabic_seen", "Arabic_lam", "Arabic_alef", "Arabic_meem")
        self.press("Home")
        self.settle()
        typed = self.shot(q, "typed")
        last = ink_rows(typed, (x0, y0, x1, y1), background)[-2]
        arabic = [r for r in ink_runs(typed, x0, x1, last, background) if r[1] - r[0] > 1]
        self.assertEqual(len(arabic), 2, arabic)
        self.assertLess(arabic[0][1] - arabic[0][0], arabic[1][1] - arabic[1][0], arabic)
        self.assertGreater(arabic[0][0], (x0 + x1) // 2, arabic)

        # A flag typed letter by letter becomes one picture with its second letter.
        self.press("End")
        self.press("Return")
        self.xdo("key", "--delay", "80", "U1F1EF", "U1F1F5")
        self.settle()
        flagged = self.shot(q, "flag-typed")
        last = ink_rows(flagged, (x0, y0, x1, y1), background)[-2]
        flag = [r for r in ink_runs(flagged, x0, x1, last, background) if r[1] - r[0] > 1]
        self.assertEqual(len(flag), 1, flag)
        self.assertLess(flag[0][1] - flag[0][0], 2 * (last[1] - last[0]) + 2, (flag, last))
        self.assertGreater(coloured_in(flagged, (flag[0][0], last[0], flag[0][1], last[1])), 20, flag)
        self.press("ctrl", "s")
        self.assertTrue(wait_for_bytes(path, data + b"ok\n" + self.LINES[3].encode() + "\n\U0001F1EF\U0001F1F5".encode()),
                        read_bytes(path))

    def test_long_lines_of_every_script_wrap_between_clusters_within_the_view_and_take_typing(self):
        # Lines several times the view's width: Arabic and Hebrew paragraphs, Devanagari with its
        # conjuncts, and flags with no blank between them.
        arabic = "\u0633\u0644\u0627\u0645 \u0639\u0644\u064a\u0643\u0645 " * 30
        hebrew = "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd " * 30
        devanagari = "\u0928\u092e\u0938\u094d\u0924\u0947 \u0915\u094d\u0937\u0924\u094d\u0930\u093f\u092f " * 30
        emoji = "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA" * 60
        lines = [arabic.strip(), hebrew.strip(), devanagari.strip(), emoji]
        project = self.project()
        path = os.path.join(project, "assets", "long-scripts.txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n\n".join(lines) + "\n")
        q = self.start(project)
        q.wait_listening()
        self.resize(q, 1100, 900)
        q.send_shown("open " + path)
        pane = q.pane("Text")
        x0, y0 = pane.off(0, 30)
        x1, y1 = pane.body[2] - 2, pane.body[3]

        def paragraphs(name):
            """The shot, and its ink rows grouped by paragraph (a blank line between two), each row
            as its ink runs."""
            image = self.shot(q, name)
            view = image.getpixel((x1 - 2, y1 - 40))
            bands = ink_rows(image, (x0, y0, x1, y1), view)
            groups, last = [], None
            for band in bands:
                runs = [r for r in ink_runs(image, x0, x1, band, view) if r[1] - r[0] > 1]
                if not runs:
                    continue
                # Rows of a paragraph touch or nearly: a blank line, or the tabs' bar, is a wider gap.
                if last is None or band[0] - last > 4:
                    groups.append([])
                groups[-1].append((band, runs))
                last = band[1]
            return image, groups

        image, groups = paragraphs("long-scripts")
        # The tool's tabs above the text, then the four paragraphs (the flags' rows touch, being
        # taller than a row of text), the key hints below them.
        first = next(i for i, g in enumerate(groups) if len(g) >= 2)
        self.assertGreaterEqual(len(groups), first + 4, [len(g) for g in groups])
        arabic_rows, hebrew_rows, devanagari_rows, emoji_rows = groups[first:first + 4]
        for rows in (arabic_rows, hebrew_rows, devanagari_rows):
            self.assertGreaterEqual(len(rows), 2, [len(g) for g in groups])
        # Right-to-left rows end at the view's right edge, joined, and none is cut by it: each keeps
        # clear of the left edge as well.
        right = max(runs[-1][1] for _, runs in arabic_rows + hebrew_rows)
        for name, rows in (("arabic", arabic_rows), ("hebrew", hebrew_rows)):
            for band, runs in rows[:-1]:
                self.assertGreater(runs[-1][1], right - 4, (name, band, runs))
                self.assertGreater(runs[0][0], x0 + 2, (name, band, runs))
        # Left-to-right rows stay inside the same edge.
        for band, runs in devanagari_rows + emoji_rows:
            self.assertLessEqual(runs[-1][1], right + 2, (band, runs))
        # The flags, drawn edge to edge, fill rows of their own.
        self.assertGreaterEqual(len(emoji_rows), 2, emoji_rows)

        # Typed at the start of the Arabic paragraph, the letters join its first word on the right.
        self.click(q, *text_body(q))
        self.press("ctrl", "Home")
        self.xdo("key", "--delay", "80", "Arabic_seen", "Arabic_lam", "Arabic_alef", "Arabic_meem", "space")
        self.settle()
        typed, groups = paragraphs("long-scripts-typed")
        top = next(g for g in groups if len(g) >= 2)
        self.assertGreater(top[0][1][-1][1], right - 4, top[0])
        # At the end of the flags' last full row the caret stands between two flags, not inside one.
        self.press("ctrl", "End")
        self.press("Up")
        self.press("Up")
        self.press("End")
        self.xdo("key", "--delay", "80", "x")
        self.settle()
        self.press("ctrl", "s")
        typed_arabic = "\u0633\u0644\u0627\u0645 "
        self.assertTrue(harness.wait_for(lambda: read_bytes(path).decode().count("x") == 1), read_bytes(path)[:80])
        saved = read_bytes(path).decode().split("\n")
        self.assertEqual(saved[0], typed_arabic + lines[0])
        before_x = saved[6].index("x")
        self.assertEqual(saved[6].replace("x", ""), emoji)
        self.assertGreater(before_x, 0)
        self.assertEqual(before_x % 2, 0, ("typed inside a flag", before_x))

    def test_a_field_shows_a_flag_as_one_picture_and_arabic_joined_from_its_right(self):
        q = self.start(self.project())
        q.wait_listening()
        files = q.pane("Files")
        left, top, right, _ = files.body
        self.click(q, (left + right) // 2, top + 12)  # the Files search field, above the rows
        empty = self.shot(q, "field-empty")
        # The field's frame, found from its colour at its left end beside the hint.
        frame = empty.getpixel((left + 6, top + 12))
        x0 = next(x for x in range(left, right) if empty.getpixel((x, top + 12)) == frame)
        x1 = max(x for x in range(x0, right) if empty.getpixel((x, top + 12)) == frame) + 1
        y0 = next(y for y in range(top, top + 30) if empty.getpixel((x0 + 2, y)) == frame)
        y1 = max(y for y in range(y0, top + 40) if empty.getpixel((x0 + 2, y)) == frame) + 1
        band = (y0 + 1, y1 - 1)
        middle = (x0 + x1) // 2

        def pictures(name, colours=None):
            image = self.shot(q, name)
            runs = [r for r in ink_runs(image, x0 + 1, x1 - 1, band, frame) if r[1] - r[0] > 1]  # the caret is a line a pixel wide
            if colours is not None:
                colours.extend(coloured_in(image, (r[0], band[0], r[1], band[1])) for r in runs)
            return runs

        # By keysym: xdotool types no letters beyond Latin on this server.
        self.xdo("key", "--delay", "80", "U1F1EB", "U1F1F7")
        self.settle()
        colours = []
        flag = pictures("field-flag", colours)
        self.assertEqual(len(flag), 1, flag)
        self.assertLess(flag[0][1] - flag[0][0], 2 * (band[1] - band[0]) + 2, (flag, band))
        self.assertLess(flag[0][1], middle, flag)
        self.assertGreater(colours[0], 20, "the flag in its own colours")

        # A face alone is an emoji in its colours too.
        self.press("BackSpace")
        self.xdo("key", "--delay", "80", "U1F600")
        self.settle()
        colours = []
        face = pictures("field-face", colours)
        self.assertEqual(len(face), 1, face)
        self.assertGreater(colours[0], 20, "the face in its own colours")

        self.press("BackSpace")
        self.xdo("key", "--delay", "80", "Arabic_seen", "Arabic_lam", "Arabic_alef", "Arabic_meem")
        self.settle()
        arabic = pictures("field-arabic")

        # Seen, lam and alef joined in one stroke, the final meem alone on its left, against the
        # field's right end: a line that starts right to left.
        self.assertEqual(len(arabic), 2, arabic)
        self.assertLess(arabic[0][1] - arabic[0][0], arabic[1][1] - arabic[1][0], arabic)
        self.assertGreater(arabic[0][0], middle, arabic)

    def test_right_to_left_names_show_ordered_in_the_tab_the_menu_and_a_wrapped_paragraph(self):
        # A project named in Hebrew, and a file named in Arabic too long for its tab, holding one
        # paragraph that starts with a long joined word and wraps.
        project = os.path.join(self.home.root, "\u05de\u05e9\u05d7\u05e7")
        shutil.move(self.project(), project)
        path = os.path.join(project, "assets", "\u0633\u0644\u0627\u0645 \u0639\u0644\u064a\u0643\u0645 \u064a\u0627 "
                            "\u0623\u0635\u062f\u0642\u0627\u0626\u064a \u0627\u0644\u0623\u0639\u0632\u0627\u0621 "
                            "\u0641\u064a \u0643\u0644 \u0645\u0643\u0627\u0646.txt")
        word = "\u0633\u0628\u062a\u062b\u062c\u062d\u062e\u0635\u0636\u0637\u0638\u0639\u063a\u0641\u0642\u0643\u0644\u0645\u0646\u0647\u064a" * 2
        with open(path, "w") as f:
            f.write(word + " " + "\u0644\u0627 \u0647\u0648 \u0628\u0644 " * 40 + "\n")
        q = self.start(project)
        q.wait_listening()
        q.send_shown("open " + path)
        pane = q.pane("Text")
        image = self.shot(q, "rtl-names")

        # The tab's title is cut in reading order: its start stays, on the right beside the icon,
        # and the ellipsis (dots, a few pixels tall) is on its left.
        left, top, right, bottom = pane.tab
        background = image.getpixel((left + 4, (top + bottom) // 2))
        # Below the bar that marks the tab holding the keys.
        band = ink_rows(image, (left + 6, top + 5, right - 24, bottom - 3), background)
        self.assertTrue(band, "no title drawn")
        band = (band[0][0], band[-1][1])
        runs = ink_runs(image, left + 6, right - 24, band, background)
        first = ink_rows(image, (runs[0][0], band[0], runs[0][1], band[1]), background)
        self.assertLessEqual(first[-1][1] - first[0][0], 4, ("the leftmost ink is no ellipsis", runs, first))

        # The paragraph breaks in reading order: its top row starts on the right with the long word.
        x0, y0 = pane.off(0, 30)
        x1, y1 = pane.body[2] - 2, pane.body[3]
        view = image.getpixel((x1 - 2, y1 - 40))
        # The text's rows are those that reach the view's right edge (the tool's tabs above do not).
        rows = [[r for r in ink_runs(image, x0, x1, band, view) if r[1] - r[0] > 1]
                for band in ink_rows(image, (x0, y0, x1, y1), view)]
        rows = [runs for runs in rows if runs and runs[-1][1] > x1 - 40]
        self.assertGreaterEqual(len(rows), 3, rows)
        top_row = rows[0]
        self.assertGreater(top_row[-1][0], x1 - 40 - (top_row[-1][1] - top_row[-1][0]), top_row)
        self.assertGreater(top_row[-1][1] - top_row[-1][0], 150, ("the long word is not the top row's right end", top_row))

        # In the Project menu the project's name runs from the menu's right edge, while the
        # buttons under it keep to the left.
        closed = self.shot(q, "menu-closed")
        self.click(q, 100, 15)
        opened = self.shot(q, "menu-open")
        box = ImageChops.difference(closed, opened).convert("L").point(lambda v: 255 if v > 40 else 0).getbbox()
        self.assertIsNotNone(box, "no menu")
        menu_bg = opened.getpixel((box[0] + 3, box[3] - 3))
        lines = ink_rows(opened, (box[0] + 2, box[1] + 2, box[2] - 2, box[3] - 2), menu_bg)
        self.assertGreaterEqual(len(lines), 3, lines)
        name = ink_runs(opened, box[0] + 2, box[2] - 2, lines[0], menu_bg)
        button = ink_runs(opened, box[0] + 2, box[2] - 2, lines[-1], menu_bg)
        self.assertGreater(name[0][0], button[0][0] + 40, (name, button))
        self.assertGreater(name[-1][1], box[2] - 20, (name, box))


def wait_for_bytes(path, data, timeout=10):
    return harness.wait_for(lambda: os.path.exists(path) and read_bytes(path) == data, timeout)
