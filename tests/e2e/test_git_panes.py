"""The Git tool in the lower dock at the window's default size: a commit refused for want of an
identity shows git's whole error, which gives its room back at the next status, and the commit box
still takes a typed message that the next commit uses."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import test_git  # noqa: E402
from test_git import git  # noqa: E402


class GitPanes(harness.QuorlinTest):
    script_repository = test_git.Git.script_repository

    def test_in_the_lower_dock_a_long_error_gives_its_room_back_and_the_commit_box_takes_typing(self):
        project = self.example_project()
        env = self.script_repository(project)
        # No identity: git refuses the commit with an error of many lines.
        git(project, env, "config", "--unset", "user.name")
        git(project, env, "config", "--unset", "user.email")
        git(project, env, "add", "NOTES.md")
        q = self.start(project, env_extra={"GIT_CONFIG_NOSYSTEM": "1"})
        q.wait_listening()
        q.send("add Git")
        upper = q.pane("Git")
        # Its tab dragged onto the Text tab below: the Git tool joins the lower dock.
        text_tab = q.pane("Text", shown=False).tab
        tab = upper.tab
        start = ((tab[0] + tab[2]) // 2, (tab[1] + tab[3]) // 2)
        end = ((text_tab[0] + text_tab[2]) // 2, (text_tab[1] + text_tab[3]) // 2)
        self.drag_through(q, [start] + [(start[0] + (end[0] - start[0]) * k // 8,
                                         start[1] + (end[1] - start[1]) * k // 8) for k in range(1, 9)])
        self.assertTrue(harness.wait_for(lambda: q.pane("Git").body and q.pane("Git").body[1] > upper.body[3]),
                        q.pane("Git"))
        pane = q.pane("Git")
        left, top, right, bottom = pane.body
        self.assertLess(bottom - top, 300, pane)
        q.frames(6)

        def type_message(text):
            self.click(q, *pane.off(303, 15))  # the working-tree row
            q.frames(3)
            self.click(q, right - 60, bottom - 60)  # the commit message box, above the status bar
            self.press("ctrl", "a")
            self.xdo("type", "--delay", "40", text)
            q.frames()

        type_message("First try")
        self.press("ctrl", "Return")
        self.assertTrue(harness.wait_for(lambda: "First try" not in git(project, env, "log", "--format=%s")))
        q.frames(6)
        # The identity given, Ctrl+R reads the repository again: a one-line status.
        git(project, env, "config", "user.name", "Tester")
        git(project, env, "config", "user.email", "tester@example.com")
        self.click(q, *pane.off(303, 15))
        self.press("ctrl", "r")
        q.frames(6)
        type_message("Write more notes")
        self.press("ctrl", "Return")
        self.assertTrue(harness.wait_for(
            lambda: git(project, env, "log", "-1", "--format=%s") == "Write more notes\n"), q.output())


if __name__ == "__main__":
    unittest.main()
