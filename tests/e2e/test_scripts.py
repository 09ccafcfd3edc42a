"""Text in many scripts end to end: typed into Braidline's search bar (a flag there used to stop the
program), opened and typed in the Text tool and printed in the Terminal, each shown with glyphs from
the installed fonts: no "\ufffd" stands in for any of its characters."""

import os
import subprocess
import sys
import unittest

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

REPLACEMENT = "\ufffd"
LINES = [
    "日本語のテキスト、カタカナ",
    "한국어 문장입니다",
    "العربية نص",
    "עברית טקסט",
    "देवनागरी लिपि",
    "ภาษาไทย ข้อความ",
    "中文字符 汉字",
    "\U0001F1EF\U0001F1F5 \U0001F44D\U0001F3FD \U0001F468\u200d\U0001F469\u200d\U0001F467",
]



def text_view(q):
    """The body of the Text tool's view, below its bars."""
    left, top, right, bottom = q.pane("Text").body
    return left, top + 49, min(right, left + 553), min(bottom, top + 126)


def ink_box(image, near, background):
    """The box of the pixels around `near` that differ from the background colour."""
    x0, y0 = near
    region = (max(x0 - 3, 0), max(y0 - 3, 0), x0 + 24, y0 + 24)
    xs, ys = [], []
    for y in range(region[1], region[3]):
        for x in range(region[0], region[2]):
            if max(abs(a - b) for a, b in zip(image.getpixel((x, y)), background)) > 60:
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs) + 1, max(ys) + 1)


def matches(image, template, box):
    """Places in `box` of `image` where every pixel of `template` is the same colour, near enough."""
    tw, th = template.size
    t = template.load()
    im = image.load()
    inked = [(x, y, t[x, y]) for y in range(th) for x in range(tw)]
    # The most distinctive pixels first, so that most places fail at once.
    inked.sort(key=lambda p: -sum(p[2]))
    found = []
    for y in range(box[1], box[3] - th):
        for x in range(box[0], box[2] - tw):
            if all(max(abs(a - b) for a, b in zip(im[x + dx, y + dy], c)) <= 24 for dx, dy, c in inked):
                found.append((x, y))
    return found


class Scripts(harness.QuorlinTest):
    def type_text(self, text):
        """xdotool types characters beyond ASCII only in a UTF-8 locale."""
        subprocess.run(["xdotool", "type", "--delay", "150", text], check=True,
                       env={"DISPLAY": self.x.display, "LC_ALL": "C.UTF-8"})

    def shot(self, q, name):
        with Image.open(q.screenshot(os.path.join(self.home.root, name + ".png"))) as image:
            return image.convert("RGB")

    def assert_no_replacement(self, reference, shown, pane, what):
        """`reference` shows one replacement character where `shown` shows the texts, in the pane's box;
        the glyph drawn in the first is looked for in the second."""
        inside = ImageChops.difference(reference.crop(pane), shown.crop(pane)).getbbox()
        self.assertIsNotNone(inside, what + ": nothing was drawn")
        changed = (pane[0] + inside[0], pane[1] + inside[1], pane[0] + inside[2], pane[1] + inside[3])
        # The pane's commonest colour: the glyph may touch the body's top, right under the tab bar.
        background = max(reference.crop(pane).getcolors(1 << 20))[1]
        glyph = ink_box(reference, (changed[0], changed[1]), background)
        template = reference.crop(glyph)
        # Looked for from where the glyph starts: its ink may begin a point left of the pane's body.
        around = (min(changed[0], glyph[0]), min(changed[1], glyph[1]), changed[2], changed[3])
        self.assertEqual(len(matches(reference, template, around)), 1, what + ": the replacement glyph is not found")
        self.assertEqual(matches(shown, template, around), [], what + ": a character shows as \ufffd")

    def test_every_script_shows_in_braidline_text_and_terminal(self):
        project = self.example_project()
        scripts = os.path.join(project, "scripts.txt")
        with open(scripts, "w", encoding="utf-8") as f:
            f.write(REPLACEMENT + "\n")
        story = os.path.join(project, "story.brdx")
        with open(story, "w", encoding="utf-8") as f:
            f.write("# 始まり\nmood: calm\n# النهاية\nmood: calm\n")
        q = self.start(project, env_extra={"SHELL": "/bin/sh"})
        q.wait_listening()
        # A Terminal of about 565 x 405 pixels shows every line of the file at once.
        self.resize(q, 1020, 820)

        # Braidline: the search bar takes a flag, Japanese and Arabic typed by the user.
        before = q.image()
        q.send("open " + story)
        self.assertTrue(q.wait_changed(before), "the story did not open:\n" + q.output())
        q.frames(4)
        self.click(q, *q.pane("Braidline", 0).at(0.53, 0.52))
        self.press("ctrl+f")
        self.type_text("\U0001F1EF\U0001F1F5 始 العربية देव ไทย 한")
        self.settle(count=4)
        self.shot(q, "braidline")
        self.assertIsNone(q.proc.poll(), "quorlin stopped after typing into the search bar:\n" + q.output())
        self.press("Escape")

        # Text: the file shows one replacement character, then the texts once it changes on disk.
        q.send("open " + scripts)
        q.frames(6)
        reference = self.shot(q, "text-reference")
        with open(scripts, "w", encoding="utf-8") as f:
            f.write("\n".join(LINES) + "\n")
        self.assertTrue(q.wait_changed(reference), "the reloaded file is not shown")
        q.frames(4)  # the glyphs asked for by the first frame that drew the texts
        self.assert_no_replacement(reference, self.shot(q, "text"), text_view(q), "Text tool")
        # Typed at the end of the text as well.
        self.press("ctrl+End")
        self.type_text("\U0001F1EF\U0001F1F5日本")
        self.settle(count=4)
        self.assertIsNone(q.proc.poll(), q.output())

        # Terminal: the same texts printed by the shell.
        q.send_shown("add Terminal")
        q.frames(4)
        terminal = q.pane("Terminal", newest=True)
        self.click(q, *terminal.at(0.45, 0.52))
        shown = os.path.join(project, "shown")
        self.xdo("type", "--delay", "40", "clear; printf '\\357\\277\\275\\n'; touch " + shown)
        self.settle()
        self.press("Return")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(shown)), q.output())
        q.frames(6)
        terminal_reference = self.shot(q, "terminal-reference")
        os.remove(shown)
        self.xdo("type", "--delay", "40", "clear; cat scripts.txt; touch " + shown)
        self.settle()
        self.press("Return")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(shown)), q.output())
        q.frames(6)
        self.assert_no_replacement(terminal_reference, self.shot(q, "terminal"), terminal.body, "Terminal")
        self.assertIsNone(q.proc.poll(), q.output())


if __name__ == "__main__":
    unittest.main()
