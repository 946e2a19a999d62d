#!/usr/bin/env python3
"""velvet-shadow on a real X server.

Each scenario gets an Xvfb of its own (a free display number, chosen by Xvfb
through -displayfd), a private runtime folder and a profile, and drives the
program as the desktop would: xdotool for the user's keys and mouse, the probe
client (x11_probe.cpp) to look at the windows, the cursor and the grabs, and
to play another program that keys are typed into. The idle minute is real
time, so the slow scenarios run side by side and each one checks several
things on one start of the program.

Prints one line per scenario and "N passed, M failed"; exits non-zero on any
failure. Screenshots and the program's standard error go to --out.
"""
import argparse
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback

ARGS = None
SCREEN_W, SCREEN_H = 1024, 768
# The display comes up on the fourth idle tick of 15 s after the last activity.
TICK = 15.0


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def poll_until(condition, timeout, what, step=0.05):
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(step)


class Desktop:
    """One Xvfb, one home for the program, and the helpers that act on it."""

    def __init__(self, name):
        self.name = name
        self.tmp = tempfile.mkdtemp(prefix=f"vs-x11-{name}-")
        self.procs = []
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN_W}x{SCREEN_H}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.tmp, "xvfb.log"), "w"))
        os.close(write_end)
        number = b""
        end = time.monotonic() + 20
        while not number.endswith(b"\n"):
            left = end - time.monotonic()
            ready, _, _ = select.select([read_end], [], [], max(0, left))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                os.close(read_end)
                raise Failure("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        runtime = os.path.join(self.tmp, "run")
        os.mkdir(runtime, 0o700)
        self.env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "DISPLAY")}
        self.env.update(DISPLAY=self.display, XDG_RUNTIME_DIR=runtime, HOME=self.tmp,
                        XDG_CONFIG_HOME=os.path.join(self.tmp, "config"))
        self.socket_path = os.path.join(runtime, "velvet-shadow-_" + self.display[1:] + ".sock")
        self.starts = 0

    def profile(self, **keys):
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "velvet-shadow")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "win.ini"), "w") as f:
            f.write("[Velvet Shadow]\n")
            for key, value in keys.items():
                f.write(f"{key}={value}\n")

    def run(self, *cmd, timeout=20, check_rc=True):
        done = subprocess.run(list(cmd), env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=timeout)
        if check_rc and done.returncode != 0:
            raise Failure(f"{' '.join(cmd)} failed ({done.returncode}): {done.stderr.strip()}")
        return done

    def probe(self, *args, check_rc=True):
        return self.run(ARGS.probe, *args, check_rc=check_rc).stdout

    def windows(self):
        """velvet-shadow's mapped windows: (x, y, w, h, kind) each."""
        rows = []
        for line in self.probe("windows").splitlines():
            _, x, y, w, h, kind = line.split()
            rows.append((int(x), int(y), int(w), int(h), kind))
        return rows

    def xdotool(self, *args):
        self.run("xdotool", *args)

    def start(self):
        """Starts the program; returns it once it listens for a second start."""
        self.starts += 1
        err = open(os.path.join(ARGS.out, f"{self.name}-{self.starts}.stderr"), "w")
        self.trace_path = os.path.join(ARGS.out, f"{self.name}-{self.starts}.trace")
        open(self.trace_path, "w").close()
        proc = subprocess.Popen([ARGS.program], env=dict(self.env, VELVET_SHADOW_TRACE=self.trace_path),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
        proc.stderr_path = err.name
        self.procs.append(proc)
        poll_until(lambda: self.listening() or proc.poll() is not None, 20, "the program to listen")
        check(proc.poll() is None, f"the program ended at start ({proc.returncode}): {self.stderr(proc)}")
        return proc

    def listening(self):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.connect(self.socket_path)
            return True
        except OSError:
            return False
        finally:
            s.close()

    def trace(self):
        with open(self.trace_path) as f:
            return f.read()

    def stderr(self, proc):
        with open(proc.stderr_path) as f:
            return f.read().strip()

    def keysink(self):
        """Another program with the keyboard focus; returns a reader of the keys it saw."""
        path = os.path.join(self.tmp, "keys.log")
        open(path, "w").close()
        proc = subprocess.Popen([ARGS.probe, "keysink", path], env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, text=True)
        self.procs.append(proc)
        check(proc.stdout.readline().strip() == "ready", "the key sink did not start")

        def keys():
            with open(path) as f:
                return [line.split() for line in f.read().splitlines()]
        return keys

    def screenshot(self, label):
        if shutil.which("import"):
            self.run("import", "-window", "root", os.path.join(ARGS.out, f"{self.name}-{label}.png"),
                     check_rc=False, timeout=30)

    def close(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
            proc.wait()
        if self.xvfb.poll() is None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)


def one_line_error(done, what):
    lines = done.stderr.strip().splitlines()
    check(done.returncode not in (0, 1), f"{what}: exit code {done.returncode}")
    check(len(lines) == 1 and lines[0].startswith("velvet-shadow: "), f"{what}: stderr {done.stderr!r}")


def wait_up(desk, proc, timeout):
    poll_until(lambda: proc.poll() is not None or any(w[4] == "override" for w in desk.windows()), timeout,
               "the display to come up")
    check(proc.poll() is None, f"the program ended ({proc.returncode}): {desk.stderr(proc)}")


def saver_window(desk):
    screens = [w for w in desk.windows() if w[4] == "override" and w[2] >= 640]
    check(len(screens) == 1, f"one full-screen window expected, got {desk.windows()}")
    return screens[0]


# The ten drawing pens as the screen shows them (RGB).
PEN_COLOURS = {"ff0000", "00ff00", "0000ff", "ffffff", "e6e600", "e600e6", "00e6e6", "00b4b4", "808000", "808080"}


def pattern_drawn(desk):
    """The screen shows black and at least one pen colour, and nothing else."""
    others = [c for c in colours(desk)[1] if c != "000000"]
    stray = [c for c in others if c not in PEN_COLOURS]
    check(not stray, f"colours that no pen draws: {stray}")
    return bool(others)


def colours(desk):
    lines = desk.probe("colors").splitlines()
    _, nonblack, _, distinct = lines[0].split()
    return int(nonblack), [line.split()[0] for line in lines[1:]]


# ---- scenarios ----

def scenario_no_display(desk):
    env = {k: v for k, v in desk.env.items() if k != "DISPLAY"}
    one_line_error(subprocess.run([ARGS.program], env=env, capture_output=True, text=True, timeout=20),
                   "without DISPLAY")
    env["DISPLAY"] = ":4093"
    one_line_error(subprocess.run([ARGS.program], env=env, capture_output=True, text=True, timeout=20),
                   "with an unreachable display")


def scenario_hand_off(desk):
    desk.profile(Minutes=99, Autoload="Off")
    # A socket file left by a crashed start: nobody listens on it.
    stale = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    stale.bind(desk.socket_path)
    stale.close()
    first = desk.start()
    check(desk.windows() == [], f"windows mapped while watching: {desk.windows()}")

    # Connections that are not the one message of a second start change nothing.
    for junk in (b"", b"abc", b"\0" * 16, b"VSHO" + b"\0" * 28):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(desk.socket_path)
        s.sendall(junk)
        s.close()
    time.sleep(0.5)
    check(first.poll() is None, "the running start ended after bad connections")
    check(desk.windows() == [], f"a bad connection opened a window: {desk.windows()}")

    second = desk.run(ARGS.program, check_rc=False)
    check(second.returncode == 1, f"second start: exit code {second.returncode}, stderr {second.stderr!r}")
    check(second.stderr == "", f"second start wrote {second.stderr!r}")
    # The running start runs its settings dialog: one ordinary window (or,
    # where the layer has no dialogs yet, the DialogBox call in its trace).
    opened = 'DialogBox(1, "LULL"'
    poll_until(lambda: [w for w in desk.windows() if w[4] == "managed"] or opened in desk.trace(), 10,
               "the settings dialog")
    dialog_shown = bool([w for w in desk.windows() if w[4] == "managed"])
    third = desk.run(ARGS.program, check_rc=False)
    check(third.returncode == 1, f"third start: exit code {third.returncode}")
    if dialog_shown:
        time.sleep(0.5)
        dialogs = [w for w in desk.windows() if w[4] == "managed"]
        check(len(dialogs) == 1, f"one settings dialog expected, got {desk.windows()}")
        desk.screenshot("settings")
    else:
        poll_until(lambda: desk.trace().count(opened) == 2, 10, "the third start's hand-off")
        check(desk.windows() == [], f"the hand-off mapped a window: {desk.windows()}")
    check(first.poll() is None, "the running start ended")

    # Two starts at once on a display where none runs: exactly one stays.
    first.terminate()
    check(first.wait(10) == 0, f"SIGTERM: exit code {first.returncode}")
    check(not os.path.exists(desk.socket_path), "the socket file stayed after the program ended")
    errs = [open(os.path.join(ARGS.out, f"{desk.name}-race-{i}.stderr"), "w") for i in range(2)]
    pair = [subprocess.Popen([ARGS.program], env=desk.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=errs[i]) for i in range(2)]
    desk.procs += pair
    poll_until(lambda: any(p.poll() is not None for p in pair), 20, "one of two simultaneous starts to end")
    time.sleep(1.0)
    ended = [p for p in pair if p.poll() is not None]
    check(len(ended) == 1 and ended[0].returncode == 1,
          f"two simultaneous starts: exit codes {[p.poll() for p in pair]}")


def scenario_idle_and_mouse(desk):
    desk.profile(Minutes=1, Autoload="Off", Pattern="Lines", Speed=50)
    keys = desk.keysink()
    proc = desk.start()
    started = time.monotonic()
    check(desk.windows() == [], f"windows mapped while watching: {desk.windows()}")

    # A watched key typed into another program, between the third and fourth
    # idle tick, puts the display off by a whole idle stretch.
    time.sleep(max(0, started + 3.3 * TICK - time.monotonic()))
    desk.xdotool("key", "e")
    poll_until(lambda: ["window", "e"] in keys(), 5, "the key to reach the other program")
    time.sleep(max(0, started + 4.7 * TICK - time.monotonic()))
    check(desk.windows() == [], "the display came up although a key was typed in the idle minute")

    wait_up(desk, proc, 9 * TICK - (time.monotonic() - started))
    up_after = time.monotonic() - started
    check(up_after > 7 * TICK, f"the display came up {up_after:.0f} s after start")
    x, y, w, h, _ = saver_window(desk)
    check((x, y, w, h) == (0, 0, SCREEN_W, SCREEN_H), f"saver window at {(x, y, w, h)}")
    check(desk.probe("top").strip() == "ours", "the saver window is not on top")
    check(desk.probe("cursor").strip() == "blank", "the cursor shows while the display is up")

    # The pattern draws in colours on black.
    poll_until(lambda: pattern_drawn(desk), 10, "the pattern's colours")
    desk.screenshot("lines")

    # Another program's window rising over it is put back underneath.
    check(desk.probe("cover", check_rc=False).strip() == "ours-on-top", "a window rose over the display")

    # A smaller and then a bigger screen, as a monitor change makes it: the
    # window follows at once and covers the whole new root window.
    resizer = subprocess.Popen([ARGS.probe, "resize"], env=desk.env, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, text=True)
    desk.procs.append(resizer)

    def resize(w, h):
        resizer.stdin.write(f"{w} {h}\n")
        resizer.stdin.flush()
        return resizer.stdout.readline().strip() == "resized"
    check(resize(800, 600), "Xvfb did not shrink its screen")
    poll_until(lambda: saver_window(desk)[:4] == (0, 0, 800, 600), 5, "the window to shrink")
    check(resize(SCREEN_W, SCREEN_H), "Xvfb did not grow its screen back")
    poll_until(lambda: saver_window(desk)[:4] == (0, 0, SCREEN_W, SCREEN_H), 5, "the window to grow")
    check(desk.probe("top").strip() == "ours", "the saver window is not on top after the resize")
    poll_until(lambda: pattern_drawn(desk), 10, "the pattern after the resize")
    desk.screenshot("resized")
    resizer.stdin.close()
    resizer.wait(10)

    # The window's own appearance under the cursor was the first cursor
    # message, which the display ignores (it has stood through all of the
    # above); the next one, a movement of the mouse, ends it.
    desk.xdotool("mousemove", "100", "100")
    poll_until(lambda: desk.windows() == [], 5, "a mouse movement to take the display down")
    check(desk.probe("cursor").strip() == "visible", "the cursor stays hidden after the display")
    check(proc.poll() is None, "the program ended")


def scenario_key_and_lost_display(desk):
    desk.profile(Minutes=1, Autoload="Off", Pattern="Cube", Speed=100)
    keys = desk.keysink()
    proc = desk.start()
    wait_up(desk, proc, 6 * TICK)
    poll_until(lambda: pattern_drawn(desk), 10, "the cube's colours")
    desk.screenshot("cube")
    desk.xdotool("key", "x")
    poll_until(lambda: desk.windows() == [], 5, "a key to take the display down")
    check(["window", "x"] not in keys(), "the key that ended the display reached the other program")

    desk.xvfb.kill()
    desk.xvfb.wait()
    poll_until(lambda: proc.poll() is not None, 10, "the program to end with its display")
    check(proc.returncode not in (0, None), f"exit code {proc.returncode} after losing the display")
    check("lost the connection" in desk.stderr(proc), f"stderr: {desk.stderr(proc)!r}")


def scenario_protected(desk):
    password = "Velvet42"
    desk.profile(Minutes=1, Autoload="Off", Pattern="Squares", Protect="On")
    desk.run(ARGS.set_password, password)
    # The server's grab-breaking keys, which a lock must turn off while it
    # holds. (Where the keymap's compatibility map has no Ungrab actions, as
    # with Xvfb's default, pressing them breaks nothing either way.)
    have_break_keys = bool(shutil.which("setxkbmap")) and \
        desk.run("setxkbmap", "-option", "grab:break_actions", check_rc=False).returncode == 0
    keys = desk.keysink()
    proc = desk.start()
    wait_up(desk, proc, 6 * TICK)
    saver_window(desk)

    def held():
        return desk.probe("trygrab").split() == ["keyboard", "AlreadyGrabbed", "pointer", "AlreadyGrabbed"]
    check(held(), f"input not held: {desk.probe('trygrab').strip()}")
    if have_break_keys:
        desk.xdotool("key", "XF86Ungrab")
        desk.xdotool("key", "XF86ClearGrab")
        check(held(), "the grab-breaking keys broke the hold")
    else:
        print(f"  {desk.name}: setxkbmap missing; grab-breaking keys not checked", flush=True)

    # Keys go to the unlock box, not to the other program or the desktop.
    desk.xdotool("type", "--delay", "20", "wrong")
    desk.xdotool("key", "Return")
    made = poll_until(lambda: re.search(r'CreateDialog\(\d+, "UNLOCK", \d+, proc\) -> (\d+)', desk.trace()), 5,
                      "the unlock dialog to be asked for")
    time.sleep(0.5)
    check(held(), "typing at the display let go of the input")
    check(keys() == [], f"keys reached another program during the lock: {keys()}")
    if made.group(1) == "0":
        print(f"  {desk.name}: this build has no unlock dialog; unlocking not checked", flush=True)
        return
    poll_until(lambda: len([w for w in desk.windows() if w[4] == "override"]) >= 2, 5, "the unlock box")
    desk.screenshot("unlock")
    check(held(), "the wrong password let go of the input")
    check(any(w[2] == SCREEN_W for w in desk.windows()), "a wrong password took the display down")
    for _ in range(8):
        desk.xdotool("key", "BackSpace")
    desk.xdotool("type", "--delay", "20", password)
    desk.xdotool("key", "Return")
    poll_until(lambda: desk.windows() == [], 10, "the right password to take the display down")
    check(not held(), "the input is still held after the display")
    check(keys() == [], f"keys reached another program during the lock: {keys()}")
    check(proc.poll() is None, "the program ended")


def scenario_hold_refused(desk):
    desk.profile(Minutes=1, Autoload="Off", Pattern="Lines", Protect="On")
    desk.run(ARGS.set_password, "Velvet42")
    # Another program keeps the keyboard when the display is due.
    grabber = subprocess.Popen([ARGS.probe, "grab"], env=desk.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               text=True)
    desk.procs.append(grabber)
    check(grabber.stdout.readline().strip() == "grabbed", "the other program could not grab the keyboard")
    proc = desk.start()
    poll_until(lambda: "cannot hold the keyboard" in desk.stderr(proc) or proc.poll() is not None, 6 * TICK,
               "the program to say it cannot hold the keyboard")
    check(proc.poll() is None, "the program ended")
    time.sleep(1.0)
    check(desk.windows() == [], f"a protected display came up without holding the input: {desk.windows()}")
    # Once the keyboard is free, a later idle tick puts the display up, held.
    grabber.stdin.close()
    grabber.wait(10)
    wait_up(desk, proc, 3 * TICK)
    check(desk.probe("trygrab").split()[1] == "AlreadyGrabbed", "the display came up without the hold")


SCENARIOS = [
    ("no display", scenario_no_display),
    ("second start and stale socket", scenario_hand_off),
    ("idle watch, cover, resize, mouse wake-up", scenario_idle_and_mouse),
    ("key wake-up and lost display", scenario_key_and_lost_display),
    ("protected display holds the input", scenario_protected),
    ("protected display waits for the input", scenario_hold_refused),
]


def run_one(name, fn, results):
    desk = None
    try:
        desk = Desktop(fn.__name__.replace("scenario_", ""))
        fn(desk)
        results[name] = None
    except Exception as e:  # a failure of any kind is this scenario's
        results[name] = f"{e}" if isinstance(e, Failure) else traceback.format_exc()
        if desk:
            for proc in desk.procs:
                if getattr(proc, "stderr_path", None):
                    results[name] += f"\n    program stderr: {desk.stderr(proc)!r}"
    finally:
        if desk:
            desk.close()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--set-password", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--only", help="run the scenarios whose name contains this")
    ARGS = parser.parse_args()
    os.makedirs(ARGS.out, exist_ok=True)
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            print(f"{tool} is missing: run scripts/install-deps")
            print("0 passed, 1 failed")
            return 1
    chosen = [(n, f) for n, f in SCENARIOS if not ARGS.only or ARGS.only in n]
    results = {}
    threads = [threading.Thread(target=run_one, args=(n, f, results)) for n, f in chosen]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    failed = 0
    for name, _ in chosen:
        error = results.get(name, "did not run")
        print(f"{'PASS' if error is None else 'FAIL'} {name}" + ("" if error is None else f": {error}"))
        failed += error is not None
    print(f"{len(chosen) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main())
