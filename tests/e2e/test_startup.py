"""The program's start-up, control socket, screenshots and shutdown, end to end."""

import os
import socket
import stat
import subprocess
import sys
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402


class Startup(harness.QuorlinTest):
    def test_listens_and_writes_a_screenshot_of_the_whole_window(self):
        q = self.start()
        path = q.wait_listening()
        self.assertEqual(path, os.path.join(self.home.runtime, "quorlin.sock"))
        mode = os.lstat(path).st_mode
        self.assertTrue(stat.S_ISSOCK(mode))
        self.assertEqual(stat.S_IMODE(mode), 0o600)
        shot = q.screenshot(os.path.join(self.home.root, "shot.png"))
        img = Image.open(shot).convert("RGBA")
        self.assertEqual(img.size, (1000, 700))
        colours = img.getcolors(maxcolors=1 << 20)
        self.assertGreater(len(colours), 1, "the frame is blank")
        # The top bar's first button starts 8 points in and 6 down: it is at the top, not mirrored
        # to the bottom of the image.
        button = img.getpixel((10, 12))
        self.assertNotEqual(button, img.getpixel((500, 12)))
        self.assertNotEqual(button, img.getpixel((10, 700 - 12)))

    def test_relative_screenshot_path_is_written_in_the_working_folder(self):
        q = self.start()
        q.wait_listening()
        q.send("screenshot rel.bmp")
        target = os.path.join(self.home.root, "rel.bmp")
        harness.wait_for(lambda: os.path.exists(target), timeout=20)
        self.assertTrue(os.path.exists(target), q.output())

    def test_unknown_image_extension_reports_and_keeps_running(self):
        q = self.start()
        q.wait_listening()
        q.send("screenshot " + os.path.join(self.home.root, "x.nope"))
        self.assertTrue(q.wait_for_output("writing " + os.path.join(self.home.root, "x.nope") + " failed: "))
        q.screenshot(os.path.join(self.home.root, "after.png"))

    def test_a_file_argument_is_not_a_project(self):
        f = os.path.join(self.home.root, "plain.txt")
        open(f, "w").close()
        q = self.start(f)
        self.assertTrue(q.wait_for_output("not a project directory: %s\n" % f), q.output())
        q.wait_listening()

    def test_second_instance_listens_on_the_fallback_name(self):
        first = self.start()
        p1 = first.wait_listening()
        second = self.start()
        p2 = second.wait_listening()
        self.assertEqual(p2, os.path.join(self.home.runtime, "quorlin-%d.sock" % second.proc.pid))
        self.assertTrue(os.path.exists(p1))

    def test_stale_socket_is_taken_over(self):
        stale = os.path.join(self.home.runtime, "quorlin.sock")
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.bind(stale)
        s.close()
        q = self.start()
        self.assertEqual(q.wait_listening(), stale)

    def test_clients_of_another_user_and_invalid_utf8_are_ignored(self):
        q = self.start()
        q.wait_listening()
        target = os.path.join(self.home.root, "foreign.png")
        # Another user cannot even connect to the private socket.
        code = ("import socket,sys; s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); "
                "s.sendall(b'screenshot %s\\n')" % target)
        r = subprocess.run([sys.executable, "-c", code, q.socket], user=65534, capture_output=True)
        self.assertNotEqual(r.returncode, 0)
        bad = os.path.join(self.home.root, "bad.png")
        q.send(raw=b"screenshot " + bad.encode() + b"\n\xff\xfe\n")
        q.screenshot(os.path.join(self.home.root, "good.png"))
        self.assertFalse(os.path.exists(target))
        self.assertFalse(os.path.exists(bad))

    def test_closing_the_window_ends_with_status_0_and_removes_the_socket(self):
        q = self.start()
        path = q.wait_listening()
        q.screenshot(os.path.join(self.home.root, "first.png"))
        harness.request_close(self.x.display, q.window_id(self.x.display))
        self.assertEqual(q.wait_exit(), 0)
        self.assertFalse(os.path.exists(path))


class NoDisplay(unittest.TestCase):
    def test_without_a_display_gpu_start_up_fails_cleanly(self):
        home = harness.Home()
        try:
            env = home.env(None)
            env["SDL_VIDEODRIVER"] = "x11"
            r = subprocess.run([harness.QUORLIN], env=env, capture_output=True, text=True, timeout=60)
            self.assertEqual(r.returncode, 0)
            self.assertIn("failed to initialise gpu\n", r.stderr)
            self.assertFalse(os.path.exists(os.path.join(home.runtime, "quorlin.sock")))
            self.assertNotIn("listening on", r.stdout)
        finally:
            home.remove()


if __name__ == "__main__":
    unittest.main()
