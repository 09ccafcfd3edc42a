"""The Sound tool end to end: a WAV file opened through the control socket plays on the output
device (SDL's disk driver writes what is played to a file), and the tab shows it."""

import math
import os
import struct
import sys
import time
import unittest
import wave

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402


def write_tone(path, seconds):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(i * 0.06)))
                               for i in range(int(44100 * seconds))))


def loud_samples(path):
    """Float32 samples in the disk driver's output louder than silence."""
    with open(path, "rb") as f:
        data = f.read()
    count = len(data) // 4
    values = struct.unpack("<%df" % count, data[:count * 4])
    return sum(1 for v in values if abs(v) > 0.01)


# A slider's grab at rest.
SLIDER_GRAB = (61, 133, 224)


class Sound(harness.QuorlinTest):
    screen = "1600x1024"

    def play_tone(self, seconds):
        """Starts quorlin with SDL's disk driver and opens a tone of `seconds` in the Sound tool;
        returns the instance and the driver's file once the tone is heard there."""
        project = self.example_project()
        tone = os.path.join(project, "tone.wav")
        write_tone(tone, seconds)
        out = os.path.join(self.home.root, "audio.raw")
        q = self.start(project, env_extra={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": out})
        q.wait_listening()
        # Each tool with sound opens its own device, built in the first seconds, and SDL's disk
        # driver gives every device the same file from its start: the one opened last is what the
        # file holds. Open the tone once the tools are built, so it plays on the Sound tool's device,
        # opened after the Song tool's.
        self.assertTrue(harness.wait_for(lambda: q.output().count("Writing to file") >= 2, timeout=20), q.output())
        q.send("open " + tone)
        self.assertTrue(harness.wait_for(lambda: os.path.exists(out) and loud_samples(out) > 44100, timeout=30),
                        q.output())
        return q, out

    def test_a_wav_opened_through_the_socket_plays(self):
        q, _ = self.play_tone(3)
        q.screenshot(os.path.join(self.home.root, "playing.png"))

    def test_space_over_the_active_tab_pauses(self):
        q, out = self.play_tone(20)
        pane = q.pane("Sound")
        # A click on the tab gives the tab the keys; Space then pauses, taken by the tool's keys.
        self.click(q, *pane.at(0.5, 0.5, box="tab"))
        self.press("space")
        # What was mixed before the pause is still being written out: the loud samples stop
        # growing once it is.
        last = [loud_samples(out), time.monotonic()]

        def drained():
            now = loud_samples(out)
            if now != last[0]:
                last[:] = [now, time.monotonic()]
            return time.monotonic() - last[1] >= 0.5
        self.assertTrue(harness.wait_for(drained, timeout=10), "the tone went on playing after Space")
        paused = loud_samples(out)
        self.assertFalse(harness.wait_for(lambda: loud_samples(out) > paused + 4410, timeout=2),
                         "the tone went on playing after Space")

    # In the first window the Sound tab shares the right column's tallest group, about 250 pixels
    # high: three rows of the playlist and the whole transport, sliders too, show in it.
    def test_the_first_window_shows_three_rows_of_the_playlist(self):
        self.check_playlist_rows((1000, 700), 2)

    def test_the_default_layout_shows_several_playlist_rows_at_1600_by_1000(self):
        self.check_playlist_rows((1600, 1000), 2)

    def test_an_error_line_wraps_whole_inside_the_pane(self):
        project = self.example_project()
        broken = os.path.join(project, "a-recording-with-a-rather-long-name-that-will-not-play.wav")
        with open(broken, "wb") as f:
            f.write(b"RIFF\x04\x00\x00\x00WAVEnot a sound at all")
        q = self.start(project, env_extra={"SDL_AUDIODRIVER": "dummy"})
        q.wait_listening()
        q.send_shown("open " + broken)
        pane = q.pane("Sound")
        shot = q.image(pane.body)
        red = [(x, y) for y in range(shot.size[1]) for x in range(shot.size[0])
               if shot.getpixel((x, y))[0] > 200 and max(shot.getpixel((x, y))[1:]) < 80]
        self.assertTrue(red, "no error line")
        rows = [y for _, y in red]
        q.screenshot(os.path.join(self.home.root, "error.png"))
        # More than one line high: a line is about 15 pixels.
        self.assertGreater(max(rows) - min(rows), 20, "the error is not wrapped")
        self.assertLess(max(x for x, _ in red), shot.size[0] - 6, "the error runs past the pane's edge")

    def check_playlist_rows(self, size, further):
        """Opens a folder of tones in the Sound tab of the default layout at `size` and checks that the
        playing row is shown whole, and the row `further` rows under it too (a click there plays it)."""
        project = self.example_project()
        folder = os.path.join(project, "music")
        os.makedirs(folder)
        for i in range(6):
            write_tone(os.path.join(folder, "tone%d.wav" % i), 30)
        stub = self.stub_program("zenity", "#!/bin/sh\necho %s\n" % folder)
        q = self.start(project, env_extra={"SDL_AUDIODRIVER": "disk", "PATH": stub,
                                           "SDL_DISKAUDIOFILE": os.path.join(self.home.root, "audio.raw")})
        q.wait_listening()
        if size != (1000, 700):
            self.resize(q, *size)
        self.click(q, *q.pane("Sound", shown=False).at(0.5, 0.5, box="tab"))
        pane = q.pane("Sound")
        self.click(q, *pane.off(80, 12))  # "Open folder…"
        x = pane.body[2] - 20  # right of the names
        column = (x, pane.body[1], x + 1, pane.body[3])

        def band():
            """The playing row's highlight in the column: its colour, first and last y."""
            shot = q.image(column)
            colours = [shot.getpixel((0, y)) for y in range(shot.size[1])]
            for y in range(30, len(colours)):
                c = colours[y]
                if c[1] > 120 and c[1] > c[0] + 60 and c[1] > c[2] + 40:  # the tool's green
                    end = y
                    while end + 1 < len(colours) and colours[end + 1] == c:
                        end += 1
                    return c, pane.body[1] + y, pane.body[1] + end
            return None
        self.assertTrue(harness.wait_for(lambda: band() is not None, timeout=20), "no playing row shown")
        colour, top, bottom = band()
        self.assertLessEqual(bottom, pane.body[3])
        # The whole transport is in sight: the volume and speed sliders show their grabs in the
        # pane's lower part (a pane too short keeps them behind a button).
        shot = q.image(pane.body)

        def grabs(y):
            row = [shot.getpixel((x, y)) for x in range(shot.size[0])]
            blue = [all(abs(a - b) < 16 for a, b in zip(c, SLIDER_GRAB)) for c in row]
            return sum(1 for x in range(len(blue)) if blue[x] and (x == 0 or not blue[x - 1]))
        self.assertGreaterEqual(max(grabs(y) for y in range(max(0, shot.size[1] - 100), shot.size[1])), 2,
                                "the volume and speed sliders are not both in sight")
        if not further:
            return
        # The row `further` rows under the first is in the playlist: a click there plays it.
        third = (top + bottom) // 2 + further * (bottom - top + 1)
        self.assertLess(third, pane.body[3])
        self.click(q, x, third)
        # The pointer leaves the row, whose highlight it would otherwise dim.
        self.xdo("mousemove", "--window", str(q.window_id(self.x.display)), *map(str, pane.at(0.5, 0.5, box="tab")))

        def plays_at(y):
            """Whether the playing row's highlight covers y, from one look at the window."""
            shown = band()
            return shown is not None and shown[1] <= y <= shown[2]
        self.assertTrue(harness.wait_for(lambda: plays_at(third), timeout=10), "the third row was not there to be played")
        q.screenshot(os.path.join(self.home.root, "playlist.png"))


if __name__ == "__main__":
    unittest.main()
