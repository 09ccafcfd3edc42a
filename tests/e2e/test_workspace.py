"""The workspace end to end: default layout, tools added by command, layout reset, projects and Play."""

import os
import shutil
import sys
import unittest

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402



class Workspace(harness.QuorlinTest):
    def start(self, *args):
        self.q = super().start(*args)
        self.q.wait_listening()
        return self.q

    def shot(self, name):
        # The keys go to the pane under the pointer from the frame after the panes were first laid
        # out (at start, after a layout), so a picture is taken once two frames saw what was sent.
        self.q.frames(2)
        path = self.q.screenshot(os.path.join(os.environ.get("E2E_SHOTS", self.home.root), name))
        return Image.open(path).convert("RGB")

    def project(self, name, cfg=None):
        folder = os.path.join(self.home.root, name)
        os.makedirs(folder)
        with open(os.path.join(folder, "Cargo.toml"), "w") as f:
            f.write('[package]\nname = "%s"\n' % name)
        if cfg is not None:
            with open(os.path.join(folder, "project.cfg"), "w") as f:
                f.write(cfg)
        return folder

    def test_add_changes_the_dock_and_layout_restores_the_default(self):
        self.start()
        first = self.shot("first.png")
        self.q.send_shown("add Terminal")
        added = self.shot("added.png")
        self.assertIsNotNone(ImageChops.difference(first, added).getbbox(), "adding a tool changed nothing")
        self.q.send("add NoSuchTool")
        same = self.shot("same.png")
        self.assertIsNone(ImageChops.difference(added, same).getbbox(), "an unknown kind changed the window")
        self.q.send("layout")
        reset = self.shot("reset.png")
        self.assertIsNone(ImageChops.difference(first, reset).getbbox(), "layout did not restore the default")

    def test_the_frame_right_after_layout_is_a_fresh_starts(self):
        """`layout` and a screenshot sent together: the frame that follows the reset, focus strip
        and all, is the one a fresh start shows."""
        self.start()
        first = self.shot("first.png")
        self.q.send_shown("add Terminal")
        self.shot("added.png")
        path = os.path.join(self.home.root, "right-after.png")
        self.q.send("layout", "screenshot " + path)
        self.assertTrue(harness.wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 0), self.q.output())
        after = Image.open(path).convert("RGB")
        self.assertIsNone(ImageChops.difference(first, after).getbbox(),
                          "the frame after layout differs from a fresh start's")

    def test_a_file_opens_in_the_tab_of_its_kind_used_last_and_shows_it(self):
        project = self.project("stories")
        for name in ("a.pk", "a-story-with-a-much-longer-name.pk"):
            with open(os.path.join(project, name), "w") as f:
                f.write("# Start\n\nHello.\n")
        q = self.start(project)
        q.send_shown("open " + os.path.join(project, "a.pk"))
        first = q.pane("Dialog")
        q.send_shown("add Dialog")
        second = q.pane("Dialog", newest=True)
        self.assertNotEqual(first.tool, second.tool)
        self.click(q, *second.off(40, 40))  # working in the second Dialog tab
        q.frames(2)
        second = q.pane("Dialog", newest=True)

        def toolbar(pane):  # the row naming the tab's file
            left, top, right, _ = pane.body
            return left, top, right, top + 24
        before = q.image(toolbar(second))
        q.send_shown("open " + os.path.join(project, "a-story-with-a-much-longer-name.pk"))
        shown = [p for p in q.panes() if p.kind == "Dialog" and p.panel == 0 and p.body is not None]
        self.shot("routed.png")
        self.assertEqual([p.tool for p in shown if p.tool == second.tool], [second.tool],
                         "the tab used last is not the one shown")
        now = next(p for p in shown if p.tool == second.tool)
        self.assertTrue(q.image(toolbar(now)).tobytes() != before.tobytes(), "the tab used last did not take the file")

    def test_every_tools_tab_names_its_file_and_no_name_moves_a_pane(self):
        project = self.example_project()
        long_names = ["a-story-with-a-much-longer-name-than-any-tab-has-room-for.pk",
                      "длинное-имя-истории-Ελληνικά-名前.pk"]
        for name in long_names:
            with open(os.path.join(project, name), "w") as f:
                f.write("# Start\n\nHello.\n")
        with open(os.path.join(project, "assets", "characters", "hero.mesh"), "rb") as f:
            recipe = f.read()
        with open(os.path.join(project, "assets", "characters", "knight.png"), "wb") as f:
            f.write(harness.character_card(recipe))
        os.makedirs(os.path.join(self.home.config, "header-editor"))
        shutil.copy(os.path.join(project, "assets", "characters", "look.schema"),
                    os.path.join(self.home.config, "header-editor"))
        q = self.start(project)

        def bodies():
            q.frames(2)
            return sorted({p.body for p in q.panes() if p.body})

        def titled(kind, name):
            return [p for p in q.panes() if p.kind == kind and name in p.title]
        q.send_shown("add Shape")  # the one tool the file list needs that the default layout lacks
        rest = bodies()
        for kind, path in (("Dialog", "assets/story/intro.pk"), ("Braidline", "assets/story/evening.brdx"),
                           ("Song", "assets/theme.track"), ("Mirrel", "assets/characters/knight.mirrel"),
                           ("Character", "assets/characters/knight.png"), ("Particles", "assets/art/sparks.particle"),
                           ("Shape", "assets/art/emblem.shapes"), ("Image", "assets/art/hero.png"),
                           ("Header Editor", "assets/characters/hero.look"), ("Text", "assets/notes.txt"),
                           ("Scene", "assets/meadow.mesh")):
            q.send_shown("open " + os.path.join(project, path))
            name = os.path.basename(path)
            self.assertTrue(titled(kind, name), "no %s tab names %s: %r" % (kind, name, q.panes()))
            self.assertEqual(bodies(), rest, "opening %s moved a pane body" % name)
        self.shot("every-tool-named.png")

        # An edit's mark widens a tab and moves nothing either.
        x, y = q.pane("Text").off(403, 104)
        self.click(q, x, y)
        self.xdo("type", "--delay", "60", "Zed")
        self.assertTrue(harness.wait_for(lambda: any(p.title.startswith("*") for p in titled("Text", "notes.txt")), 10),
                        q.panes())
        self.assertEqual(bodies(), rest, "the modified mark moved a pane body")

        # Two Dialog tabs on two files read apart, and long names, Latin or not, move no body.
        q.send_shown("add Dialog")
        self.click(q, *q.pane("Dialog", newest=True).off(40, 40))  # working in the new Dialog tab
        added = bodies()
        for name in long_names:
            q.send_shown("open " + os.path.join(project, name))
            self.assertEqual(bodies(), added, "opening %s moved a pane body" % name)
            dialogs = sorted(p.title for p in q.panes() if p.kind == "Dialog" and p.panel == 0)
            self.assertEqual(len(dialogs), 2, q.panes())
            self.assertTrue(any("intro.pk" in t for t in dialogs) and any(name in t for t in dialogs), dialogs)
            self.shot("two-dialogs-%d.png" % long_names.index(name))

    def test_projects_from_the_command_line_and_the_socket_are_remembered(self):
        a = self.project("alpha")
        b = self.project("beta")
        self.start(a)
        self.q.send("project " + b)
        cfg = os.path.join(self.home.config, "quorlin", "projects.cfg")
        def text():
            with open(cfg) as f:
                return f.read()
        self.assertTrue(harness.wait_for(lambda: os.path.exists(cfg) and "beta" in text()), "no project list")
        self.assertEqual(text(), "recent %s\nrecent %s\n" % (b, a))

    def test_play_runs_the_projects_run_command_in_its_folder(self):
        folder = self.project("gamma", "run /usr/bin/touch played.txt\n")
        self.start(folder)
        self.q.send("play")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(os.path.join(folder, "played.txt"))), self.q.output())

    def test_opening_cargo_toml_adds_a_build_tab(self):
        folder = self.project("delta")
        self.start(folder)
        first = self.shot("first.png")
        self.q.send("open " + os.path.join(folder, "Cargo.toml"))
        opened = self.shot("opened.png")
        # The new tab lands in the main group of the middle column.
        box = ImageChops.difference(first, opened).getbbox()
        self.assertIsNotNone(box, "no Build tab appeared")
        self.assertGreater(box[0], 190)
        self.assertLess(box[2], 770)

    def play_and_open_its_output(self, folder, ran, env=None, timeout=30):
        """Clicks the top bar's Play, waits for `ran` to hold, then clicks the status at the bar's
        right end; the window before and after that click."""
        q = harness.QuorlinTest.start(self, folder, env_extra=env)
        q.wait_listening()
        self.q = q
        self.click(q, 174, 16)
        self.assertTrue(harness.wait_for(ran, timeout=timeout), q.output())
        # The exit is noticed once the last lines are in: cargo is gone from below the program.
        self.assertTrue(harness.wait_for(lambda: not [c for c in harness.descendants(q.proc.pid) if "cargo" in c],
                                         timeout=timeout), harness.descendants(q.proc.pid))
        self.settle(q)
        before = self.shot("ended.png")
        self.click(q, 960, 16)
        return before, self.shot("output.png")

    def test_what_a_failed_play_printed_shows_in_the_window_from_the_status(self):
        marker = os.path.join(self.home.root, "ran")
        stub_path = self.stub_program(
            "cargo", "#!/bin/sh\necho '   Compiling eps v0.1.0'\necho 'error[E0425]: cannot find value' >&2\n"
            "touch %s\nexit 101\n" % marker)
        folder = self.project("eps")
        before, after = self.play_and_open_its_output(folder, lambda: os.path.exists(marker), {"PATH": stub_path})
        # Not on the terminal, where nobody who started the workspace from a menu would see it...
        self.assertNotIn("cannot find value", self.q.output())
        self.assertNotIn("Compiling eps", self.q.output())
        # ...but in the Play output, a window over the middle of the workspace.
        changed = ImageChops.difference(before, after).getbbox()
        self.assertIsNotNone(changed, "the status opened nothing")
        self.assertLess(changed[0], 300)
        self.assertGreater(changed[2], 700)

    @unittest.skipUnless(shutil.which("cargo"), "no cargo on PATH")
    def test_play_runs_the_example_game_with_cargo_and_shows_what_it_printed(self):
        folder = self.example_project()
        env = {}
        # A cargo installed per user finds its toolchains under the real home, not the test's.
        for name, default in (("RUSTUP_HOME", ".rustup"), ("CARGO_HOME", ".cargo")):
            path = os.environ.get(name, os.path.join(os.path.expanduser("~"), default))
            if os.path.isdir(path):
                env[name] = path
        built = os.path.join(folder, "target", "release", "tiny_game")
        before, after = self.play_and_open_its_output(folder, lambda: os.path.exists(built), env, timeout=240)
        self.assertNotIn("tiny_game: starting", self.q.output())
        self.assertIsNotNone(ImageChops.difference(before, after).getbbox(), "the status opened nothing")
        with open(os.path.join(folder, ".gitignore")) as f:
            self.assertIn("/target/", f.read().split())

    def test_setup_installs_the_rust_toolchain_play_and_build_run(self):
        with open(os.path.join(harness.SOURCE_DIR, "scripts", "setup")) as f:
            words = f.read().split()
        self.assertIn("cargo", words)
        self.assertIn("rustc", words)

    def test_play_passes_no_scene_when_no_scene_tool_has_a_document(self):
        record = os.path.join(self.home.root, "args.txt")
        script = os.path.join(self.home.root, "record.sh")
        with open(script, "w") as f:
            f.write('#!/bin/sh\npwd > %s\nfor a in "$@"; do echo "$a" >> %s; done\n' % (record, record))
        os.chmod(script, 0o755)
        folder = self.project("eps", "run %s first second\n" % script)
        self.start(folder)
        self.q.send("play")
        # The script writes one line at a time: all three of them.
        self.assertTrue(harness.wait_for(lambda: os.path.exists(record) and open(record).read().count("\n") >= 3))
        with open(record) as f:
            self.assertEqual(f.read().split("\n"), [folder, "first", "second", ""])

    def test_save_as_of_a_character_card_starts_beside_the_card(self):
        project = os.path.join(self.home.root, "game")
        shutil.copytree(os.path.join(harness.SOURCE_DIR, "examples", "tiny_game"), project)
        folder = os.path.join(project, "assets", "characters")
        with open(os.path.join(folder, "hero.mesh"), "rb") as f:
            recipe = f.read()
        with open(os.path.join(folder, "knight.png"), "wb") as f:
            f.write(harness.character_card(recipe))
        # A stand-in file dialog that writes down how it was asked and is cancelled.
        log = os.path.join(self.home.root, "zenity.log")
        stub_path = self.stub_program("zenity", '#!/bin/sh\nfor a in "$@"; do echo "$a"; done > %s\nexit 1\n' % log)
        tmp = os.path.join(self.home.root, "tmp")
        os.makedirs(tmp)
        self.q = harness.QuorlinTest.start(self, project,
                                           env_extra={"PATH": stub_path, "TMPDIR": tmp})
        self.q.wait_listening()
        self.q.send_shown("open " + os.path.join(folder, "knight.png"))
        self.shot("card.png")
        # The card's view, then Save As.
        self.click(self.q, *self.q.pane("Character", 1).at(0.5, 0.52))
        self.press("ctrl", "shift", "s")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(log)), "no file dialog")
        with open(log) as f:
            asked = f.read().splitlines()
        self.assertIn("--filename=" + os.path.join(folder, "knight.mesh"), asked)

    def test_play_without_a_project_does_nothing(self):
        self.start()
        self.q.send("play")
        self.shot("after.png")
        self.assertTrue(self.q.proc.poll() is None)


if __name__ == "__main__":
    unittest.main()
