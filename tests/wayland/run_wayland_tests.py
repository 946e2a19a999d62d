#!/usr/bin/env python3
"""velvet-shadow on a real Wayland compositor.

Each scenario gets a headless sway of its own (pixman rendering, no input
devices but the test's, no XWayland), with a config of its own: its outputs,
their places and scales, and the program's windows floating. The user's keys
and pointer come from vs-wl-input (input_client.cpp: a virtual keyboard and a
virtual pointer, started before anything else and answering each command once
sway has handled it); vs-wl-victim (victim_client.cpp) is another program's
window that logs every key and pointer event it gets, and can hold an idle
inhibitor. swaymsg tells the outputs and windows, grim takes screenshots.

sway refuses to run as root: as root, sway and every client run as `nobody`
(setpriv), with a runtime folder and a home of their own. Whatever a scenario
started ends with it, whatever the outcome.

Prints one line per scenario and "N passed, M failed"; a scenario known to
fail is XFAIL (and XPASS once it passes), which fails nothing. Exits 0 when
nothing failed, 1 on a failure, 77 (skipped) when sway, grim or an
unprivileged user is not to be had. Screenshots (PNG), logs and the
program's standard error go to --out, a folder per scenario.
"""
import argparse
import json
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import zlib

# What the X11 harnesses have already: the failures, the waiting, the user that sway runs as.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "x11"))
from run_x11_tests import Failure, check, poll_until, started_on  # noqa: E402
from run_xwayland_test import Skip, UserFiles, unprivileged  # noqa: E402

SKIPPED = 77
ARGS = None
# How often the program counts its idle time (its idle ticks), in seconds.
IDLE_TICK_S = 15.0
# The colour of the victim's window (victim_client.cpp): one that no pattern's pen draws.
VICTIM_RGB = (0x5A, 0x3C, 0x1E)
OUTPUT_W, OUTPUT_H = 1024, 768
# The evdev codes of linux/input-event-codes.h that the checks look for.
KEY_CODES = {"Escape": 1, "i": 23, "h": 35, "Return": 28, "space": 57, "Tab": 15, "Shift_L": 42, "a": 30}
BTN_LEFT, BTN_RIGHT = 272, 273


class Lines:
    """Lines from a pipe, with a timeout (a client's answers)."""

    def __init__(self, pipe):
        self.fd = pipe.fileno()
        self.buffer = b""

    def read(self, timeout, what):
        end = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
            chunk = os.read(self.fd, 4096)
            if not chunk:
                raise Failure(f"{what}: the client ended")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode(errors="replace")


# ---- images: grim's PPM in, PNG out for the figures ----

class Image:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @staticmethod
    def from_ppm(data):
        m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
        check(m and m.group(3) == b"255", f"grim gave no 8-bit PPM: {data[:20]!r}")
        w, h = int(m.group(1)), int(m.group(2))
        return Image(w, h, data[m.end():m.end() + w * h * 3])

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def count(self, predicate, step=4):
        """How many of a grid of pixels (every `step`th) meet `predicate`, and of how many."""
        n = total = 0
        for y in range(0, self.height, step):
            for x in range(0, self.width, step):
                total += 1
                n += bool(predicate(self.pixel(x, y)))
        return n, total

    def lit_share(self):
        """The share of pixels that are not black."""
        lit, total = self.count(lambda p: max(p) > 24)
        return lit / total

    @staticmethod
    def from_png(path):
        """An 8-bit RGB or RGBA PNG without interlace (what velvet-shadow-render writes)."""
        with open(path, "rb") as f:
            data = f.read()
        check(data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is no PNG")
        at, idat, header = 8, b"", None
        while at < len(data):
            length, kind = struct.unpack(">I4s", data[at:at + 8])
            body = data[at + 8:at + 8 + length]
            at += 12 + length
            if kind == b"IHDR":
                header = struct.unpack(">IIBBBBB", body)
            elif kind == b"IDAT":
                idat += body
        w, h, depth, colour, _, _, interlace = header
        check(depth == 8 and colour in (2, 6) and not interlace, f"{path}: a PNG kind this reader lacks")
        bpp = 3 if colour == 2 else 4
        raw, stride = zlib.decompress(idat), w * bpp
        rows, prev = [], bytearray(stride)
        for y in range(h):
            kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b, c = prev[i], prev[i - bpp] if i >= bpp else 0
                if kind == 1:
                    line[i] = (line[i] + a) & 0xFF
                elif kind == 2:
                    line[i] = (line[i] + b) & 0xFF
                elif kind == 3:
                    line[i] = (line[i] + (a + b) // 2) & 0xFF
                elif kind == 4:
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
            rows.append(bytes(line) if bpp == 3 else bytes(v for j, v in enumerate(line) if j % 4 != 3))
            prev = line
        return Image(w, h, b"".join(rows))

    def save_png(self, path):
        def chunk(kind, body):
            crc = zlib.crc32(kind + body) & 0xFFFFFFFF
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", crc)
        stride = self.width * 3
        raw = b"".join(b"\0" + self.rgb[y * stride:(y + 1) * stride] for y in range(self.height))
        with open(path, "wb") as f:
            header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 6))
                    + chunk(b"IEND", b""))


# The sessions up at the moment: a runner ended by SIGTERM or SIGINT closes them first.
OPEN_SESSIONS = set()


class Session(UserFiles):
    """A headless sway and the clients of one scenario, all as one unprivileged user.

    outputs: the outputs' (scale, x, y) in the layout, each OUTPUT_W x OUTPUT_H pixels.
    config: more lines for sway's config (bindings of a scenario's own).
    pointer: False for a seat with a keyboard only."""

    def __init__(self, name, outputs=((1, 0, 0),), config="", pointer=True):
        self.name = name
        self.prefix, self.uid, self.gid = unprivileged()
        self.procs = []
        self.out = os.path.join(ARGS.out, name)
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        self.tmp = tempfile.mkdtemp(prefix="vs-wayland-")
        self.shots = 0
        OPEN_SESSIONS.add(self)
        self.started = time.monotonic()
        # Whatever was started before a failure here ends with it.
        try:
            os.chmod(self.tmp, 0o755)  # the user goes through it to its own folders
            self.run_dir = self.own_folder("run")
            self.home = self.own_folder("home")
            self.config_home = os.path.join(self.home, "config")
            for path in (ARGS.input, ARGS.victim, ARGS.program, ARGS.set_password):
                if path and subprocess.run(self.prefix + ["test", "-x", path]).returncode != 0:
                    raise Skip(f"the unprivileged user cannot run {path}")
            lines = ["xwayland disable", "for_window [app_id=velvet-shadow] floating enable",
                     "for_window [app_id=vs-wl-victim] floating enable",
                     "default_border none", "focus_follows_mouse no"]
            for i, (scale, x, y) in enumerate(outputs):
                lines.append(f"output HEADLESS-{i + 1} mode {OUTPUT_W}x{OUTPUT_H} position {x} {y} scale {scale}")
            self.sway_config = os.path.join(self.home, "sway.conf")
            self.own_file(self.sway_config, "\n".join(lines) + "\n" + config)
            self.base_env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": self.home, "XDG_RUNTIME_DIR": self.run_dir,
                             "LANG": "C.UTF-8", "XDG_CONFIG_HOME": self.config_home}
            # A sanitizer build's settings reach the program as in the other tests.
            self.base_env.update({k: v for k, v in os.environ.items()
                                  if k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")})
            sway_env = dict(self.base_env, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                            WLR_RENDERER="pixman", WLR_HEADLESS_OUTPUTS=str(len(outputs)))
            self.sway = self.spawn(["sway", "-c", self.sway_config], sway_env, "sway.log")
            socket_name = poll_until(lambda: self.wayland_socket() or self.sway.poll() is not None, 20,
                                     "sway to start")
            check(self.sway.poll() is None, f"sway ended ({self.sway.returncode}): see {self.sway.log}")
            ipc = poll_until(lambda: [f for f in os.listdir(self.run_dir) if f.startswith("sway-ipc.")], 10,
                             "sway's IPC socket")
            nowhere = f"unix:path={self.tmp}/no-bus"
            self.env = dict(self.base_env, WAYLAND_DISPLAY=socket_name, SWAYSOCK=os.path.join(self.run_dir, ipc[0]),
                            DBUS_SESSION_BUS_ADDRESS=nowhere, DBUS_SYSTEM_BUS_ADDRESS=nowhere)
            poll_until(lambda: len(self.outputs()) == len(outputs), 10, "sway's outputs")
            # The user's keyboard and mouse, before anything else runs.
            self.input_proc = self.spawn([ARGS.input] + ([] if pointer else ["--no-pointer"]), self.env, "input.log",
                                         pipes=True)
            self.input_lines = Lines(self.input_proc.stdout)
            line = self.input_lines.read(10, "the input client to start")
            check(line == "ready", f"the input client: {line!r}")
            self.update_layout()
            # The empty desktop's colour (sway's own, without a wallpaper), before anything shows.
            self.desktop_colour = self.screenshot(None, next(iter(self.outputs()))).pixel(0, 0)
            self.victim_proc = None
            self.starts = 0
        except BaseException:
            self.close()
            raise

    # ---- files and processes ----

    def wayland_socket(self):
        names = [f for f in os.listdir(self.run_dir) if re.fullmatch(r"wayland-\d+", f)]
        return names[0] if names else None

    def spawn(self, cmd, env, log, pipes=False):
        pipe = subprocess.PIPE if pipes else subprocess.DEVNULL
        proc = subprocess.Popen(self.prefix + cmd, env=env, stdin=pipe, stdout=pipe,
                                stderr=open(os.path.join(self.out, log), "w"), start_new_session=True)
        proc.log = os.path.join(self.out, log)
        self.procs.append(proc)
        return proc

    def run(self, *cmd, timeout=20):
        return subprocess.run(self.prefix + list(cmd), env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=timeout)

    def log_of(self, proc):
        with open(proc.log, errors="replace") as f:
            return f.read().strip()

    def close(self):
        """Ends every process of the scenario: the clients first, sway last, then whatever they left."""
        OPEN_SESSIONS.discard(self)
        for proc in reversed(self.procs):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                except OSError:
                    pass
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    os.killpg(proc.pid, signal.SIGKILL)
                    proc.wait()
        if hasattr(self, "home"):
            for pid in started_on(self.home):
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
        if hasattr(self, "sway"):
            with open(os.path.join(self.out, "seconds"), "w") as f:
                f.write(f"{time.monotonic() - self.started:.1f}\n")
        shutil.rmtree(self.tmp, ignore_errors=True)

    # ---- sway ----

    def swaymsg(self, *args):
        done = self.run("swaymsg", "-r", *args)
        check(done.returncode == 0, f"swaymsg {' '.join(args)}: {done.stderr.strip() or done.stdout.strip()}")
        return json.loads(done.stdout) if done.stdout.strip() else None

    def outputs(self):
        """The active outputs: name -> (x, y, w, h) in the layout (logical pixels) and scale."""
        done = self.run("swaymsg", "-r", "-t", "get_outputs")
        if done.returncode != 0:
            return {}
        return {o["name"]: ((o["rect"]["x"], o["rect"]["y"], o["rect"]["width"], o["rect"]["height"]), o["scale"])
                for o in json.loads(done.stdout) if o.get("active")}

    def update_layout(self):
        """Tells the input client the layout's box: after an output came or went."""
        rects = [r for r, _ in self.outputs().values()]
        x0, y0 = min(r[0] for r in rects), min(r[1] for r in rects)
        x1, y1 = max(r[0] + r[2] for r in rects), max(r[1] + r[3] for r in rects)
        self.send(f"layout {x0} {y0} {x1 - x0} {y1 - y0}")

    def windows(self, app_id=None):
        """The windows of the tree (app_id, rect, visible, focused), those of `app_id` if given."""
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                r = node["rect"]
                found.append({"app_id": node.get("app_id"), "rect": (r["x"], r["y"], r["width"], r["height"]),
                              "visible": node.get("visible"), "focused": node.get("focused"),
                              "fullscreen": node.get("fullscreen_mode", 0), "name": node.get("name")})
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(self.swaymsg("-t", "get_tree"))
        return [w for w in found if app_id is None or w["app_id"] == app_id]

    # ---- the user ----

    def send(self, command):
        """One command to the input client; returns once sway has handled it."""
        self.input_proc.stdin.write(command.encode() + b"\n")
        self.input_proc.stdin.flush()
        answer = self.input_lines.read(10, f"the input client to do {command!r}")
        check(answer == "ok", f"the input client, for {command!r}: {answer}")

    def click(self, x, y, button="left"):
        self.send(f"move {x} {y}")
        self.send(f"button {button}")

    # ---- another program's window ----

    def start_victim(self, inhibit=False):
        self.victim_log = os.path.join(self.home, "victim.log")
        self.own_file(self.victim_log, "")
        cmd = [ARGS.victim] + (["--inhibit"] if inhibit else []) + [self.victim_log]
        self.victim_proc = self.spawn(cmd, self.env, "victim.stderr", pipes=True)
        self.victim_lines = Lines(self.victim_proc.stdout)
        line = self.victim_lines.read(10, "the victim's window")
        check(line == "ready", f"the victim: {line!r}")
        return poll_until(lambda: self.windows("vs-wl-victim"), 5, "the victim in sway's tree")[0]

    def victim_says(self, command):
        self.victim_proc.stdin.write(command.encode() + b"\n")
        self.victim_proc.stdin.flush()
        answer = self.victim_lines.read(10, f"the victim to do {command!r}")
        check(answer == "ok", f"the victim, for {command!r}: {answer}")

    def victim_events(self):
        with open(self.victim_log) as f:
            return [line.split() for line in f.read().splitlines()]

    # ---- screenshots ----

    def screenshot(self, label, output=None):
        """The output's (or the whole layout's) pixels; kept as a PNG in the scenario's folder unless
        `label` is None."""
        done = subprocess.run(self.prefix + ["grim", "-t", "ppm"] + (["-o", output] if output else []) + ["-"],
                              env=self.env, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        check(done.returncode == 0, f"grim: {done.stderr.decode(errors='replace').strip()}")
        image = Image.from_ppm(done.stdout)
        if label:
            self.shots += 1
            image.save_png(os.path.join(self.out, f"{self.shots:02d}-{label}.png"))
        return image

    # ---- the program ----

    def profile(self, password=None, **keys):
        """The program's profile (win.ini) with `keys`, and a stored password if given."""
        folder = os.path.join(self.config_home, "velvet-shadow")
        for path in (self.config_home, folder):
            if not os.path.isdir(path):
                os.mkdir(path, 0o700)
                os.chown(path, self.uid, self.gid)
        self.own_file(os.path.join(folder, "win.ini"),
                      "[Velvet Shadow]\n" + "".join(f"{k}={v}\n" for k, v in keys.items()))
        if password:
            check(ARGS.set_password, "no --set-password to store a password with")
            done = self.run(ARGS.set_password, password)
            check(done.returncode == 0, f"setting the password failed: {done.stderr!r}")

    def start(self, *args):
        """The program in the background, once it takes commands (a --deactivate answers)."""
        self.starts += 1
        proc = self.spawn([ARGS.program, *args], self.program_env(), f"program-{self.starts}.stderr")
        poll_until(lambda: proc.poll() is not None or self.command("--deactivate")[0] == 0, 20,
                   "the program to take commands")
        check(proc.poll() is None, f"the program ended at start ({proc.returncode}): {self.log_of(proc)!r}")
        return proc

    def program_env(self):
        return dict(self.env, VELVET_SHADOW_BACKEND="wayland")

    def command(self, *args):
        done = subprocess.run(self.prefix + [ARGS.program, *args], env=self.program_env(), stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=20)
        return done.returncode, done.stderr.strip()

    def read_profile(self):
        with open(os.path.join(self.config_home, "velvet-shadow", "win.ini")) as f:
            return f.read()

    def dialogs(self):
        """The program's ordinary windows (its dialogs) in sway's tree."""
        return [w for w in self.windows("velvet-shadow") if w["visible"]]

    # ---- what the outputs show ----

    def background(self):
        return self.desktop_colour

    def covered(self, output, label=None):
        """Whether the display covers `output`: none of the desktop nor of the victim's window shows."""
        bg = self.background()
        image = self.screenshot(label, output)
        shown, total = image.count(lambda p: p == bg or p == VICTIM_RGB)
        return shown / total < 0.01

    def covers(self):
        """The outputs that the display covers now."""
        return {name for name in self.outputs() if self.covered(name)}

    def up(self):
        return self.covers() == set(self.outputs())

    def down(self):
        return not self.covers()

    def wait_up(self, proc, timeout, what="the display"):
        poll_until(lambda: proc.poll() is not None or self.up(), timeout, what, step=0.5)
        check(proc.poll() is None, f"the program ended ({proc.returncode}): {self.log_of(proc)!r}")


def require_program():
    if not ARGS.program:
        raise Skip("no --program given")
    # "backends: x11 wayland" in --version: the ones it was built with.
    done = subprocess.run([ARGS.program, "--version"], capture_output=True, text=True, timeout=20)
    built = [line.split()[1:] for line in done.stdout.splitlines() if line.startswith("backends:")]
    if not built or "wayland" not in built[0]:
        raise Skip("the program was built without its Wayland backend")


# ---- the harness itself, without the program ----

def scenario_harness_keys_and_clicks(s):
    # Two outputs side by side; the victim on the first takes what the input client sends.
    victim = s.start_victim()
    x, y, w, h = victim["rect"]
    check(x + w <= OUTPUT_W, f"the victim is not on the first output: {victim}")
    s.send("type hi")
    s.send("key Return")
    s.send("key Shift_L+a")
    s.click(x + w // 2, y + h // 2)
    s.send("wheel 2")
    s.send(f"move {OUTPUT_W + 100} 100")  # onto the second output: the pointer leaves the victim
    events = s.victim_events()
    keys = [(int(e[1]), e[2]) for e in events if e[0] == "key"]
    check(keys == [(35, "down"), (35, "up"), (23, "down"), (23, "up"), (28, "down"), (28, "up"), (42, "down"),
                   (30, "down"), (30, "up"), (42, "up")], f"the victim's keys: {keys}")
    buttons = [(int(e[1]), e[2]) for e in events if e[0] == "button"]
    check(buttons == [(BTN_LEFT, "down"), (BTN_LEFT, "up")], f"the victim's buttons: {buttons}")
    enter = [e for e in events if e[0] == "pointer-enter"]
    check(enter and abs(int(enter[0][1]) - w // 2) <= 1 and abs(int(enter[0][2]) - h // 2) <= 1,
          f"the pointer came in elsewhere than the victim's middle: {enter}")
    check(["axis-steps", "0", "2"] in events, f"no two wheel steps down: {events}")
    check(events[-1] == ["pointer-leave"], f"the pointer did not leave for the second output: {events[-3:]}")
    # Both outputs are there to be seen: the victim's window on the first, the empty desktop on the second.
    for name, grey in (("HEADLESS-1", True), ("HEADLESS-2", False)):
        image = s.screenshot(name.lower(), name)
        check((image.width, image.height) == (OUTPUT_W, OUTPUT_H), f"{name}: {image.width}x{image.height}")
        p = image.pixel(x + w // 2, y + h // 2)
        check((p == VICTIM_RGB) == grey, f"{name} at the victim's middle: {p}")


scenario_harness_keys_and_clicks.outputs = ((1, 0, 0), (1, OUTPUT_W, 0))


def scenario_harness_scaled_output_and_new_output(s):
    # Layout coordinates are logical: on a scale-2 output of 1024x768 pixels, 512x384.
    check(s.outputs()["HEADLESS-1"] == ((0, 0, OUTPUT_W // 2, OUTPUT_H // 2), 2.0), f"{s.outputs()}")
    victim = s.start_victim()
    x, y, w, h = victim["rect"]
    s.click(x + w // 2, y + h // 2)
    events = s.victim_events()
    check(["button", str(BTN_LEFT), "down"] in events, f"the click on a scaled output did not come: {events}")
    # An output added while up: the layout grows and the pointer reaches it.
    s.swaymsg("create_output")
    poll_until(lambda: len(s.outputs()) == 2, 5, "the new output")
    s.update_layout()
    (nx, ny, nw, nh), _ = s.outputs()["HEADLESS-2"]
    s.send(f"move {nx + nw // 2} {ny + nh // 2}")
    check(s.victim_events()[-1] == ["pointer-leave"], f"the pointer stayed on the victim: {s.victim_events()[-3:]}")


scenario_harness_scaled_output_and_new_output.outputs = ((2, 0, 0),)


def scenario_harness_binding_runs(s):
    # A binding of sway's config runs its command for keys of the input client
    # (what a locked display must keep from happening).
    mark = os.path.join(s.home, "bound")
    s.send("key Super_L+Return")
    poll_until(lambda: os.path.exists(mark), 5, "the binding's command to run")


scenario_harness_binding_runs.config = "bindsym Mod4+Return exec touch \"$HOME/bound\"\n"


# ---- the program ----

def pattern_drawn(image):
    """The pattern draws colours on black: some pixels lit, most of the screen black."""
    lit = image.lit_share()
    return 0 < lit < 0.9 and image.count(lambda p: max(p) - min(p) > 60)[0] > 0


def idle_minute(s, proc, started, quiet=None):
    """Waits for the display of a one-minute idle time: not before its minute, within the idle ticks after.
    `quiet`: a check that holds all the while (the other program's window keeps its keys)."""
    time.sleep(max(0, started + 50 - time.monotonic()))
    check(s.down(), "the display came up before the idle minute was over")
    s.wait_up(proc, 45, "the display at the idle time")
    took = time.monotonic() - started
    check(took > 58, f"the display came up {took:.0f} s after start")
    return took


def scenario_idle_key_ends(s):
    # One output: the display at the idle minute, over another program's
    # window, drawing; a key ends it and never reaches that window.
    s.profile(Minutes=1, Autoload="Off", Pattern="Lines", Speed=50)
    s.start_victim()
    proc = s.start()
    started = time.monotonic()
    took = idle_minute(s, proc, started)
    poll_until(lambda: pattern_drawn(s.screenshot(None, "HEADLESS-1")), 10, "the pattern's colours")
    s.screenshot("lines", "HEADLESS-1")
    s.send("key x")
    poll_until(s.down, 5, "a key to take the display down")
    check(["key", "45", "down"] not in s.victim_events(), "the key that ended the display reached the window")
    s.send("key y")
    poll_until(lambda: ["key", "21", "down"] in s.victim_events(), 5, "the keyboard back on the window")
    check(proc.poll() is None, "the program ended")
    with open(os.path.join(s.out, "figures"), "w") as f:
        f.write(f"display up after {took:.1f} s of a one-minute idle time\n")


scenario_idle_key_ends.needs_program = True


def scenario_idle_two_outputs_move_ends(s):
    # Two outputs, the second at scale 2: the display covers both; a move of the pointer ends it.
    s.profile(Minutes=1, Autoload="Off", Pattern="Cube", Speed=100)
    proc = s.start()
    idle_minute(s, proc, time.monotonic())
    for name in s.outputs():
        check(s.covered(name, f"cube-{name.lower()}"), f"{name} not covered")
    s.send(f"move {OUTPUT_W + 100} 100")
    s.send(f"move {OUTPUT_W + 120} 110")
    poll_until(s.down, 5, "a move of the pointer to take the display down")
    check(proc.poll() is None, "the program ended")


scenario_idle_two_outputs_move_ends.needs_program = True
scenario_idle_two_outputs_move_ends.outputs = ((1, 0, 0), (2, OUTPUT_W, 0))


def scenario_output_added_while_up(s):
    # --activate on a scale-2 output; an output added while it is up is covered too;
    # an empty pattern's display is the black of the program's own render of it.
    s.profile(Minutes=99, Autoload="Off", Pattern="None")
    proc = s.start()
    check(s.command("--activate") == (0, ""), "--activate failed")
    s.wait_up(proc, 5)
    s.swaymsg("create_output")
    poll_until(lambda: len(s.outputs()) == 2, 5, "the new output")
    s.update_layout()
    s.wait_up(proc, 5, "the display on the new output too")
    if ARGS.render:
        for name in s.outputs():
            shown = s.screenshot(f"none-{name.lower()}", name)
            # The new output has sway's own size for it, not the configured one's.
            rendered = os.path.join(s.out, f"render-none-{shown.width}x{shown.height}.png")
            done = subprocess.run([ARGS.render, "None", "--size", f"{shown.width}x{shown.height}", "--out", rendered],
                                  capture_output=True, text=True, timeout=30)
            check(done.returncode == 0, f"velvet-shadow-render: {done.stderr.strip()}")
            check(shown.rgb == Image.from_png(rendered).rgb, f"{name} shows other than the rendered empty pattern")
    s.send("key space")
    poll_until(s.down, 5, "a key to take the display down")


scenario_output_added_while_up.needs_program = True
scenario_output_added_while_up.outputs = ((2, 0, 0),)


def scenario_idle_inhibitor(s):
    # Another program's idle inhibitor keeps the display down past the idle time; without it, it comes.
    s.profile(Minutes=1, Autoload="Off", Pattern="Lines")
    s.start_victim(inhibit=True)
    proc = s.start()
    started = time.monotonic()
    time.sleep(85)
    check(s.down(), "the display came up over an idle inhibitor")
    s.victim_says("inhibit off")
    released = time.monotonic()
    s.wait_up(proc, 85, "the display once the inhibitor went")
    # The idle ticks come every 15 s: the last one that saw the inhibitor may
    # have been up to a tick before it went, so the display comes 45 to 60 s
    # after it (the X11 scenarios' bound for an UnInhibit: 2.5 ticks).
    after = time.monotonic() - released
    check(after > 2.5 * IDLE_TICK_S, f"the display came up {after:.0f} s after the inhibitor went")
    check(proc.poll() is None and started, "the program ended")


scenario_idle_inhibitor.needs_program = True


def scenario_commands(s):
    # The commands on Wayland: --activate, a turn of the wheel, --deactivate,
    # --exit (--lock has scenarios of its own).
    s.profile(password="Velvet42", Minutes=5, Autoload="Off", Pattern="Lines", Protect="Off")
    proc = s.start()
    check(s.command("--activate") == (0, ""), "--activate failed")
    s.wait_up(proc, 5, "the display after --activate")
    s.send("wheel 1")
    poll_until(s.down, 5, "a turn of the wheel to take the display down")
    check(s.command("--activate") == (0, ""), "--activate failed")
    s.wait_up(proc, 5, "the display after --activate")
    check(s.command("--deactivate") == (0, ""), "--deactivate failed")
    poll_until(s.down, 5, "--deactivate to take the display down")
    check(s.command("--exit") == (0, ""), "--exit failed")
    poll_until(lambda: proc.poll() is not None, 5, "--exit to end the saver")
    check(proc.returncode == 0, f"the saver ended with {proc.returncode}: {s.log_of(proc)!r}")
    check(not s.windows("velvet-shadow"), "windows left after --exit")
    rc, said = s.command("--activate")
    check(rc == 1 and "no saver runs" in said, f"--activate with no saver: {rc} {said!r}")


scenario_commands.needs_program = True


def scenario_second_start(s):
    # A second start hands over to the first, which opens its settings dialog, and ends with 1, silent.
    s.profile(Minutes=99, Autoload="Off")
    first = s.start()
    check(not s.dialogs(), f"windows while watching: {s.dialogs()}")
    second = subprocess.run(s.prefix + [ARGS.program], env=s.program_env(), stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=20)
    check(second.returncode == 1 and second.stderr == "", f"second start: {second.returncode} {second.stderr!r}")
    poll_until(s.dialogs, 10, "the first start's settings dialog")
    check(first.poll() is None, "the first start ended")


scenario_second_start.needs_program = True


def settings_at_start(s):
    """The settings dialog that Autoload opens, once it has the keyboard."""
    s.profile(Minutes=99, Autoload="On", Pattern="Lines", Speed=50)
    proc = s.start()
    dialog = poll_until(s.dialogs, 10, "the settings dialog at start")[0]
    poll_until(lambda: s.dialogs()[0]["focused"], 5, "the keyboard on the settings dialog")
    x, y, w, h = dialog["rect"]
    poll_until(lambda: s.screenshot(None, None).pixel(x + w // 2, y + 5) != s.background(), 5,
               "the settings dialog drawn")
    check(dialog["name"] == "Velvet Shadow ", f"the settings dialog is named {dialog['name']!r}")
    return proc, dialog


def scenario_settings_keyboard_and_mouse(s):
    # Typed into: Tab to the speed field, a new value, Alt+S saves it. Then the
    # mouse: a double click on the system-menu box asks whether to end; N says No.
    proc, dialog = settings_at_start(s)
    settings = s.screenshot("settings")
    for _ in range(5):
        s.send("key Tab")
    s.send("type 7")
    s.send("key Alt_L+s")
    poll_until(lambda: "Speed=7\n" in s.read_profile(), 5, "the typed speed saved to the profile")
    x, y, _, _ = dialog["rect"]
    s.send(f"move {x + 10} {y + 10}")
    s.send("button left")
    s.send("button left")
    question = poll_until(lambda: s.dialogs()[1:], 5, "the termination question")[0]
    qx, qy, qw, qh = question["rect"]
    poll_until(lambda: s.screenshot(None).pixel(qx + qw // 2, qy + 3) != settings.pixel(qx + qw // 2, qy + 3), 5,
               "the question drawn")
    s.screenshot("question")
    s.send("key n")
    poll_until(lambda: len(s.dialogs()) == 1, 5, "the question to go")
    check(proc.poll() is None, f"the program ended on No ({proc.returncode})")


scenario_settings_keyboard_and_mouse.needs_program = True


def scenario_pattern_list_popup(s):
    # F4 on the pattern list drops it (a popup beside the dialog); a click on a
    # row chooses that pattern, and Alt+S saves it.
    proc, dialog = settings_at_start(s)
    x, y, w, h = dialog["rect"]
    for _ in range(7):
        s.send("key Tab")
    before = s.screenshot("closed-list", None)
    s.send("key F4")
    # The popup: the pixels that changed below the dialog's list.
    def popup():
        now = s.screenshot(None, None)
        rows = [r for r in range(y + h // 2, min(now.height, y + h * 2))
                if any(now.pixel(c, r) != before.pixel(c, r) for c in range(x, x + w, 2))]
        return rows and (rows[0], rows[-1])
    top, bottom = poll_until(popup, 5, "the pattern list to drop")
    s.screenshot("open-list", None)
    check(bottom - top > 30, f"the dropped list is {bottom - top} pixels high")
    # A row some way down: another pattern than Lines, the one chosen.
    row = top + (bottom - top) * 2 // 5
    s.click(x + w // 2, row)
    # Closed, the row shows the dialog again (left of the pointer, which the screenshot shows too).
    poll_until(lambda: all(s.screenshot(None, None).pixel(c, row) == before.pixel(c, row)
                           for c in range(x, x + w // 3, 2)), 5, "the list to close on the click")
    s.screenshot("chosen", None)
    s.send("key Alt_L+s")
    poll_until(lambda: "Pattern=" in s.read_profile() and "Pattern=Lines\n" not in s.read_profile(), 5,
               "another pattern saved to the profile")
    check(proc.poll() is None, "the program ended")


scenario_pattern_list_popup.needs_program = True


SCENARIOS = [
    ("harness: the victim gets the keys, clicks and wheel the input client sends, with two outputs",
     scenario_harness_keys_and_clicks),
    ("harness: a click on a scale-2 output, and the pointer on an output added while up",
     scenario_harness_scaled_output_and_new_output),
    ("harness: a binding of sway's config runs its command for the input client's keys", scenario_harness_binding_runs),
    ("idle minute on one output over another window; a key ends it and stays from the window", scenario_idle_key_ends),
    ("idle minute on two outputs, one at scale 2; a move of the pointer ends it", scenario_idle_two_outputs_move_ends),
    ("an output added while the display is up; the empty pattern as its render draws it",
     scenario_output_added_while_up),
    ("another program's idle inhibitor keeps the display down until it goes", scenario_idle_inhibitor),
    ("commands: --activate, the wheel, --deactivate, --exit", scenario_commands),
    ("second start opens the first start's settings dialog", scenario_second_start),
    ("settings dialog by keyboard (Tab, a speed, Alt+S) and mouse (the system-menu box)",
     scenario_settings_keyboard_and_mouse),
    ("settings dialog: the pattern list dropped by F4 and chosen from by a click", scenario_pattern_list_popup),
]

# ---- the lock on Wayland: sway 1.7's input inhibitor, the session lock ----

BOUND_FILE = "bound"  # what the sway binding of a lock scenario touches, in the session's home


def lock_binding_config():
    return "bindsym Ctrl+Alt+b exec touch $HOME/" + BOUND_FILE + "\n"


def bound_ran(s):
    return os.path.exists(os.path.join(s.home, BOUND_FILE))


def victim_keys(s, log=None):
    if log is None:
        return [e for e in s.victim_events() if e[:1] == ["key"]]
    with open(log) as f:
        return [e for e in (line.split() for line in f.read().splitlines()) if e[:1] == ["key"]]


def another_window(s):
    """A window opened after the lock: another victim with a log of its own."""
    log = os.path.join(s.home, "late.log")
    s.own_file(log, "")
    proc = s.spawn([ARGS.victim, log], s.env, "late.stderr", pipes=True)
    check(Lines(proc.stdout).read(10, "the late window") == "ready", "the late window did not start")
    return log, proc


def locked_holds(s, proc):
    """Keys, a sway binding and a window opened while locked: none of them get through."""
    s.send("type hello")
    s.send("key Control_L+Alt_L+b")
    log, _ = another_window(s)
    time.sleep(0.3)
    s.send("type late")
    time.sleep(0.5)
    check(victim_keys(s) == [], f"the victim got keys while locked: {victim_keys(s)}")
    check(not bound_ran(s), "a sway binding ran while locked")
    check(victim_keys(s, log) == [], f"a window opened while locked got keys: {victim_keys(s, log)}")
    check(proc.poll() is None, f"the program ended: {s.log_of(proc)!r}")
    return log


def unlock_with(s, password):
    """Into the unlock box (a key brings it, and what was typed stays in it): a wrong password
    keeps the lock and holds off the next try a second, the right one ends it."""
    def enter(text):
        s.send("key space")
        for _ in range(30):
            s.send("key BackSpace")
        s.send("type " + text)
        s.send("key Return")
    enter("wrong")
    time.sleep(1.5)
    check(s.up(), "a wrong password took the display down")
    s.screenshot("unlock")
    enter(password)
    poll_until(s.down, 10, "the right password to take the display down")


def keys_back(s, late_log):
    """Once unlocked, keys reach the windows again: the focused one, the victim or the window
    opened during the lock (sway focuses that one), and none got a key of the lock."""
    s.send("key z")
    z = ["key", "44", "down"]
    poll_until(lambda: z in victim_keys(s) or z in victim_keys(s, late_log), 5, "the keyboard back on a window")
    for keys in (victim_keys(s), victim_keys(s, late_log)):
        check(keys in ([], [z, ["key", "44", "up"]]), f"a window got keys of the lock: {keys}")


def scenario_lock_inhibitor(s):
    # --lock on sway 1.7: the input inhibitor with the display's overlay surfaces.
    password = "Velvet42"
    s.profile(password=password, Minutes=99, Autoload="Off", Pattern="Lines", Protect="On")
    s.start_victim()
    s.send("key Control_L+Alt_L+b")
    poll_until(lambda: bound_ran(s), 5, "the sway binding before the lock")
    os.unlink(os.path.join(s.home, BOUND_FILE))
    s.own_file(s.victim_log, "")  # the binding's modifiers reached the victim: a log from here on
    s.background()  # the desktop's colour, taken while it shows
    proc = s.start()
    asked = time.monotonic()
    check(s.command("--lock") == (0, ""), "--lock failed")
    s.wait_up(proc, 5, "the locked display")
    took = time.monotonic() - asked
    s.screenshot("locked")
    late = locked_holds(s, proc)
    unlock_with(s, password)
    keys_back(s, late)
    with open(os.path.join(s.out, "figures"), "w") as f:
        f.write(f"--lock to a covered, held display: {took * 1000:.0f} ms\n")


scenario_lock_inhibitor.needs_program = True
scenario_lock_inhibitor.config = lock_binding_config()

SCENARIOS += [
    ("lock with the input inhibitor: no key, binding or new window gets through; the password unlocks",
     scenario_lock_inhibitor),
]

def drawing_child(s, proc):
    """The supervisor's child: the process that draws and locks."""
    found = subprocess.run(["pgrep", "-P", str(proc.pid)], capture_output=True, text=True).stdout.split()
    check(len(found) == 1, f"the supervisor has children {found}")
    return int(found[0])


def scenario_lock_inhibitor_crash(s):
    # A crash of the drawing child while locked: the supervisor holds (its own
    # inhibitor and black overlay surfaces) until the restarted child holds again.
    password = "Velvet42"
    s.profile(password=password, Minutes=99, Autoload="Off", Pattern="Lines", Protect="On")
    s.start_victim()
    s.background()
    proc = s.start()
    check(s.command("--lock") == (0, ""), "--lock failed")
    s.wait_up(proc, 5, "the locked display")
    child = drawing_child(s, proc)
    os.kill(child, signal.SIGKILL)
    # The new child is stopped as soon as the supervisor has started it, before
    # it holds anything: keys and the binding meanwhile are the supervisor's to
    # hold. Then it goes on until its display shows.
    def children():
        with open(f"/proc/{proc.pid}/task/{proc.pid}/children") as f:
            return f.read().split()
    deadline = time.monotonic() + 5
    found = []
    while not found or found == [str(child)]:
        check(time.monotonic() < deadline, "no new child within 5 s")
        found = children()
    new_child = int(found[0])
    os.kill(new_child, signal.SIGSTOP)
    try:
        time.sleep(0.1)
        s.send("type abc")
        s.send("key Control_L+Alt_L+b")
        check(s.up(), "the desktop showed after the crash")
        time.sleep(0.2)
    finally:
        os.kill(new_child, signal.SIGCONT)
    poll_until(lambda: pattern_drawn(s.screenshot(None, "HEADLESS-1")), 10, "the restarted child's display")
    check(victim_keys(s) == [], f"the victim got keys during the restart: {victim_keys(s)}")
    check(not bound_ran(s), "a sway binding ran during the restart")
    s.screenshot("restarted")
    locked_holds(s, proc)
    # Once more, unhindered, for the figure: from the crash to the new display.
    child = drawing_child(s, proc)
    killed = time.monotonic()
    os.kill(child, signal.SIGKILL)
    poll_until(lambda: children() not in ([], [str(child)]) and pattern_drawn(s.screenshot(None, "HEADLESS-1")),
               10, "the display of the child restarted again", step=0.01)
    took = time.monotonic() - killed
    check(victim_keys(s) == [] and not bound_ran(s), "keys or the binding got through the second restart")
    unlock_with(s, password)
    check(proc.poll() is None, f"the supervisor ended: {s.log_of(proc)!r}")
    with open(os.path.join(s.out, "figures"), "w") as f:
        f.write(f"crash of the drawing child to the restarted child's display: {took * 1000:.0f} ms\n")


scenario_lock_inhibitor_crash.needs_program = True
scenario_lock_inhibitor_crash.config = lock_binding_config()

SCENARIOS += [
    ("lock with the input inhibitor: a crash of the drawing child; the supervisor holds, the new child unlocks",
     scenario_lock_inhibitor_crash),
]


# Scenarios that fail for what the backend lacks so far: XFAIL, not a failure.
EXPECTED_TO_FAIL = {}


def run_one(name, fn, results):
    session = None
    started = time.monotonic()
    try:
        if getattr(fn, "needs_program", False):
            require_program()
        short = fn.__name__.replace("scenario_", "")
        session = Session(short, getattr(fn, "outputs", ((1, 0, 0),)), getattr(fn, "config", ""))
        fn(session)
        results[name] = None
    except Skip as why:
        results[name] = Skip(str(why))
    except Exception as e:  # a failure of any kind is this scenario's
        results[name] = f"{e}" if isinstance(e, Failure) else traceback.format_exc()
        if session:
            for proc in session.procs:
                if os.path.basename(proc.log).startswith("program"):
                    results[name] += f"\n    {os.path.basename(proc.log)}: {session.log_of(proc)!r}"
    finally:
        if session:
            session.close()
        results[name + " seconds"] = time.monotonic() - started


def close_all_and_exit(sig, frame):
    for session in list(OPEN_SESSIONS):
        session.close()
    os._exit(128 + sig)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--input", required=True, help="vs-wl-input")
    parser.add_argument("--victim", required=True, help="vs-wl-victim")
    parser.add_argument("--program", help="velvet-shadow (without it, only the harness's own checks)")
    parser.add_argument("--render", help="velvet-shadow-render, for the patterns' pictures")
    parser.add_argument("--set-password", help="vs-x11-set-password, to store a profile's password")
    parser.add_argument("--out", required=True)
    parser.add_argument("--only", help="run the scenarios whose name contains this")
    parser.add_argument("--jobs", type=int, default=4, help="scenarios at once (each runs a sway)")
    ARGS = parser.parse_args()
    os.makedirs(ARGS.out, exist_ok=True)
    for tool in ("sway", "swaymsg", "grim"):
        if not shutil.which(tool):
            print(f"SKIP: {tool} is missing (scripts/install-deps test installs it)")
            return SKIPPED
    try:
        unprivileged()
    except Skip as why:
        print(f"SKIP: {why}")
        return SKIPPED
    signal.signal(signal.SIGTERM, close_all_and_exit)
    signal.signal(signal.SIGINT, close_all_and_exit)
    chosen = [(n, f) for n, f in SCENARIOS if not ARGS.only or ARGS.only in n]
    results = {}
    slots = threading.Semaphore(max(1, ARGS.jobs))

    def limited(n, f):
        with slots:
            run_one(n, f, results)

    threads = [threading.Thread(target=limited, args=(n, f)) for n, f in chosen]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    failed = skipped = 0
    for name, _ in chosen:
        error = results.get(name, "did not run")
        took = f" ({results.get(name + ' seconds', 0):.0f} s)"
        if isinstance(error, Skip):
            skipped += 1
            print(f"SKIP {name}: {error}")
        elif name in EXPECTED_TO_FAIL:
            print(f"{'XPASS' if error is None else 'XFAIL'} {name}{took}: {EXPECTED_TO_FAIL[name]}"
                  + ("" if error is None else f"\n    {error}"))
        else:
            print(f"{'PASS' if error is None else 'FAIL'} {name}{took}" + ("" if error is None else f": {error}"))
            failed += error is not None
    print(f"{len(chosen) - failed - skipped} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""))
    if failed:
        return 1
    return SKIPPED if chosen and skipped == len(chosen) else 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main())
