"""Starts the real quorlin under its own Xvfb with throwaway HOME and XDG folders, talks to it
through its control socket, and reads what it writes. Used by every end-to-end test."""

import ctypes
import ctypes.util
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from PIL import Image

QUORLIN = os.environ.get("QUORLIN_BIN", "")
SOURCE_DIR = os.environ.get("QUORLIN_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


# A shape document of one filled triangle, in the form the Shape tool writes it.
FILLED_TRIANGLE_SHAPES = """# Points

a -4 -4
b 4 -4
c 0 4

# Paths

## body

fill 2080FF
draw M a L b L c Z
"""


def character_card(recipe):
    """A character card: a one-pixel PNG carrying `recipe` in its recipe chunk."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"chEd", recipe) +
            chunk(b"IDAT", zlib.compress(b"\x00\xff\x00\x00")) + chunk(b"IEND", b""))


class DrawnPane:
    """One pane of the dock as a frame drew it: its tool index, panel index and kind name, and its
    tab and body as (left, top, right, bottom) in window pixels, None when not drawn (a body is
    drawn only for the active tab of its group)."""

    def __init__(self, tool, panel, kind, tab, body, title=""):
        self.tool, self.panel, self.kind, self.tab, self.body = tool, panel, kind, tab, body
        self.title = title  # the tab's whole title, as it reads uncut

    @staticmethod
    def parse(line):
        line, _, title = line.partition("\t")
        words = line.split(" ")
        tool, panel, rest = int(words[0]), int(words[1]), words[2:]
        boxes = {}
        while rest and rest[0] in ("tab", "body"):
            boxes[rest[0]] = tuple(int(v) for v in rest[1:5])
            rest = rest[5:]
        return DrawnPane(tool, panel, " ".join(rest), boxes.get("tab"), boxes.get("body"), title)

    def at(self, fx, fy, box="body"):
        """The point at fractions (fx, fy) of the body's (or the tab's) width and height."""
        left, top, right, bottom = getattr(self, box)
        return int(left + fx * (right - left)), int(top + fy * (bottom - top))

    def off(self, dx, dy, box="body"):
        """The point dx, dy pixels right of and below the body's (or the tab's) top left corner."""
        left, top = getattr(self, box)[:2]
        return left + dx, top + dy

    def __repr__(self):
        return "DrawnPane(%d, %d, %r, tab=%r, body=%r, title=%r)" % (self.tool, self.panel, self.kind, self.tab,
                                                                     self.body, self.title)


class DialogSpots:
    """Points of the Dialog pane as drawn: the Sections tree runs down its left fifth and the
    Dialogue, Preview and Cast tabs share the middle half, both under the tool's toolbar."""

    def __init__(self, pane):
        self.left, self.top, right, self.bottom = pane.body
        self.middle = self.left + round(0.2 * (right - self.left)) + 3
        self.width = round(0.5 * (right - self.left))

    def tree(self, dx, dy):
        return self.left + dx, self.top + dy

    def mid(self, dx, dy):
        return self.middle + dx, self.top + dy

    def first_section(self):  # the first section under Root in the Sections tree
        return self.tree(40, 85)

    def first_line(self):  # the first line of the Dialogue pane's second box, with that section picked
        return self.mid(87, 130)

    def preview_tab(self):
        return self.mid(117, 39)

    def advance(self):  # the Preview pane's advance button
        return self.mid(102, 61)

    def box(self):  # the Preview pane, where it draws its box
        return (self.middle - 3, self.top + 49, self.middle + self.width - 3, self.bottom)


class Xvfb:
    """A private X server, so tests can run side by side without sharing a display. It never resets:
    by default the server resets when its last client leaves, and a key that quits quorlin would
    then find no display for its own key-up."""

    def __init__(self, screen="1280x1024"):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", screen + "x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            self.display = ":" + f.readline().strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class Home:
    """Throwaway HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="quorlin-e2e-")
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.root, "config")
        self.cache = os.path.join(self.root, "cache")
        self.runtime = os.path.join(self.root, "runtime")
        for d in (self.home, self.config, self.cache, self.runtime):
            os.makedirs(d, mode=0o700)

    def env(self, display=None):
        env = dict(os.environ)
        env.update(HOME=self.home, XDG_CONFIG_HOME=self.config, XDG_CACHE_HOME=self.cache,
                   XDG_RUNTIME_DIR=self.runtime, LIBGL_ALWAYS_SOFTWARE="1")
        if display is None:
            env.pop("DISPLAY", None)
            env.pop("WAYLAND_DISPLAY", None)
        else:
            env["DISPLAY"] = display
        return env

    def backups(self):
        """The paths of the numbered backups kept so far (the documents' folder in the cache)."""
        return [os.path.join(folder, name)
                for folder, _, names in os.walk(os.path.join(self.cache, "pellock")) for name in names]

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Quorlin:
    """One running instance; its standard output and error are read line by line."""

    def __init__(self, home, display, args=(), env_extra=None, cwd=None):
        env = home.env(display)
        if env_extra:
            env.update(env_extra)
        self.home = home
        self.out_path = os.path.join(home.root, "out-%d.txt" % time.monotonic_ns())
        self.out = open(self.out_path, "wb")
        self.proc = subprocess.Popen([QUORLIN, *args], env=env, stdout=self.out, stderr=subprocess.STDOUT,
                                     cwd=cwd or home.root)
        self.socket = None

    def output(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_for_output(self, text, timeout=30):
        """Waits until the output holds `text`; raises when it never does (the program ended or
        `timeout` seconds passed)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.output():
                return True
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        if text in self.output():
            return True
        raise AssertionError("no %r in the output within %ss; output:\n%s" % (text, timeout, self.output()))

    def wait_listening(self, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for line in self.output().splitlines():
                if line.startswith("listening on "):
                    self.socket = line[len("listening on "):]
                    return self.socket
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        raise AssertionError("quorlin did not listen; output:\n" + self.output())

    def send(self, *lines, raw=None):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(self.socket)
        s.sendall(raw if raw is not None else ("\n".join(lines) + "\n").encode())
        s.close()

    def screenshot(self, path, timeout=30):
        # The program writes the file whole under its name (by rename), so once it is there it is
        # complete.
        if os.path.exists(path):
            os.remove(path)
        self.send("screenshot " + path)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(path) and os.path.getsize(path) > 0:
                return path
            if self.proc.poll() is not None:
                break
            time.sleep(0.01)
        raise AssertionError("no screenshot at %s; output:\n%s" % (path, self.output()))

    def panes(self, timeout=30):
        """Where the frame after the call drew each tab and pane body of the dock: a list of
        DrawnPane, each pane once."""
        path = os.path.join(self.home.root, "panes-%d.txt" % time.monotonic_ns())
        self.send("panes " + path)
        if not wait_for(lambda: os.path.exists(path) or self.proc.poll() is not None, timeout, poll=0.01) or \
                not os.path.exists(path):
            raise AssertionError("no panes at %s; output:\n%s" % (path, self.output()))
        with open(path) as f:
            text = f.read()
        os.remove(path)
        return [DrawnPane.parse(line) for line in text.splitlines()]

    def warmed(self, timeout=30):
        """Waits until the copy of the program that compiles the GPU tools' pipelines (started at
        the end of the first frame, and waited for by the panes from the window's start) has ended:
        until then a Scene, Shape, Draw, Particles or Braidline pane shows itself without its
        picture. Two frames first, so that the copy has been started."""
        self.frames()
        wait_for(lambda: not any(" --warm-gpu " in line + " " for line in descendants(self.proc.pid)), timeout)

    def pane(self, kind, panel=0, shown=True, timeout=20, newest=False):
        """The first tool of `kind`'s panel (the last one added, when `newest`) as the dock drew it,
        once its tab is drawn and, when `shown`, its body too (its tab is the active one), and for a
        tool that draws its picture on the GPU, once that picture can be drawn. Raises when that
        does not come."""
        found = [None]

        def drawn():
            for p in sorted(self.panes(), key=lambda p: -p.tool if newest else p.tool):
                if p.kind == kind and p.panel == panel:
                    found[0] = p
                    return p.tab is not None and (p.body is not None or not shown)
            return False
        if not wait_for(drawn, timeout):
            raise AssertionError("the %s pane %d was not drawn: %r" % (kind, panel, found[0]))
        if shown and kind in ("Scene", "Shape", "Draw", "Particles", "Braidline"):
            self.warmed()
            self.frames()
        return found[0]

    def send_shown(self, line, timeout=20):
        """Sends one command and waits until the window shows its outcome and has come to rest (a
        caret that blinks or a meter that moves ends the wait after a few seconds)."""
        before = self.image()
        self.send(line)
        changed = self.wait_changed(before, timeout=timeout)
        self.wait_settled(quiet=0.3, timeout=5, restless=True)
        return changed

    def frames(self, count=2, timeout=15):
        """Waits until `count` frames were drawn after the call. A frame reads the X events before
        the control socket, so the first one has seen the pointer and keys sent before the call; a
        second is there for the rare event still in flight. Answers False when the program ended (the
        keys closed it); raises when it runs on and no frame came within `timeout` seconds (a modal
        dialog holds it)."""
        path = os.path.join(self.home.root, "frame-%d.png" % time.monotonic_ns())
        for _ in range(count):
            try:
                self.send("screenshot " + path)
            except OSError:  # the socket went with the program, which lets go of it before it ends
                if wait_for(lambda: self.proc.poll() is not None, 10):
                    return False
                raise
            if not wait_for(lambda: os.path.exists(path) or self.proc.poll() is not None, timeout, poll=0.01):
                raise AssertionError("no frame within %ss; output:\n%s" % (timeout, self.output()))
            if not os.path.exists(path):
                return False
            os.remove(path)
        return True

    def image(self, box=None):
        """The window now, as RGB, cropped to `box` when given."""
        path = os.path.join(self.home.root, "now-%d.png" % time.monotonic_ns())
        self.screenshot(path)
        with Image.open(path) as shot:
            image = shot.convert("RGB")
        os.remove(path)
        return image.crop(box) if box else image

    def wait_changed(self, before, box=None, timeout=30):
        """Waits until the window (or `box` of it) differs from `before`, an image of the same area;
        raises when it never does."""
        if not wait_for(lambda: self.image(box).tobytes() != before.tobytes(), timeout):
            raise AssertionError("the window%s did not change within %ss; output:\n%s"
                                 % (" at %r" % (box,) if box else "", timeout, self.output()))
        return True

    def wait_settled(self, box=None, quiet=0.0, timeout=30, restless=False):
        """Waits until the window (or `box` of it) shows the same pixels in two frames in a row and
        for at least `quiet` seconds: whatever was loading or moving has come to rest. Raises when
        it never does, unless `restless` says the window may go on moving (a caret that blinks, a
        meter): then the wait ends after `timeout` seconds and answers False."""
        last = [self.image(box).tobytes(), time.monotonic()]

        def same():
            now = self.image(box).tobytes()
            if now != last[0]:
                last[:] = [now, time.monotonic()]
                return False
            return time.monotonic() - last[1] >= quiet
        if wait_for(same, timeout):
            return True
        if restless:
            return False
        raise AssertionError("the window%s did not come to rest within %ss; output:\n%s"
                             % (" at %r" % (box,) if box else "", timeout, self.output()))

    def window_id(self, display, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            r = subprocess.run(["xdotool", "search", "--name", "^quorlin$"], env={"DISPLAY": display},
                               capture_output=True, text=True)
            ids = r.stdout.split()
            if ids:
                return int(ids[0])
            time.sleep(0.1)
        raise AssertionError("no quorlin window")

    def wait_exit(self, timeout=20):
        return self.proc.wait(timeout=timeout)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.out.close()


def status_kib(pid, field):
    """A size from /proc/PID/status in KiB: "VmRSS" now resident, "VmHWM" the peak; 0 when absent."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def wait_for(predicate, timeout=20, poll=0.1):
    """Polls `predicate` until it holds or `timeout` seconds pass; answers whether it held. The
    primitive the waits above build on: every caller asserts its answer."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(poll)
    return False


def stays(predicate, seconds, poll=0.05):
    """Whether `predicate` holds throughout `seconds`: how a test waits on what must not happen (a
    save that must write nothing, a tone that must stay paused). It ends early, answering False, the
    moment the predicate fails, so the fault shows as soon as it happens."""
    return not wait_for(lambda: not predicate(), seconds, poll=poll)


def user_pause(seconds):
    """The user pausing, as one reading a question does before typing on. The pause is what such a
    test tries (that nothing answers however long it lasts), not a wait for the program: no
    condition marks its end."""
    time.sleep(seconds)


def lasts(seconds):
    """An input that lasts a time of the user's: a key held down, a hum into the microphone, a
    take. The length is what the test gives the program, not a wait for it."""
    time.sleep(seconds)


def descendants(pid):
    """The command lines of the processes below `pid` (its children, theirs, and so on)."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    found, below = [], [pid]
    while below:
        parent = below.pop()
        for child, ppid in parents.items():
            if ppid == parent:
                below.append(child)
                try:
                    with open("/proc/%d/cmdline" % child, "rb") as f:
                        found.append(f.read().replace(b"\0", b" ").decode("utf-8", "replace"))
                except OSError:
                    pass
    return found


def request_close(display, window):
    """Sends WM_DELETE_WINDOW, the close request a window manager sends when the user closes."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    dpy = x11.XOpenDisplay(display.encode())
    assert dpy, "cannot open display"

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class XEvent(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    protocols = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    delete = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    ev = XEvent()
    ev.xclient.type = 33  # ClientMessage
    ev.xclient.window = window
    ev.xclient.message_type = protocols
    ev.xclient.format = 32
    ev.xclient.data[0] = delete
    ev.xclient.data[1] = 0  # CurrentTime
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(ev))
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XFlush(dpy)
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay(dpy)


import unittest  # noqa: E402


class QuorlinTest(unittest.TestCase):
    """One private X server per test class, a throwaway home per test, instances stopped after it."""

    # The X server's screen: the pointer reaches no window pixel beyond it.
    screen = "1280x1024"

    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb(cls.screen)

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def setUp(self):
        self.home = Home()
        self.running = []
        # The server outlives each test: the pointer starts where a fresh server puts it, the centre,
        # not where the test before left it hovering.
        width, height = self.screen.split("x")
        self.xdo("mousemove", str(int(width) // 2), str(int(height) // 2))

    def tearDown(self):
        for q in self.running:
            # A program that crashed or exited on its own says why in its output: the test's own
            # failure (a closed socket) does not.
            code = q.proc.poll()
            if code is not None and code not in (0, -signal.SIGTERM, -signal.SIGKILL):
                sys.stderr.write("quorlin ended with %d; the end of its output:\n%s\n" % (code, q.output()[-4000:]))
            q.stop()
        self.home.remove()

    def start(self, *args, **kw):
        q = Quorlin(self.home, self.x.display, args, **kw)
        self.running.append(q)
        return q

    def stub_program(self, name, script):
        """A stand-in for the program `name` (zenity, cargo) running `script`, in a folder first
        on the PATH returned to start quorlin with."""
        bin_dir = os.path.join(self.home.root, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        with open(os.path.join(bin_dir, name), "w") as f:
            f.write(script)
        os.chmod(os.path.join(bin_dir, name), 0o755)
        return bin_dir + ":" + os.environ["PATH"]

    def zenity_logging(self, then):
        """A stub zenity that logs its arguments, one a line, then runs the shell line `then`: the
        PATH to start quorlin with, and the log's path."""
        log = os.path.join(self.home.root, "zenity.log")
        return self.stub_program("zenity", "#!/bin/sh\nprintf '%%s\\n' \"$@\" >> %s\n%s\n" % (log, then)), log

    def zenity_answering(self, answer):
        """A stub zenity that logs its arguments and answers `answer` to every dialog: the PATH to
        start quorlin with, and the log's path."""
        return self.zenity_logging("echo %s" % answer)

    def example_project(self):
        """A copy of the bundled example project in the throwaway home."""
        project = os.path.join(self.home.root, "game")
        shutil.copytree(os.path.join(SOURCE_DIR, "examples", "tiny_game"), project)
        return project

    def xdo(self, *args):
        subprocess.run(["xdotool", *args], env={"DISPLAY": self.x.display}, check=True)

    def latest(self):
        """The instance started last that listens, which the pointer and keys go to."""
        for q in reversed(self.running):
            if q.socket and q.proc.poll() is None:
                return q
        return None

    def settle(self, q=None, count=2):
        """Waits for frames of q (the latest instance by default) that have seen every event sent
        so far; without a listening instance, for a moment."""
        q = q or self.latest()
        if q is None:
            # Nothing draws frames to wait for: the events are given a moment to arrive.
            time.sleep(0.3)
        else:
            q.frames(count)

    def press(self, *keys, hold=0.15):
        """Holds the keys down together for longer than a frame (a tap inside one frame is lost),
        then lets go and waits for frames that saw it. The hold is a fixed time, not a wait for a
        frame: a frame that takes a screenshot is slow, and a key still down in the frame after it
        would count as held long enough to repeat."""
        for key in keys:
            self.xdo("keydown", key)
        time.sleep(hold)
        for key in reversed(keys):
            self.xdo("keyup", key)
        self.settle()

    def answer_question(self, *keys):
        """Answers the question the window shows as its user now must: Tab moves the keyboard to it
        (a letter typed before that answers nothing), then the answer's key. The keys are held longer
        than the slowest frame of a loaded machine, so that a press and its release never fall into
        one frame."""
        self.press("Tab", hold=0.4)
        self.press(*keys, hold=0.4)

    def drag_through(self, q, points, button="1"):
        """Presses at the first of `points` (window coordinates of q), moves through the rest one
        frame each and lets go at the last, each step seen by a frame."""
        wid = str(q.window_id(self.x.display))
        x, y = points[0]
        self.xdo("mousemove", "--window", wid, str(x), str(y))
        q.frames()
        self.xdo("mousedown", button)
        q.frames()
        for x, y in points[1:]:
            self.xdo("mousemove", "--window", wid, str(x), str(y))
            q.frames(1)
        q.frames()
        self.xdo("mouseup", button)
        q.frames()

    def open_in_tall_lower_dock(self, project, path, image, env_extra=None, kind="Song", raise_split=True):
        """Starts quorlin on project with silent audio (unless env_extra says otherwise) and opens
        path in its tool, `kind`, whose pane lies under another; makes the window 1280 x 1000 and
        (when `raise_split`) drags the split above that pane up, so it gets the room. image(q, name)
        gives a screenshot as RGB. Returns the instance and its window id; `self.tall` is the pane as
        drawn then."""
        q = self.start(project, env_extra={"SDL_AUDIODRIVER": "dummy", **(env_extra or {})})
        q.wait_listening()
        before = q.image()
        q.send("open " + path)
        self.assertTrue(q.wait_changed(before), "nothing opened; output:\n" + q.output())
        wid = str(q.window_id(self.x.display))
        self.resize(q, 1280, 1000)
        if raise_split:
            self.raise_pane(q, kind, image)
        self.tall = q.pane(kind)
        return q, wid

    def raise_pane(self, q, kind, image):
        """Drags the split above the pane of `kind` up near the window's top; `self.tall` is the
        pane as drawn then."""
        # The tool may still be filling its pane: the split is found once it has come to rest.
        x, y = self.split_above(q, q.pane(kind))
        q.wait_settled(box=(0, 0, q.image().size[0], y))
        probe = (x, y - 100)
        above = image(q, "resized").getpixel(probe)
        self.drag_split_up(q, x, y, 100, lambda: image(q, "split").getpixel(probe) != above)
        self.tall = q.pane(kind)

    def resize(self, q, width, height):
        """Makes q's window width x height, at the screen's top left corner so the pointer reaches
        all of it, and waits until it is drawn at that size."""
        self.xdo("windowmove", str(q.window_id(self.x.display)), "0", "0")
        self.xdo("windowsize", str(q.window_id(self.x.display)), str(width), str(height))
        self.assertTrue(wait_for(lambda: q.image().size == (width, height)))
        q.frames()

    def tall_files(self, q, rows):
        """Drags the split below the Files pane down until its tree shows `rows` rows under the
        search field (24 pixels each), when the pane is shorter; answers the Files pane then."""
        files = q.pane("Files")
        want = files.body[1] + 43 + 24 * rows + 12
        if files.body[3] < want:
            below = next(p for p in q.panes() if p.tab and 0 <= p.tab[1] - files.body[3] <= 8
                         and p.tab[0] <= files.body[0] + 8)
            x, y = self.split_above(q, below)
            self.drag_through(q, [(x, y)] + [(x, yy) for yy in range(y + 8, want + (y - files.body[3]), 24)]
                              + [(x, want + (y - files.body[3]))])
            files = q.pane("Files")
        return files

    def split_above(self, q, pane):
        """The middle of the split handle between `pane`'s tab bar and the body drawn right above
        it, as (x, y) in q's window."""
        left, top, right = pane.tab[0], pane.tab[1], pane.tab[0] + 1
        for p in q.panes():
            if p.body and 0 <= top - p.body[3] <= 8 and p.body[0] <= left and p.body[2] >= right:
                return (max(p.body[0], pane.tab[0]) + min(p.body[2], pane.body[2] if pane.body else right)) // 2, \
                    (p.body[3] + top) // 2
        raise AssertionError("no split above %r" % pane)

    def drag_split_up(self, q, x, start, end, moved):
        """Drags the split between two docks at (x, start) up in steps of 40 to just below `end`. A
        drag under load can miss its first frame: tried again, up to three times, until moved() says
        the docks gave way."""
        for _ in range(3):
            self.drag_through(q, [(x, y) for y in range(start, end, -40)])
            if wait_for(moved, timeout=3):
                return

    def click(self, q, x, y, button="1"):
        """A press and release at (x, y) of q's window, each seen by a frame of its own."""
        wid = str(q.window_id(self.x.display))
        self.xdo("mousemove", "--window", wid, str(x), str(y))
        q.frames()
        self.xdo("mousedown", button)
        q.frames()
        self.xdo("mouseup", button)
        q.frames()
