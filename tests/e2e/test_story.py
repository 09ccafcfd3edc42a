"""The Braidline tool end to end: a small story file whose conditions multiply is refused at once,
with the reader's error shown in the tab, while the window keeps answering and stays small; the
example story, which has no layout file, opens laid out, and nodes made with the pointer take free
spots and the names typed for them; the help panel shown while a large story's glyphs are placed
has the text of every row."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

from PIL import Image  # noqa: E402

# Six events of twelve two-valued lines: 4,096 alternatives each, about 700 bytes in all.
HOSTILE = "".join("# e%d\n" % e + "".join("a%d: x; y\n" % i for i in range(12)) for e in range(6))


class Story(harness.QuorlinTest):
    def test_a_story_whose_conditions_multiply_is_refused_and_the_window_keeps_answering(self):
        project = self.example_project()
        story = os.path.join(project, "hostile.brdx")
        with open(story, "w") as f:
            f.write(HOSTILE)
        self.assertLess(len(HOSTILE), 800)
        q = self.start(project)
        q.wait_listening()
        q.screenshot(os.path.join(self.home.root, "before.png"))
        q.send("open " + story)
        self.assertTrue(q.wait_for_output("Open failed: Line ", timeout=20), q.output())
        self.assertIn("The story's conditions expand to more than", q.output())

        # Every screenshot is taken at the end of a frame: each comes back promptly (a held window took
        # tens of seconds; a busy machine can take a few).
        slowest = 0.0
        for i in range(5):
            start = time.monotonic()
            q.screenshot(os.path.join(self.home.root, "after-%d.png" % i))
            slowest = max(slowest, time.monotonic() - start)
        self.assertLess(slowest, 5.0, "the window stopped answering")
        self.assertIsNone(q.proc.poll(), "quorlin exited")
        self.assertLess(harness.status_kib(q.proc.pid, "VmHWM"), 1024 * 1024, "more than 1 GiB resident")

        # The tab shows the error over the graph: its dark red band with light red text.
        shot = Image.open(os.path.join(self.home.root, "after-4.png")).convert("RGB")
        band = sum(1 for p in shot.getdata() if p == (60, 16, 16))
        self.assertGreater(band, 500, "no open error in the Braidline tab")


EVENT_FILL = (192, 224, 224)  # an event node's box


def event_bands(path, area):
    """(top, bottom, left, right) of each event node's box in the screenshot, top to bottom: rows
    with the box fill, grouped where they touch."""
    image = Image.open(path).convert("RGB")
    x0, y0, x1, y1 = area
    pixels = image.load()
    bands = []
    for y in range(y0, y1):
        xs = [x for x in range(x0, x1) if pixels[x, y] == EVENT_FILL]
        if len(xs) < 20:
            continue
        if bands and bands[-1][1] == y - 1:
            top, _, left, right = bands[-1]
            bands[-1] = (top, y, min(left, xs[0]), max(right, xs[-1]))
        else:
            bands.append((y, y, xs[0], xs[-1]))
    return bands


def layout_positions(path):
    """{(section, header, n): (x, y)} of the layout file's pos and value lines."""
    out, section, header, count = {}, None, None, 0
    with open(path) as f:
        for line in f:
            words = line.split()
            if line.startswith("# "):
                section = line[2:].strip()
            elif line.startswith("## "):
                header, count = line[3:].strip(), 0
            elif words and words[0] in ("pos", "value"):
                out[(section, header, count)] = (float(words[1]), float(words[2]))
                count += 1
    return out


class StoryLayout(harness.QuorlinTest):
    def test_the_example_opens_laid_out_and_new_nodes_take_free_spots_and_typed_names(self):
        project = self.example_project()
        story = os.path.join(project, "assets", "story", "evening.brdx")
        layout = os.path.join(project, "assets", "story", "evening.brlx")
        self.assertFalse(os.path.exists(layout))
        q = self.start(project)
        q.wait_listening()
        # As tall as the story graph needs to lay the example out in sight.
        self.resize(q, 1600, 1200)
        q.send_shown("open " + story)
        left, top, right, bottom = q.pane("Braidline", 0).body
        view = (left + 9, top + 6, min(right, left + 909), min(bottom, top + 636))
        shot = os.path.join(self.home.root, "opened.png")
        self.assertTrue(harness.wait_for(lambda: len(event_bands(q.screenshot(shot), view)) == 2), q.output())
        intro, lamp = event_bands(shot, view)
        self.assertGreater(lamp[0], intro[1], "the two events share no spot")

        # Ctrl+click on empty space makes an event; the name typed replaces its default name.
        # (Clear of the view's edge band, where a held node scrolls the view.)
        self.xdo("keydown", "ctrl")
        self.click(q, intro[3] + 60, lamp[1] + 100)
        self.xdo("keyup", "ctrl")
        self.settle(q)
        self.xdo("type", "--delay", "80", "Open the gate")
        self.settle(q)
        self.press("ctrl+s")
        def text():
            with open(story) as f:
                return f.read()
        self.assertTrue(harness.wait_for(lambda: os.path.exists(layout) and "# Open the gate\n" in text()), text())
        self.assertNotIn("Event 2", text())

        # A right-drag from the first event to the second makes an aspect between them; its
        # starting value keeps off the first event.
        before = os.path.getmtime(layout)
        intro, lamp = event_bands(q.screenshot(shot), view)[:2]
        centre = lambda band: ((band[2] + band[3]) // 2, (band[0] + band[1]) // 2)
        self.drag_through(q, [centre(intro)] + [(centre(intro)[0], y) for y in
                                                range(centre(intro)[1], centre(lamp)[1] + 1, 10)], button="3")
        self.press("ctrl+s")
        self.assertTrue(harness.wait_for(lambda: os.path.getmtime(layout) != before))
        positions = layout_positions(layout)
        q.screenshot(os.path.join(os.environ.get("E2E_SHOTS", self.home.root), "story-linked.png"))
        self.assertIn(("aspects", "aspect2", 0), positions, positions)
        start = positions[("aspects", "aspect2", 0)]
        at = positions[("events", "Intro", 0)]
        self.assertFalse(abs(start[0] - at[0]) < 64 and abs(start[1] - at[1]) < 56, (start, at))
        # No two nodes on one spot.
        self.assertEqual(len(set(positions.values())), len(positions), positions)

REFUSED_TEXT = (255, 150, 140)  # a note's light red text on its dark red band


class StoryView(harness.QuorlinTest):
    """In the default window: the fitted example clear of the help panel; a character a name cannot
    hold said as it is refused; a long story laid out and fitted whole, across the view."""

    def test_the_fitted_example_leaves_the_help_panel_clear_and_a_refused_character_is_said(self):
        project = self.example_project()
        story = os.path.join(project, "assets", "story", "evening.brdx")
        q = self.start(project)
        q.wait_listening()
        q.send_shown("open " + story)
        left, top, right, bottom = q.pane("Braidline", 0).body
        shot = os.path.join(self.home.root, "fitted.png")
        view = (left, top, right, bottom)
        self.assertTrue(harness.wait_for(lambda: event_bands(q.screenshot(shot), view)), q.output())
        image = Image.open(shot).convert("RGB")
        pixels = image.load()
        # The folded help panel covers the view's corner to 248 right and 72 down: no aspect name
        # there, not even dimmed under the panel (the names are the view's only green).
        def green(p):
            return p[1] > max(p[0], p[2]) + 8
        self.assertTrue(any(green(pixels[x, y]) for y in range(top, bottom) for x in range(left, right)),
                        "no aspect name drawn")
        covered = [(x, y) for y in range(top, top + 72) for x in range(left, left + 248) if green(pixels[x, y])]
        self.assertEqual(covered, [], "the help panel covers a node's names")

        # The second event picked, and "?" typed into its name: refused, and said at the view's foot.
        lamp = event_bands(shot, view)[1]
        self.click(q, (lamp[2] + lamp[3]) // 2, (lamp[0] + lamp[1]) // 2)
        self.settle(q)
        self.xdo("type", "--delay", "80", "?")
        self.settle(q)
        q.screenshot(shot)
        pixels = Image.open(shot).convert("RGB").load()
        foot = [(x, y) for y in range((top + bottom) // 2, bottom) for x in range(left, right)
                if pixels[x, y] == REFUSED_TEXT]
        self.assertTrue(foot, "the refused character was dropped without a word")

    def test_a_long_story_is_laid_out_across_the_view_and_fitted_whole(self):
        project = self.example_project()
        story = os.path.join(project, "assets", "story", "long.brdx")
        with open(story, "w") as f:
            f.write("".join("# Event %d\n\n" % i for i in range(1000)))
        q = self.start(project)
        q.wait_listening()
        q.send_shown("open " + story)
        left, top, right, bottom = q.pane("Braidline", 0).body
        shot = os.path.join(self.home.root, "long.png")
        self.assertTrue(harness.wait_for(lambda: event_bands(q.screenshot(shot), (left, top, right, bottom))),
                        q.output())
        self.click(q, (left + right) // 2, bottom - 20)  # the view takes the keys
        self.press("ctrl", "l")
        self.settle(q)
        pixels = Image.open(q.screenshot(shot)).convert("RGB").load()
        # Event boxes, small at this zoom: their light fill or their dark outline's blend.
        xs = [x for y in range(top + 80, bottom) for x in range(left, right)
              if pixels[x, y][1] > 150 and pixels[x, y][2] > 150 and pixels[x, y][0] > 120 and pixels[x, y][0] < 230]
        self.assertTrue(xs, "no event drawn")
        self.assertGreater(max(xs) - min(xs), (right - left) // 2, "the layout is one column in the view")


LONG_NAMES = """door: closed_and_locked_with_the_heavy_iron_bar
lamp: off

# Open the door

door: closed_and_locked_with_the_heavy_iron_bar > wide_open_to_the_cold_night_air_outside

# Slam the door

door: wide_open_to_the_cold_night_air_outside > closed_and_locked_with_the_heavy_iron_bar

# Light the lamp

door: wide_open_to_the_cold_night_air_outside
lamp: off > burning with a bright and steady yellow flame all night long

# Blow out

lamp: burning with a bright and steady yellow flame all night long > off
"""


def label_rows(path, area):
    """(rows with a value name's white or grey text, rows with an aspect name's green text) in area."""
    image = Image.open(path).convert("RGB")
    x0, y0, x1, y1 = area
    pixels = image.load()
    names, aspects = set(), set()
    for y in range(y0, y1):
        for x in range(x0, x1):
            r, g, b = pixels[x, y]
            if r == g == b and r >= 150:
                names.add(y)
            elif g >= 150 and g > r + 20 and g > b + 20:
                aspects.add(y)
    return names, aspects


class StoryLongNames(harness.QuorlinTest):
    def test_values_with_long_names_are_laid_out_without_covering_the_next_one(self):
        project = self.example_project()
        story = os.path.join(project, "assets", "story", "long.brdx")
        with open(story, "w") as f:
            f.write(LONG_NAMES)
        q = self.start(project)
        q.wait_listening()
        self.resize(q, 1600, 1200)
        q.send_shown("open " + story)
        left, top, right, bottom = q.pane("Braidline", 0).body
        shot = os.path.join(self.home.root, "long.png")
        # Without a layout file the story opens laid out; the value column lies left of the middle,
        # below the help hint.
        area = (left + 8, top + 70, (left + right) // 2, bottom - 4)
        self.assertTrue(harness.wait_for(lambda: all(label_rows(q.screenshot(shot), area))), q.output())
        names, aspects = label_rows(shot, area)
        self.assertEqual(names & aspects, set(), "a wrapped value name runs under the next aspect's name")


# A story whose names hold a thousand different characters: glyphs to place, a few a frame, for
# many frames after it opens (fitted into the view, its names are still drawn).
def many_names(count):
    text = "mood: calm\n"
    for e in range(count):
        kanji = "".join(chr(0x4E00 + (e * 25 + k) * 7) for k in range(25))
        text += "\n# %s %d\n\nmood: calm\n" % (kanji, e)
    return text


def lit_help_rows(path, left, top, rows):
    """The help panel's rows, of the first `rows`, whose label (white on the panel's dark grey, at
    x 72..200 and the row's middle 14 pixels in the view) shows text."""
    image = Image.open(path).convert("RGB")
    pixels = image.load()
    lit = []
    for row in range(rows):
        y0 = top + 12 + 24 + 24 * row + 5
        if any(min(pixels[x, y]) > 150 for y in range(y0, y0 + 14) for x in range(left + 72, left + 200)):
            lit.append(row)
    return lit


class StoryHelp(harness.QuorlinTest):
    def test_a_big_story_fits_readable_and_a_wheel_notch_zooms_a_step_one_sees(self):
        project = self.example_project()
        story = os.path.join(project, "assets", "story", "big.brdx")
        with open(story, "w") as f:
            f.write("door: closed\nlamp: off\n\n")
            for i in range(2000):
                f.write("# Event %d\n\ndoor: closed > open\n\n" % i)
        q = self.start(project)
        q.wait_listening()
        q.send("open " + story)
        left, top, right, bottom = q.pane("Braidline", 0).body
        box = (left + 260, top + 30, right - 10, bottom - 10)  # right of the help panel

        def node_width():
            """The width of the column of event nodes: the span of their light fill."""
            shot = q.image(box)
            xs = [x for x in range(shot.size[0]) for y in range(0, shot.size[1], 3)
                  if sum(shot.getpixel((x, y))) > 600]
            return max(xs) - min(xs) + 1 if xs else 0
        # Laid out on open (a column of 2,000 events) and fitted: nodes one can read, not dots.
        self.assertTrue(harness.wait_for(lambda: node_width() > 30, timeout=30), node_width())
        q.wait_settled(box=box, quiet=0.5, timeout=20)
        before = node_width()
        self.xdo("mousemove", "--window", str(q.window_id(self.x.display)), str((box[0] + box[2]) // 2),
                 str((box[1] + box[3]) // 2))
        q.frames()
        self.xdo("keydown", "ctrl")
        q.frames()
        self.xdo("click", "4")
        q.frames(2)
        self.xdo("keyup", "ctrl")
        q.wait_settled(box=box, quiet=0.5, timeout=20)
        after = node_width()
        self.assertGreater(after / before, 1.08, (before, after))
        self.assertLess(after / before, 1.17, (before, after))

    def test_the_help_panel_shown_while_a_large_story_places_its_glyphs_has_every_text(self):
        project = self.example_project()
        story = os.path.join(project, "assets", "story", "many.brdx")
        with open(story, "w") as f:
            f.write(many_names(40))
        q = self.start(project)
        q.wait_listening()
        q.send("open " + story)
        left, top, right, bottom = q.pane("Braidline", 0).body
        # Until the program's first compiles are done the view says what it opens (in a box of this
        # grey at its top left corner), then draws the story.
        self.assertTrue(harness.wait_for(lambda: q.image().getpixel((left + 5, top + 7)) != (36, 36, 40), timeout=20))
        # The keys go to the view once it is the panel last pressed in. Ctrl+H shows the panel while
        # the story's glyphs are still coming: every row has its text all the same.
        self.click(q, right - 20, bottom - 20)
        self.press("ctrl+h")
        shot = q.screenshot(os.path.join(os.environ.get("E2E_SHOTS", self.home.root), "story-help.png"))
        rows = min(29, (bottom - top - 60) // 24)
        self.assertGreater(rows, 10, (left, top, right, bottom))
        self.assertEqual(lit_help_rows(shot, left, top, rows), list(range(rows)))


if __name__ == "__main__":
    unittest.main()
