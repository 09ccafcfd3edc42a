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


class Sound(harness.QuorlinTest):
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
        # What was mixed before the pause is still being written out: nothing to wait on but time.
        time.sleep(1.0)
        paused = loud_samples(out)
        self.assertFalse(harness.wait_for(lambda: loud_samples(out) > paused + 4410, timeout=2),
                         "the tone went on playing after Space")

if __name__ == "__main__":
    unittest.main()
