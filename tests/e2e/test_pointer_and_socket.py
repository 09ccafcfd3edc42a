"""Real pointer, key and socket input against the places where it used to get stuck: the dock's split
handles, the Text tool's menus, the Files selection across a search, and clients of the control
socket that connect and then say nothing, or say it one byte at a time."""

import os
import resource
import socket
import sys
import threading
import time
import unittest

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

# From the top left corner of their panes: the Text tool's Options menu title, a point in its text
# view, the Files search field and the first row under it.
OPTIONS_MENU = (133, 13)
TEXT_POINT = (303, 94)
SEARCH_FIELD = (92, 10)
FIRST_ROW = (112, 41)


def changed(a, b, box):
    diff = ImageChops.difference(a.crop(box), b.crop(box))
    return sum(1 for p in diff.getdata() if max(p) > 40)


class PointerAndSocket(harness.QuorlinTest):
    def launch(self):
        self.project = self.example_project()
        self.q = self.start(self.project)
        self.q.wait_listening()
        self.wid = str(self.q.window_id(self.x.display))
        return self.q

    def shot(self, name):
        return Image.open(self.q.screenshot(os.path.join(self.home.root, name + ".png"))).convert("RGB")

    def drag(self, start, end, steps=6):
        points = [(start[0] + (end[0] - start[0]) * i // steps, start[1] + (end[1] - start[1]) * i // steps)
                  for i in range(steps + 1)]
        self.drag_through(self.q, points)

    def test_dragging_split_handles_resizes_the_groups(self):
        self.launch()
        lower, files, upper = self.q.pane("Dialog"), self.q.pane("Files"), self.q.pane("Scene", 1)
        before = self.shot("before")
        # Up by 200: the lower group grows, its tab bar moves up by as much.
        handle = self.split_above(self.q, lower)
        self.drag(handle, (handle[0], handle[1] - 200))
        taller = self.shot("taller")
        self.assertGreater(changed(before, taller, (lower.body[0] + 3, lower.tab[1] - 210, lower.body[2], lower.tab[1] - 170)),
                           500, "the groups kept their sizes")
        # Right by 150: the left column widens over what was the upper middle group.
        handle = ((files.body[2] + upper.body[0]) // 2, files.at(0.5, 0.5)[1])
        self.drag(handle, (handle[0] + 150, handle[1]))
        wider = self.shot("wider")
        self.assertGreater(changed(taller, wider, (upper.body[0], 40, upper.body[0] + 150, 120)), 300,
                           "the columns kept their widths")
        # The split keeps its new shares from frame to frame.
        self.q.frames(3)
        self.assertLess(changed(wider, self.shot("later"), (0, 40, 1000, 690)), 50)

    def test_text_tool_menus_close_on_escape_and_on_a_press_in_the_text(self):
        q = self.launch()
        before = q.image()
        q.send("open " + os.path.join(self.project, "src", "main.rs"))
        self.assertTrue(q.wait_changed(before), q.output())
        q.wait_settled()
        text = q.pane("Text")
        shut = self.shot("shut")
        # The Options menu opens below its title, or upwards over the group above when the pane is short.
        left, top = text.body[:2]
        boxes = [(left + 98, top - 176, left + 223, top - 1), (left + 98, top + 30, left + 223, top + 205)]
        for name, dismiss in (("escape", lambda: self.press("Escape")),
                              ("press", lambda: self.click(q, *text.off(*TEXT_POINT)))):
            self.click(q, *text.off(*OPTIONS_MENU))
            opened = self.shot("open-" + name)
            self.assertGreater(max(changed(shut, opened, box) for box in boxes), 300, "no Options menu")
            dismiss()
            q.frames()
            closed = self.shot("closed-" + name)
            self.assertLess(max(changed(shut, closed, box) for box in boxes), 30,
                            "the menu stayed open after the " + name)

    def test_a_selection_made_in_search_results_is_not_deleted_from_the_tree(self):
        q = self.launch()
        start = self.shot("start")
        files = q.pane("Files")
        self.click(q, *files.off(*SEARCH_FIELD))
        self.xdo("type", "--delay", "60", "notes")
        q.frames()
        self.click(q, *files.off(*FIRST_ROW))  # assets/notes.txt, the only result
        # It opened in the Text tool.
        text = q.pane("Text")
        self.assertGreater(changed(start, self.shot("opened"), (text.body[0] + 3, text.body[1] - 1, text.body[2], text.body[3])),
                           300, "the search found nothing")
        self.click(q, *files.off(*SEARCH_FIELD))
        self.press("ctrl", "a")
        self.press("BackSpace")
        self.click(q, *files.at(0.5, 0.5, "tab"))  # leaves the field without choosing a row, so Delete goes to the tree
        q.wait_settled()
        before = self.shot("cleared")
        self.press("Delete")
        q.frames(3)
        after = self.shot("after-delete")
        # The trash question would dim the whole window and ask about the folder in the first row.
        # With nothing selected, Delete only selects the first row.
        self.assertLess(changed(before, after, (files.body[2] + 8, 40, 1000, 690)), 200, "Delete asked about another entry")
        self.assertTrue(os.path.isdir(os.path.join(self.project, "assets")))
        self.assertTrue(os.path.exists(os.path.join(self.project, "assets", "notes.txt")))

    def screenshot_delay(self, q, name):
        path = os.path.join(self.home.root, name + ".png")
        start = time.monotonic()
        q.screenshot(path, timeout=120)
        return time.monotonic() - start

    def test_silent_and_slow_socket_clients_do_not_hold_up_the_window(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096), hard))
        q = self.launch()
        quiet = self.screenshot_delay(q, "quiet")

        silent = []
        for _ in range(1000):
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(q.socket)
            silent.append(s)
        try:
            delay = self.screenshot_delay(q, "silent")
        finally:
            for s in silent:
                s.close()
        self.assertLess(delay, quiet + 5.0, "1000 silent clients held the window up")

        stop = threading.Event()
        connected = []

        def dribble():
            while not stop.is_set():
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                try:
                    s.connect(q.socket)
                    connected.append(True)
                    for _ in range(25):
                        if stop.is_set():
                            break
                        s.send(b"x")
                        harness.lasts(0.04)  # a slow client's pace
                except OSError:
                    pass
                finally:
                    s.close()

        slow = [threading.Thread(target=dribble) for _ in range(20)]
        for t in slow:
            t.start()
        try:
            # Every slow client is connected and dribbling before the window is timed.
            self.assertTrue(harness.wait_for(lambda: len(connected) >= len(slow), timeout=10, poll=0.02),
                            "the slow clients did not connect")
            delay = self.screenshot_delay(q, "slow")
        finally:
            stop.set()
            for t in slow:
                t.join()
        self.assertLess(delay, quiet + 1.5, "20 slow clients held the window up")
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


if __name__ == "__main__":
    unittest.main()
