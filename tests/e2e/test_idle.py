"""A window at rest presents no frame: a frame that would show the same pixels again is not drawn,
in the default layout and with a file open in each tool; and with nothing changing it runs no
frame at all, so a rest with large documents open costs next to no processor time."""

import os
import shutil
import struct
import subprocess
import time
import unittest
import wave

import harness


def write_card(characters):
    """knight.png beside the example's hero: a character card carrying its recipe."""
    with open(os.path.join(characters, "hero.mesh"), "rb") as f:
        recipe = f.read()
    with open(os.path.join(characters, "knight.png"), "wb") as f:
        f.write(harness.character_card(recipe))


def cpu_seconds(pid):
    """The processor time the process has used so far, user and system."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


WRITE_SCALED = os.environ.get("QUORLIN_WRITE_SCALED", "")


class IdleTest(harness.QuorlinTest):
    def presented(self, q):
        """The number of frames q has presented so far."""
        path = os.path.join(self.home.root, "frames-%d.txt" % time.monotonic_ns())
        q.send("frames " + path)
        self.assertTrue(harness.wait_for(lambda: os.path.exists(path), 20, poll=0.01), q.output())
        with open(path) as f:
            count = int(f.read())
        os.remove(path)
        return count

    def presented_at_rest(self, q, seconds, settle=True):
        """The frames q presents during `seconds` of rest, once what it shows has settled."""
        if settle:
            self.assertTrue(q.wait_settled(quiet=0.5, timeout=20), "the window did not come to rest")
        before = self.presented(q)
        harness.lasts(seconds)  # the rest measured
        return self.presented(q) - before

    def start_on(self, project):
        """quorlin on `project` with silent audio, once it listens."""
        q = self.start(project, env_extra={"SDL_AUDIODRIVER": "dummy"})
        q.wait_listening()
        return q

    def test_an_untouched_default_layout_presents_no_frame(self):
        q = self.start_on(self.example_project())
        self.assertEqual(self.presented_at_rest(q, 3), 0)

    def test_a_file_open_in_each_tool_presents_no_frame_at_rest(self):
        project = self.example_project()
        assets = os.path.join(project, "assets")
        # The kinds the example has no file of: a sound, an SVG drawing, a character card and the
        # Header Editor's schema in its configuration folder.
        with wave.open(os.path.join(assets, "beep.wav"), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(8000)
            w.writeframes(b"".join(struct.pack("<h", (i % 40) * 500 - 10000) for i in range(8000)))
        with open(os.path.join(assets, "mark.svg"), "w") as f:
            f.write('<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40">'
                    '<rect x="5" y="5" width="30" height="30" fill="#c33"/></svg>')
        characters = os.path.join(assets, "characters")
        write_card(characters)
        schemas = os.path.join(self.home.config, "header-editor")
        os.makedirs(schemas)
        shutil.copy(os.path.join(characters, "look.schema"), schemas)
        q = self.start_on(project)

        # Each opened file's tab comes to the front, so each tool is drawn in its turn. The
        # particle effect plays in its preview, so its tab draws a new picture as often as its
        # share of a core pays for (a few a second on a busy machine): the count sees frames that
        # change. The Song tab opened next hides it.
        opened = ["meadow.mesh", "characters/knight.png", "characters/knight.mirrel", "art/sketch.shapes",
                  "story/intro.pk", "story/evening.brdx", "art/sparks.particle", "theme.track", "beep.wav",
                  "art/hero.png", "characters/hero.look", "notes.txt", "mark.svg"]
        for name in opened:
            playing = name.endswith(".particle")
            if playing:
                q.send("open " + os.path.join(assets, name))
                q.pane("Particles")
            else:
                q.send_shown("open " + os.path.join(assets, name))
                # A GPU tool's picture waits for the program's warming copy: counted once it drew.
                waits = {".mesh": "Scene", ".shapes": "Draw", ".brdx": "Braidline"}.get(os.path.splitext(name)[1])
                if waits:
                    q.pane(waits)
            frames = self.presented_at_rest(q, 1, settle=not playing)
            if playing:
                self.assertGreater(frames, 2, "the playing effect was not drawn")
            else:
                self.assertEqual(frames, 0, "%s presented frames at rest" % name)
        kinds = {p.kind for p in q.panes()}
        for kind in ("Scene", "Character", "Mirrel", "Draw", "Dialog", "Braidline", "Song", "Sound", "Image",
                     "Header Editor", "Text", "Viewer"):
            self.assertIn(kind, kinds)
        self.assertEqual(self.presented_at_rest(q, 3), 0)

    @unittest.skipUnless(WRITE_SCALED, "needs write_scaled (QUORLIN_WRITE_SCALED)")
    def test_a_rest_with_a_large_document_of_each_kind_open_costs_next_to_nothing(self):
        project = self.example_project()
        big = os.path.join(project, "assets", "big")
        subprocess.run([WRITE_SCALED, big, "1000"], check=True, stdout=subprocess.DEVNULL)
        q = self.start_on(project)
        # The effect first: the tabs opened after it hide its playing preview.
        for name in ("particle", "track", "mesh", "shapes", "dialog", "text"):
            ext = {"particle": "particle", "track": "track", "mesh": "mesh", "shapes": "shapes",
                   "dialog": "pk", "text": "txt"}[name]
            q.send_shown("open " + os.path.join(big, "%s_1000x.%s" % (name, ext)), timeout=60)
        q.send_shown("open " + os.path.join(big, "story_1000x.brdx"), timeout=60)
        # The story's Outline, as a user reading it would leave it.
        outline = q.pane("Braidline", 1, shown=False)
        self.click(q, *outline.at(0.5, 0.5, box="tab"))
        q.pane("Braidline", 1)
        self.assertTrue(q.wait_settled(quiet=1, timeout=30), "the window did not come to rest")
        before_frames = self.presented(q)
        before = cpu_seconds(q.proc.pid)
        harness.lasts(10)  # the rest measured
        used = cpu_seconds(q.proc.pid) - before
        self.assertEqual(self.presented(q) - before_frames, 0, "frames were presented at rest")
        self.assertLessEqual(used / 10, 0.05, "%.3f of a core at rest" % (used / 10))

    def test_an_open_file_dialog_costs_next_to_nothing_and_its_answer_still_comes(self):
        """The Scene's Open dialog (a stand-in that waits for a file to exist, then answers) held open
        for a few seconds: the window waits on it, not spinning, and opens the answer."""
        project = self.example_project()
        go = os.path.join(self.home.root, "go")
        answer = os.path.join(project, "assets", "characters", "hero.mesh")
        stub_path, log = self.zenity_logging("while [ ! -e %s ]; do sleep 0.05; done; echo %s" % (go, answer))
        q = self.start(project, env_extra={"SDL_AUDIODRIVER": "dummy", "PATH": stub_path})
        q.wait_listening()
        self.assertTrue(q.wait_settled(quiet=0.5, timeout=20), "the window did not come to rest")
        viewport = q.pane("Scene", 1)
        self.click(q, *viewport.at(0.5, 0.5))
        self.press("ctrl", "o")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(log)), "no dialog; output:\n" + q.output())
        before = cpu_seconds(q.proc.pid)
        harness.lasts(4)  # the dialog held open, measured
        used = cpu_seconds(q.proc.pid) - before
        open(go, "w").close()
        self.assertTrue(harness.wait_for(lambda: q.pane("Scene", 1).title.endswith(" hero.mesh"), timeout=20),
                        "the dialog's answer was not opened")
        self.assertLessEqual(used / 4, 0.05, "%.3f of a core while the dialog was open" % (used / 4))

    @unittest.skipUnless(WRITE_SCALED, "needs write_scaled (QUORLIN_WRITE_SCALED)")
    def test_the_kinds_shaped_otherwise_open_in_their_tools_and_rest(self):
        # write_scaled's shapes beside the repetition, at 100 times: each opens in its tool and
        # is drawn, its view takes the wheel, and the window then rests.
        project = self.example_project()
        big = os.path.join(project, "assets", "big")
        subprocess.run([WRITE_SCALED, big, "100"], check=True, stdout=subprocess.DEVNULL)
        schemas = os.path.join(self.home.config, "header-editor")
        os.makedirs(schemas)
        shutil.copy(os.path.join(big, "config", "header-editor", "look.schema"), schemas)
        q = self.start_on(project)
        wid = str(q.window_id(self.x.display))
        for name, kind in (("paths_100x.shapes", "Shape"), ("sections_100x.look", "Header Editor"),
                           ("look_100x.look", "Header Editor"), ("linked_100x.brdx", "Braidline"),
                           ("layer_100x.track", "Song"), ("section_100x.pk", "Dialog"), ("lines_100x.txt", "Text")):
            q.send_shown("open " + os.path.join(big, name), timeout=60)
            pane = q.pane(kind, newest=True)
            self.xdo("mousemove", "--window", wid, *map(str, pane.at(0.6, 0.6)))
            for _ in range(3):
                self.xdo("click", "5")
            self.assertTrue(q.wait_settled(quiet=0.5, timeout=30), "%s did not come to rest" % name)
            self.assertEqual(self.presented_at_rest(q, 1), 0, "%s presented frames at rest" % name)
        self.assertIsNone(q.proc.poll(), q.output())

    def test_the_resting_character_view_still_follows_an_orbit(self):
        project = self.example_project()
        characters = os.path.join(project, "assets", "characters")
        write_card(characters)
        q = self.start_on(project)
        q.send_shown("open " + os.path.join(characters, "knight.png"))
        self.assertEqual(self.presented_at_rest(q, 1), 0)
        view = q.pane("Character", 1)
        before = q.image(view.body)
        x, y = view.at(0.3, 0.5)
        self.drag_through(q, [(x, y), (x + 40, y), (x + 80, y), (x + 120, y)])
        self.assertTrue(q.wait_changed(before, box=view.body, timeout=10), "the view did not turn")
        self.assertEqual(self.presented_at_rest(q, 1), 0)


if __name__ == "__main__":
    import unittest
    unittest.main()
