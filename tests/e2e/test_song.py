"""The Song tool end to end on a copy of the example project's track: its notes are drawn, a
Ctrl-click adds a note that Ctrl+S writes (with a backup of the previous file), Ctrl+Z takes back a
key edit, Space plays the song into SDL's disk output, a "screenshot" line on the tool's own socket
writes the window as a binary PPM, and closing the window with the edited document in a background
tab asks one question. MELVARN_SHOT writes one picture and closes the window."""

import array
import math
import os
import socket
import sys
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

LEAD = (216, 86, 127)  # the colour the sheet gives the track's sound "lead"
RATE = 44100           # the disk driver's default: stereo float32 at 44.1 kHz
BLOCK = 1024


def near(a, b, tolerance=4):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def note_boxes(path, colour=LEAD, smallest=8):
    """(left, top, right, bottom) of every patch of the colour at least `smallest` pixels each way."""
    image = Image.open(path).convert("RGB")
    w, h = image.size
    pixels = image.load()
    hit = bytearray(w * h)
    for y in range(h):
        for x in range(w):
            if near(pixels[x, y], colour):
                hit[y * w + x] = 1
    boxes = []
    for start in range(w * h):
        if hit[start] != 1:
            continue
        hit[start] = 2
        stack, x0, y0, x1, y1 = [start], w, h, 0, 0
        while stack:
            i = stack.pop()
            x, y = i % w, i // w
            x0, y0, x1, y1 = min(x0, x), min(y0, y), max(x1, x), max(y1, y)
            for j in (i - 1 if x > 0 else -1, i + 1 if x + 1 < w else -1, i - w, i + w):
                if 0 <= j < w * h and hit[j] == 1:
                    hit[j] = 2
                    stack.append(j)
        if x1 - x0 + 1 >= smallest and y1 - y0 + 1 >= smallest:
            boxes.append((x0, y0, x1, y1))
    return sorted(boxes)


def goertzel(samples, frequency):
    """The power of one frequency in the samples."""
    k = 2 * math.cos(2 * math.pi * frequency / RATE)
    s1 = s2 = 0.0
    for v in samples:
        s1, s2 = v + k * s1 - s2, s1
    return s1 * s1 + s2 * s2 - k * s1 * s2


def read(path):
    with open(path) as f:
        return f.read()


class Song(harness.QuorlinTest):
    def shot(self, q, name):
        return q.screenshot(os.path.join(os.environ.get("SONG_SHOTS", self.home.root), "song-" + name + ".png"))

    def image(self, q, name):
        return Image.open(self.shot(q, name)).convert("RGB")

    def tool_screenshot(self, path):
        """Sends "screenshot <path>" to the Song tool's own socket and waits for the whole file."""
        sock = os.path.join(self.home.runtime, "melvarn.sock")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(sock)), "no melvarn socket")
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(sock)
        s.sendall(("screenshot " + path + "\n").encode())
        s.close()
        self.assertTrue(harness.wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 0))
        with open(path, "rb") as f:
            return f.read()

    def test_the_example_track_edited_saved_undone_played_shot_and_closed(self):
        project = self.example_project()
        track = os.path.join(project, "assets", "theme.track")
        original = read(track)
        out = os.path.join(self.home.root, "out.raw")
        q, wid = self.open_in_tall_lower_dock(project, track, self.image,
                                              env_extra={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": out})
        # The sheet was fitted while its pane was small: fit it again to the tall pane.
        self.xdo("mousemove", "--window", wid, *map(str, self.tall.off(449, 744)))
        self.settle()
        self.press("ctrl", "0")

        # The four notes: one beat each at pitches -9, -5, -2 (C4, E4, G4), then two beats at 3 (C5).
        boxes = note_boxes(self.shot(q, "loaded"))
        self.assertEqual(len(boxes), 4, boxes)
        lefts = [b[0] for b in boxes]
        middles = [(b[1] + b[3]) / 2 for b in boxes]
        self.assertEqual(middles, sorted(middles, reverse=True), "higher notes are drawn higher")
        beat = (lefts[3] - lefts[0]) / 3
        row = (middles[0] - middles[3]) / 12
        self.assertGreater(beat, 10)
        self.assertAlmostEqual((boxes[3][2] - boxes[3][0]) / (boxes[0][2] - boxes[0][0]), 2, delta=0.2)
        self.assertAlmostEqual((middles[0] - middles[1]) / row, 4, delta=0.3)

        def at(b, pitch):
            return int(lefts[0] + b * beat), int(middles[0] - (pitch + 9) * row)

        def ctrl_click(x, y):
            self.xdo("keydown", "ctrl")
            self.settle()
            self.click(q, x, y)
            self.xdo("keyup", "ctrl")
            self.settle()

        # Ctrl-click at beat 4.55, pitch -7: a one-beat note of the active sound, snapped to 4.5.
        x, y = at(4.55, -7)
        self.xdo("mousemove", "--window", wid, str(x), str(y))
        self.settle()
        ctrl_click(x, y)
        self.press("ctrl", "s")
        added = original.replace("lead 3 3 2\n", "lead 3 3 2\nclap 4.5 -7 1\n")
        self.assertTrue(harness.wait_for(lambda: read(track) == added), read(track))
        backups = self.home.backups()
        self.assertEqual([os.path.basename(b) for b in backups], ["theme.track.1"])
        self.assertEqual(read(backups[0]), original)

        # A key edit (Ctrl+D duplicates the selected new note), saved, then taken back by Ctrl+Z.
        self.press("ctrl", "d")
        self.press("ctrl", "s")
        self.assertTrue(harness.wait_for(lambda: read(track) != added))
        self.assertEqual(read(track).count("\nclap "), 2, read(track))
        self.press("ctrl", "z")
        self.press("ctrl", "s")
        self.assertTrue(harness.wait_for(lambda: read(track) == added), read(track))

        # Space plays from the start: the first note is a sine at pitch -9 (C4, 440 Hz x 2^-0.75). The
        # Sound tool's device writes silence into the same file from a file position of its own,
        # so a block may be overwritten later: the file is read while the song plays and each
        # block is kept as it was loudest.
        base = os.path.getsize(out) // 8 * 8
        self.press("space")
        best = {}

        def loud():
            return sorted(i for i, (e, block) in best.items() if max(map(abs, block)) > 0.05)

        # The first note lasts 0.5 s, about 20 blocks. On a loaded machine the device may underrun and
        # a block then holds a gap, whose edges ring at every frequency: one clean block of the first
        # eight shows the pitch, and a wrong pitch shows in none of them.
        def ratios():
            return [goertzel(best[i][1], 261.63) / max(goertzel(best[i][1], 1000), 1e-12) for i in loud()[:8]]

        def heard():
            with open(out, "rb") as f:
                f.seek(base)
                data = f.read()
            samples = array.array("f")
            samples.frombytes(data[:len(data) // 8 * 8])
            left = samples[::2]
            for i in range(len(left) // BLOCK):
                block = left[i * BLOCK:(i + 1) * BLOCK]
                energy = sum(v * v for v in block)
                if energy > best.get(i, (0, None))[0]:
                    best[i] = (energy, block)
            return len(loud()) >= 8 and max(ratios()) > 20
        harness.wait_for(heard, timeout=4, poll=0.05)
        # The song plays on to its end before the window is shot: no block is loud for a second.
        last = [len(loud()), time.monotonic()]

        def ended():
            heard()
            if len(loud()) != last[0]:
                last[:] = [len(loud()), time.monotonic()]
            return time.monotonic() - last[1] >= 1.0
        self.assertTrue(harness.wait_for(ended, timeout=30, poll=0.05), "the song did not end")
        self.assertTrue(loud(), "the disk output stayed silent")
        self.assertGreater(max(ratios()), 20, f"not the first note's tone: {ratios()}")

        # The tool's own socket: a binary PPM of the whole window, showing the notes.
        ppm = os.path.join(self.home.root, "tool.ppm")
        data = self.tool_screenshot(ppm)
        header = b"P6\n1280 1000\n255\n"
        self.assertEqual(data[:len(header)], header)
        self.assertEqual(len(data), len(header) + 1280 * 1000 * 3)
        self.assertEqual(len(note_boxes(ppm)), 4)

        # An unsaved edit, then a new tab in front of it: closing the window asks once.
        ctrl_click(*at(5.55, -5))
        self.press("ctrl", "t")
        self.xdo("mousemove", "--window", wid, *map(str, self.tall.off(649, 744)))
        self.settle()
        before = self.image(q, "before-close")
        harness.request_close(self.x.display, int(wid))
        self.assertTrue(q.wait_changed(before), "no question")
        self.assertIsNone(q.proc.poll(), "the window closed over unsaved work")
        asked = self.image(q, "asked")
        # The question's window, centred: the rows of the middle column that changed.
        changed = [y for y in range(1000) if before.getpixel((640, y)) != asked.getpixel((640, y))]
        self.assertTrue(changed, "no question")
        self.assertLess(changed[-1] - changed[0], 110, "more than one question in the window")
        self.answer_question("d")
        self.assertEqual(q.wait_exit(20), 0)
        self.assertEqual(read(track), added, "discarded")

    def open_fitted(self, project, track):
        """The track in the tall lower dock, fitted; the four notes' boxes and a beat-and-pitch to
        window point function."""
        q, wid = self.open_in_tall_lower_dock(project, track, self.image, env_extra={"SDL_AUDIODRIVER": "dummy"})
        self.xdo("mousemove", "--window", wid, *map(str, self.tall.off(449, 744)))
        self.settle()
        self.press("ctrl", "0")
        boxes = note_boxes(self.shot(q, "fitted"))
        self.assertEqual(len(boxes), 4, boxes)
        lefts = [b[0] for b in boxes]
        middles = [(b[1] + b[3]) / 2 for b in boxes]
        beat = (lefts[3] - lefts[0]) / 3
        row = (middles[0] - middles[3]) / 12

        def at(b, pitch):
            return int(lefts[0] + b * beat), int(middles[0] - (pitch + 9) * row)
        return q, wid, boxes, at

    def test_the_highest_note_dragged_up_stays_under_the_pointer_while_the_range_grows(self):
        project = self.example_project()
        track = os.path.join(project, "assets", "theme.track")
        q, wid, boxes, at = self.open_fitted(project, track)
        top = min(boxes, key=lambda b: b[1])  # C5, the highest note
        x, y = (top[0] + top[2]) // 2, (top[1] + top[3]) // 2
        row = at(0, 0)[1] - at(0, 1)[1]
        self.xdo("mousemove", "--window", wid, str(x), str(y))
        q.frames()
        self.xdo("mousedown", "1")
        q.frames()
        # Two rows up, a few pixels at a time, held there: the range (its top pitch plus three) grows
        # by two rows during the drag.
        for k in range(1, 9):
            self.xdo("mousemove", "--window", wid, str(x), str(int(y - 2 * row * k / 8)))
            q.frames(1)
        q.frames()
        held = note_boxes(self.shot(q, "held"))
        self.xdo("mouseup", "1")
        q.frames()
        dragged = min(held, key=lambda b: b[1])
        middle = (dragged[1] + dragged[3]) / 2
        self.assertLess(abs(middle - (y - 2 * row)), row / 2, (y - 2 * row, dragged, held))
        dropped = min(note_boxes(self.shot(q, "dropped")), key=lambda b: b[1])
        self.assertLess(abs((dropped[1] + dropped[3]) / 2 - (y - 2 * row)), row / 2, dropped)

    def test_a_lyric_typed_on_a_selected_note_keeps_its_first_letter(self):
        project = self.example_project()
        track = os.path.join(project, "assets", "theme.track")
        original = read(track)
        q, wid, boxes, at = self.open_fitted(project, track)
        # A click on the second note selects it; typing goes to its lyric, "f" and "k" being piano keys.
        first = boxes[1]
        self.click(q, (first[0] + first[2]) // 2, (first[1] + first[3]) // 2)
        self.xdo("type", "--delay", "150", "fka")
        self.settle(q)
        self.press("Return")
        self.press("ctrl", "s")
        self.assertTrue(harness.wait_for(lambda: read(track) != original), read(track))
        self.assertIn('lead 1 -5 1 "fka"', read(track))

    def test_keys_held_while_recording_during_a_pause_last_as_long_as_they_were_held(self):
        project = self.example_project()
        track = os.path.join(project, "assets", "theme.track")
        original = read(track)
        q, wid, boxes, at = self.open_fitted(project, track)
        # Play, pause, record: two keys held 0.6 s each, a moment apart.
        self.press("space")
        harness.lasts(0.3)  # the song plays a moment before the pause
        self.press("space")
        self.press("ctrl", "r")
        for key in ("f", "g"):
            self.xdo("keydown", key)
            harness.lasts(0.6)
            self.xdo("keyup", key)
            self.settle(q)
            harness.lasts(0.3)  # a moment apart
        self.press("ctrl", "r")
        self.press("ctrl", "s")
        self.assertTrue(harness.wait_for(lambda: read(track) != original), read(track))
        melody = read(track).split("## melody\n")[1].split("\n\n")[0].splitlines()
        recorded = [line.split() for line in melody if line not in ("lead 0 -9 1", "lead 1 -5 1", "lead 2 -2 1",
                                                                       "lead 3 3 2")]
        self.assertEqual(len(recorded), 2, melody)
        starts = sorted(float(r[1]) for r in recorded)
        lengths = [float(r[3]) for r in recorded]
        self.assertGreater(starts[1], starts[0], "both notes at one beat")
        # 0.6 s is 1.2 beats at 120 bpm; a frame seen late adds a little, the grid rounds to quarters.
        self.assertTrue(all(0.75 <= n <= 3.0 for n in lengths), recorded)

    def test_melvarn_shot_writes_one_picture_and_closes_the_window(self):
        project = self.example_project()
        shot = os.path.join(self.home.root, "debug.ppm")
        q = self.start(project, env_extra={"SDL_AUDIODRIVER": "dummy", "MELVARN_SHOT": shot})
        q.wait_listening()
        wid = str(q.window_id(self.x.display))
        self.xdo("windowsize", wid, "1200", "900")
        self.assertTrue(harness.wait_for(lambda: q.image().size == (1200, 900)))
        # Hosted, the tool counts the frames it draws: opening the track shows its tab.
        q.send("open " + os.path.join(project, "assets", "theme.track"))
        self.assertEqual(q.wait_exit(30), 0)
        with open(shot, "rb") as f:
            data = f.read()
        header = b"P6\n1200 900\n255\n"
        self.assertEqual(data[:len(header)], header, "the window as it is")
        self.assertEqual(len(data), len(header) + 1200 * 900 * 3)
        self.assertGreater(len(set(Image.open(shot).convert("RGB").getdata())), 50, "a blank picture")

if __name__ == "__main__":
    unittest.main()
