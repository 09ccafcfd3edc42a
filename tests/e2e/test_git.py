"""The Git tool end to end: on a project that is a scripted git repository with a merge, the Git
tab added through the control socket shows the history graph, stages a file, and commits a typed
message, which git's own log then shows; a commit row shows its files and diff."""

import os
import subprocess
import sys
import unittest


sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

GREEN = (109, 212, 126)  # the graph's second lane, only drawn for the merged branch


def git(project, env, *args):
    return subprocess.run(["git", "-C", project, *args], env=env, check=True, capture_output=True,
                          text=True).stdout


def has_colour(image, box, rgb, tolerance=30):
    return any(all(abs(a - b) <= tolerance for a, b in zip(p, rgb)) for p in image.crop(box).getdata())


class Git(harness.QuorlinTest):
    def script_repository(self, project):
        env = dict(self.home.env(), GIT_CONFIG_NOSYSTEM="1")

        def commit(message, day):
            date = "2024-03-0%dT10:00:00+0100" % day
            git(project, dict(env, GIT_AUTHOR_DATE=date, GIT_COMMITTER_DATE=date),
                "-c", "commit.gpgsign=false", "commit", "-q", "-m", message)

        git(project, env, "init", "-q", "-b", "main")
        git(project, env, "config", "user.name", "Tester")
        git(project, env, "config", "user.email", "tester@example.com")
        git(project, env, "add", "-A")
        commit("Start the tiny game", 1)
        git(project, env, "switch", "-q", "-c", "feature")
        with open(os.path.join(project, "tuning.cfg"), "w") as f:
            f.write("speed = 3\n")
        git(project, env, "add", "-A")
        commit("Tune the speed", 2)
        git(project, env, "switch", "-q", "main")
        with open(os.path.join(project, "NOTES.md"), "w") as f:
            f.write("# notes\n")
        git(project, env, "add", "-A")
        commit("Add notes", 3)
        date = "2024-03-04T10:00:00+0100"
        git(project, dict(env, GIT_AUTHOR_DATE=date, GIT_COMMITTER_DATE=date),
            "merge", "-q", "--no-ff", "-m", "Merge the tuning", "feature")
        with open(os.path.join(project, "NOTES.md"), "a") as f:
            f.write("more\n")
        with open(os.path.join(project, "fresh.txt"), "w") as f:
            f.write("new\n")
        return env

    def test_stage_and_commit_a_typed_message_beside_the_history_graph(self):
        project = self.example_project()
        env = self.script_repository(project)
        q = self.start(project, env_extra={"GIT_CONFIG_NOSYSTEM": "1"})
        q.wait_listening()
        # The window's default size: the Git tab takes the main group, a pane of about 550 x 340
        # pixels, where every part of the tool shows with no divider dragged (the history gives way).
        q.send("add Git")
        pane = q.pane("Git")
        at = pane.off
        left, top, right, bottom = pane.body
        self.assertLess(bottom - top, 400, pane)
        # The merge's second lane beside the history rows of the Git tab, once the history is read.
        self.assertTrue(harness.wait_for(lambda: has_colour(q.image(), (left + 193, top + 27, left + 233, top + 112),
                                                            GREEN)),
                        "no merged lane in the graph")

        self.click(q, *at(303, 15))  # the working-tree row
        q.frames()
        q.screenshot(os.path.join(self.home.root, "worktree.png"))
        self.click(q, *at(210, 177))  # "Stage" beside NOTES.md, the first unstaged file
        self.assertTrue(harness.wait_for(
            lambda: git(project, env, "status", "--porcelain") == "M  NOTES.md\n?? fresh.txt\n"),
            git(project, env, "status", "--porcelain"))
        self.click(q, *at(455, 266))  # the commit message box
        self.xdo("type", "--delay", "40", "Write more notes")
        q.frames()
        q.screenshot(os.path.join(self.home.root, "typed.png"))
        self.click(q, *at(401, 212))  # "Commit"
        self.assertTrue(harness.wait_for(
            lambda: git(project, env, "log", "-1", "--format=%s") == "Write more notes\n"), q.output())
        self.assertEqual(git(project, env, "status", "--porcelain"), "?? fresh.txt\n")
        self.assertEqual(git(project, env, "show", "--format=", "--name-only", "HEAD"), "NOTES.md\n")

        self.click(q, *at(273, 59))  # the merge's row: its files, details and diff
        self.assertTrue(harness.wait_for(lambda: has_colour(q.image(), (left + 370, top + 160, right - 4, bottom - 30),
                                                            GREEN)),
                        "no added line in the commit's diff")


    def test_a_commit_message_that_starts_right_to_left_shows_against_the_right_of_its_details(self):
        project = self.example_project()
        env = self.script_repository(project)
        date = "2024-03-05T10:00:00+0100"
        git(project, env, "add", "-A")
        git(project, dict(env, GIT_AUTHOR_DATE=date, GIT_COMMITTER_DATE=date), "-c", "commit.gpgsign=false",
            "commit", "-q", "-m", "\u0633\u0644\u0627\u0645 \u0639\u0644\u064a\u0643\u0645")
        q = self.start(project, env_extra={"GIT_CONFIG_NOSYSTEM": "1"})
        q.wait_listening()
        q.send("add Git")
        pane = q.pane("Git")
        left, top, right, _ = pane.body
        self.assertTrue(harness.wait_for(lambda: has_colour(q.image(), (left + 193, top + 27, left + 233, top + 112),
                                                            GREEN)),
                        "no history shown")
        self.click(q, *pane.off(273, 37))  # the newest commit's row: its details beside its files
        # The message's row in the details, below the author and the parents, which start at its left.
        box = (left + 368, top + 150, right - 4, top + 172)

        def ink():
            image = q.image()
            return [x for x in range(box[0], box[2])
                    if any(min(image.getpixel((x, y))) > 150 for y in range(box[1], box[3]))]
        self.assertTrue(harness.wait_for(lambda: len(ink()) > 10), "no message in the details")
        columns = ink()
        self.assertGreater(columns[0], (box[0] + box[2]) // 2, columns)
        self.assertGreater(columns[-1], box[2] - 20, columns)

if __name__ == "__main__":
    unittest.main()
