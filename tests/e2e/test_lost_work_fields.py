"""A field's edit belongs to its document: text typed into a tool's field and still in it (saved
with Ctrl+S, the field left open) when another file is opened into the tab stays with the first
document; the new one shows as it is on disk and holds no edit, so the window closes without a
question and neither file gains what was typed after its save."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from test_lost_work import load_the_particles, resting_part, spot  # noqa: E402


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Row:
    """One tool with fields: its asset, a second file of its kind made from it, and where a field
    of the document is (from the top left corner of the pane's body)."""

    def __init__(self, kind, asset, other, field, prepare=lambda t, q: None):
        self.kind, self.asset, self.other, self.field, self.prepare = kind, asset, other, field, prepare


def first_section(t, q):
    t.click(q, *harness.DialogSpots(q.pane("Dialog")).first_section())


def dialog_first_line(q):
    return harness.DialogSpots(q.pane("Dialog")).first_line()


ROWS = [
    # The display name of the body layer.
    Row("Mirrel", "characters/knight.mirrel", lambda text: text.replace(b"hat: Hat", b"hat: Cap"),
        lambda q: q.pane("Mirrel").off(158, 84)),
    Row("Dialog", "story/intro.pk", lambda text: text.replace(b"\n", b"\n\n", 1), dialog_first_line,
        prepare=first_section),
]


def close_asking_nothing(t, q):
    """Closes the window, which asks first only when a document holds an edit."""
    harness.request_close(t.x.display, q.window_id(t.x.display))
    try:
        q.wait_exit(timeout=15)
    except Exception:
        q.screenshot(os.path.join(t.home.root, "asked.png"))
        t.fail("the new document holds an edit: the window asked before closing")


class FieldsStayWithTheirDocument(harness.QuorlinTest):
    def check(self, row):
        project = self.example_project()
        path = os.path.join(project, "assets", row.asset)
        stem, ext = os.path.splitext(path)
        other = stem + "-other" + ext
        with open(other, "wb") as f:
            f.write(row.other(read(path)))
        other_before = read(other)
        q = self.start(project, cwd=project, env_extra={"SDL_AUDIODRIVER": "dummy"})
        q.wait_listening()
        q.send_shown("open " + path)
        q.pane(row.kind)
        q.wait_settled(q.pane(row.kind).body, quiet=0.3)
        row.prepare(self, q)
        original = read(path)
        self.click(q, *row.field(q))
        self.press("End")
        self.xdo("type", "--delay", "60", "abc")
        self.settle(q)
        # Saved with the field still open: the document is clean, so the next open asks nothing.
        self.press("ctrl", "s")
        self.assertTrue(harness.wait_for(lambda: read(path) != original, timeout=10), q.output())
        saved = read(path)
        self.assertIn(b"abc", saved)
        before = q.image()
        q.send("open " + other)
        q.wait_changed(before)
        q.wait_settled(q.pane(row.kind).body, quiet=0.3)
        # The keys typed now reach no field of the new document: the edit ended with the old one.
        self.xdo("type", "--delay", "60", "xyz")
        self.settle(q)
        close_asking_nothing(self, q)
        self.assertEqual(read(other), other_before, "the old field's edit went into the new document")
        self.assertEqual(read(path), saved)


# The Rate slider's row, from the top of the Particles panel's body.
RATE_Y = 186


def emit_rate(text):
    return re.search(rb"^rate (\S+)$", text, re.M).group(1)


class SliderStaysWithItsDocument(harness.QuorlinTest):
    """A number typed into a slider (Ctrl+click) and still in it when another file is opened into
    the tab stays with the first document: Enter then changes nothing in the new one."""

    def test_particles_rate(self):
        project = self.example_project()
        path = os.path.join(project, "assets", "art", "sparks.particle")
        other = os.path.join(project, "assets", "art", "sparks-other.particle")
        with open(other, "wb") as f:
            f.write(read(path).replace(b"\nrate 40\n", b"\nrate 120\n", 1))
        other_before = read(other)
        q = self.start(project, cwd=project, env_extra={"SDL_AUDIODRIVER": "dummy"})
        q.wait_listening()
        q.send_shown("open " + path)
        q.pane("Particles")
        load_the_particles(self, q)
        q.wait_settled(resting_part(q, "Particles"), quiet=0.3)
        # Ctrl and a click make the Rate slider a text field; the typing stays in it.
        self.xdo("keydown", "ctrl")
        q.frames()
        self.click(q, *spot(q, "Particles", 0, 80, RATE_Y))
        self.xdo("keyup", "ctrl")
        q.frames()
        self.press("ctrl", "a")
        self.xdo("type", "--delay", "60", "7")
        q.frames()
        # Saved with the slider still a field: the document is clean, so the next open asks nothing.
        self.press("ctrl", "s")
        self.assertTrue(harness.wait_for(lambda: emit_rate(read(path)) == b"7", timeout=10), q.output())
        saved = read(path)
        # The status lines under Save and Load name the file the panel holds.
        status = spot(q, "Particles", 0, 4, 72) + spot(q, "Particles", 0, 262, 116)
        before = q.image(status)
        q.send("open " + other)
        q.wait_changed(before, status)
        q.wait_settled(resting_part(q, "Particles"), quiet=0.3)
        self.press("Return")
        q.frames()
        self.press("ctrl", "s")
        q.frames()
        # Closing runs after the save the keys asked for.
        close_asking_nothing(self, q)
        self.assertEqual(read(other), other_before, "the old slider's edit went into the new document")
        self.assertEqual(read(path), saved)


class NameStaysWithItsDocument(harness.QuorlinTest):
    """A name being typed in the Shape tool when another shapes file is opened into the tab stays
    with the first document: a point's name (no Enter), where the new one has no point selected and
    Enter then renames nothing in it; and the name of a new animation (not added), where the new
    one's field is empty and Add adds nothing to it."""

    def opened_with_other(self, change):
        """quorlin with emblem.shapes open and a copy beside it made by `change`."""
        project = self.example_project()
        self.path = os.path.join(project, "assets", "art", "emblem.shapes")
        self.other = os.path.join(project, "assets", "art", "emblem-other.shapes")
        self.text = read(self.path)
        with open(self.other, "wb") as f:
            f.write(change(self.text))
        self.other_before = read(self.other)
        q = self.start(project, cwd=project, env_extra={"SDL_AUDIODRIVER": "dummy"})
        q.wait_listening()
        q.send_shown("open " + self.path)
        pane = q.pane("Shape")
        q.wait_settled(quiet=0.5)
        return q, pane

    def open_other(self, q):
        before = q.image()
        q.send("open " + self.other)
        q.wait_changed(before)
        q.wait_settled(quiet=0.3)

    def closed_unchanged(self, q, why):
        close_asking_nothing(self, q)
        self.assertEqual(read(self.other), self.other_before, why)
        self.assertEqual(read(self.path), self.text)

    def test_shape_point_name(self):
        q, pane = self.opened_with_other(
            lambda text: text.replace(b"\na ", b"\nk ").replace(b"\nb ", b"\nl ").replace(b"\nc ", b"\nm ")
            .replace(b"M a L b L c", b"M k L l L m"))
        # Point c, at the apex of the emblem; then the panel scrolled down to its name.
        self.click(q, *pane.off(394, 86))
        self.xdo("mousemove", "--window", str(q.window_id(self.x.display)), *map(str, pane.off(100, 200)))
        for _ in range(6):
            self.xdo("click", "5")
            q.frames()
        q.wait_settled(quiet=0.3)
        self.click(q, *pane.off(135, 54))
        self.press("End")
        self.xdo("type", "--delay", "60", "zz")
        self.settle(q)
        self.open_other(q)
        self.press("Return")
        self.press("ctrl", "s")
        q.frames(4)
        self.closed_unchanged(q, "the old name's typing renamed a point of the new document")

    def test_shape_new_animation(self):
        q, pane = self.opened_with_other(lambda text: text.replace(b"duration 1", b"duration 2"))
        # The "New animation" field, and its Add button beside it.
        self.click(q, *pane.off(63, 167))
        self.xdo("type", "--delay", "60", "run")
        self.settle(q)
        self.open_other(q)
        self.click(q, *pane.off(149, 167))
        q.frames(4)
        self.closed_unchanged(q, "the old field's name was added to the new document")


class SongAliasStaysWithItsDocument(harness.QuorlinTest):
    """An import's alias being typed in the Song tool (the field not left) when another song with
    the same import is opened into the tab stays with the first document: in the new one the field
    shows the alias the new file has, and leaving it changes nothing."""

    from test_song_library import SongLibrary

    shot, image, open_song, tab = SongLibrary.shot, SongLibrary.image, SongLibrary.open_song, SongLibrary.tab
    del SongLibrary

    def test_import_alias(self):
        q, path, wid, top = self.open_song()
        original = read(path)
        other = path.replace(".track", "-other.track")
        with open(other, "wb") as f:
            f.write(original.replace(b"@tempo 120", b"@tempo 100"))
        other_before = read(other)
        # The first import's alias field in the library's Imports tab.
        alias = (self.left + 82, top + 109)
        self.tab(q, top, "Imports")
        self.click(q, *alias)
        self.xdo("type", "--delay", "60", "zz")
        self.settle(q)
        before = q.image()
        q.send("open " + other)
        q.wait_changed(before)
        q.wait_settled(quiet=0.3)
        self.tab(q, top, "Imports")
        self.click(q, *alias)
        self.press("End")
        # Leaving the field (a click on the tab strip) commits an alias.
        self.tab(q, top, "Imports")
        self.shot(q, "left")
        close_asking_nothing(self, q)
        self.assertEqual(read(other), other_before, "the old document's alias went into the new one")
        self.assertEqual(read(path), original)


def make_test(row):
    return lambda self: self.check(row)


for _row in ROWS:
    setattr(FieldsStayWithTheirDocument, "test_" + _row.kind.lower().replace(" ", "_"), make_test(_row))


if __name__ == "__main__":
    unittest.main()
