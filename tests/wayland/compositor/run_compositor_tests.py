#!/usr/bin/env python3
"""The session lock of vs-test-compositor, as a lock client relies on it.

Each check starts the compositor on a socket of its own, with a window that
logs its keys (vs-test-victim), a lock client (vs-test-lock-client) and keys
and pointer moves from a virtual keyboard and pointer (vs-test-input), and waits on the lines they print
(no blind sleeps: "is there no such line" is asked after a round trip). Shots
come from grim, one output at a time. As root, everything runs as the user
`nobody` (setpriv) in a runtime folder of its own, as it would for a user.
Exits 0 when every check passed, 1 on a failure, 77 (skipped) when grim or
an unprivileged user is missing.
"""

import argparse
import os
import pwd
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback

# The X11 harnesses' failures and skips.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "x11"))
from run_x11_tests import Failure, check, end_processes, started_on  # noqa: E402
from run_xwayland_test import Skip  # noqa: E402

SKIPPED = 77
WAIT = 10.0

# The colours the clients draw (vs-test-lock-client's by output, vs-test-victim's)
# and what an output without a lock surface shows while locked.
LOCK_COLORS = [(0x20, 0x60, 0xC0), (0x20, 0xA0, 0x40), (0xC0, 0xA0, 0x20)]
VICTIM_COLOR = (0xE0, 0x20, 0x20)
OVERLAY_COLOR = (0xF0, 0xF0, 0xF0)
BLACK = (0, 0, 0)

OUTPUTS = ["640x480@1", "800x600@2"]
LAYOUT = (640 + 400, 480)  # the outputs' logical sizes side by side

KEY_A, KEY_S, KEY_D, KEY_F, KEY_G = 30, 31, 32, 33, 34


class Proc:
    """A process whose stdout lines are collected as they come."""

    def __init__(self, name, cmd, env, log_dir):
        self.name = name
        self.stderr = open(os.path.join(log_dir, f"{name}.stderr"), "w")
        self.proc = subprocess.Popen(cmd, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.stderr, text=True, bufsize=1)
        self.lines = []
        self.queue = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.queue.put(line.rstrip("\n"))
        self.queue.put(None)

    def wait_for(self, prefix, timeout=WAIT):
        """The first line from now on that starts with prefix."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            try:
                line = self.queue.get(timeout=max(left, 0.01))
            except queue.Empty:
                raise Failure(f"{self.name}: no line {prefix!r} within {timeout} s; it printed {self.lines}")
            if line is None:
                self.queue.put(None)
                raise Failure(f"{self.name} ended ({self.proc.wait()}) before {prefix!r}; it printed {self.lines}")
            self.lines.append(line)
            if line.startswith(prefix):
                return line

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()

    def sync(self):
        """Every line the process had coming before a round trip with the compositor."""
        self.send("sync")
        self.wait_for("synced")
        return list(self.lines)

    def stop(self, sig=signal.SIGTERM):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            code = self.proc.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = self.proc.wait()
        self.reader.join(timeout=WAIT)
        self.stderr.close()
        return code


def keys(lines):
    return [int(line.split()[1]) for line in lines if line.startswith("key ") and line.endswith(" 1")]


class Session:
    """vs-test-compositor on a socket of its own, and the clients started in it."""

    counter = 0

    def __init__(self, args, name, outputs=OUTPUTS):
        Session.counter += 1
        self.args = args
        self.log_dir = os.path.join(args.out, name)
        shutil.rmtree(self.log_dir, ignore_errors=True)
        os.makedirs(self.log_dir)
        self.run_dir = tempfile.mkdtemp(prefix="vs-test-compositor-")
        self.prefix = []
        if os.geteuid() == 0:
            user = unprivileged()
            os.chown(self.run_dir, user.pw_uid, user.pw_gid)
            self.prefix = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups"]
        os.chmod(self.run_dir, 0o700)
        self.socket = f"vs-test-{os.getpid()}-{Session.counter}"
        # The compositor and its clients are test tools: in a sanitizer build,
        # what wlroots and libwayland keep until the exit is not looked for.
        self.env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "XDG_RUNTIME_DIR": self.run_dir,
                    "WAYLAND_DISPLAY": self.socket, "HOME": self.run_dir, "ASAN_OPTIONS": "detect_leaks=0"}
        self.procs = []
        cmd = [args.compositor, "--socket", self.socket]
        for output in outputs:
            cmd += ["--output", output]
        self.compositor = self.spawn("compositor", cmd)
        self.compositor.wait_for("ready WAYLAND_DISPLAY=" + self.socket)
        self.outputs = [line.split()[1] for line in self.compositor.lines if line.startswith("output ")]

    def spawn(self, name, cmd, env=None):
        proc = Proc(name, self.prefix + cmd, env or self.env, self.log_dir)
        self.procs.append(proc)
        return proc

    def victim(self):
        victim = self.spawn("victim", [self.args.victim])
        victim.wait_for("mapped")
        victim.wait_for("keyboard-enter")
        return victim

    def overlay(self):
        overlay = self.spawn("overlay", [self.args.overlay])
        overlay.wait_for("mapped")
        return overlay

    def lock_client(self, name="lock", *options):
        return self.spawn(name, [self.args.lock_client, *options])

    def input(self, *actions):
        out = subprocess.run(self.prefix + [self.args.input, *actions], env=self.env,
                             capture_output=True, text=True, timeout=WAIT)
        check(out.returncode == 0 and out.stdout.strip() == f"sent {len(actions)}",
              f"vs-test-input {' '.join(actions)} failed: {out.stdout} {out.stderr}")

    def press(self, *codes):
        self.input(*(f"key:{code}" for code in codes))

    def point(self, x, y):
        """Puts the pointer at x, y of the layout (the outputs side by side)."""
        self.input(f"move:{x},{y},{LAYOUT[0]},{LAYOUT[1]}")

    def colors(self, output, name):
        """The set of colours on one output, from grim (the shot is kept as NAME.ppm)."""
        shot = os.path.join(self.run_dir, name + ".ppm")
        out = subprocess.run(self.prefix + ["grim", "-t", "ppm", "-o", output, shot], env=self.env,
                             capture_output=True, text=True, timeout=WAIT)
        check(out.returncode == 0, f"grim -o {output} failed: {out.stderr}")
        with open(shot, "rb") as f:
            data = f.read()
        shutil.copy(shot, self.log_dir)
        # "P6 WIDTH HEIGHT 255", one whitespace byte, then the pixels (which may start with one).
        header, end = [], 0
        while len(header) < 4:
            while data[end:end + 1].isspace():
                end += 1
            start = end
            while not data[end:end + 1].isspace():
                end += 1
            header.append(data[start:end])
        check(header[0] == b"P6" and header[3] == b"255", f"grim wrote no binary PPM: {header}")
        pixels = data[end + 1:]
        return {tuple(pixels[i:i + 3]) for i in range(0, len(pixels), 3)}

    def close(self):
        # The compositor ends cleanly on SIGTERM; the clients are ended first,
        # with whatever they started that outlived them (a supervisor that a
        # drawing process started anew for itself): all that runs with the
        # session's home.
        compositor = self.compositor.proc.pid
        end_processes([proc.proc for proc in self.procs[1:]],
                      lambda: [pid for pid in started_on(self.run_dir) if pid != compositor])
        for proc in reversed(self.procs[1:]):
            proc.stop(signal.SIGKILL)
        code = self.compositor.stop()
        shutil.rmtree(self.run_dir, ignore_errors=True)
        check(code == 0, f"the compositor ended with {code} on SIGTERM")


def unprivileged():
    if not shutil.which("setpriv"):
        raise Skip("running as root without setpriv: no unprivileged user")
    try:
        return pwd.getpwnam("nobody")
    except KeyError:
        raise Skip("running as root and there is no user nobody")


def locked_session(session, victim=True):
    """A victim with the keyboard, then a lock client that has locked every output."""
    v = session.victim() if victim else None
    lock = session.lock_client()
    line = lock.wait_for("locked")
    session.compositor.wait_for("locked")
    return v, lock, float(line.split()[1])


# ------------------------------------------------------------------ the checks

def locked_only_once_every_output_has_a_buffer(session):
    lock = session.lock_client("lock", "--defer")
    lock.wait_for("committed 0")
    session.compositor.wait_for("lock")
    check(not any(line.startswith("locked") for line in lock.sync()),
          f"locked came with one of two outputs drawn: {lock.lines}")
    check("locked" not in session.compositor.lines, f"the compositor says locked: {session.compositor.lines}")
    lock.send("draw")
    lock.wait_for("committed 1")
    lock.wait_for("locked")
    configures = [line.split()[1:] for line in lock.lines if line.startswith("configure")]
    check(configures == [["0", "640", "480"], ["1", "400", "300"]],
          f"lock surfaces were not configured to the outputs' logical sizes: {configures}")


def a_second_locker_is_refused(session):
    _, lock, _ = locked_session(session, victim=False)
    second = session.lock_client("second")
    second.wait_for("finished")
    check(not any(line.startswith("locked") for line in second.sync()), "the refused locker got locked")
    # The first lock is still the one in charge.
    lock.send("unlock")
    lock.wait_for("unlocked")
    session.compositor.wait_for("unlocked")


def keys_and_shots_while_locked(session, figures):
    victim, lock, ms = locked_session(session)
    figures.append(ms)
    victim.wait_for("keyboard-leave")
    session.press(KEY_S)
    lock.wait_for("key 31 1")
    check(KEY_S not in keys(victim.sync()), "the window got a key while the session was locked")
    check(lock.lines.count("keyboard-enter 0") == 1, f"the first output's lock surface lacks the keyboard: {lock.lines}")
    for index, output in enumerate(session.outputs):
        colors = session.colors(output, f"locked-{index}")
        check(colors == {LOCK_COLORS[index]}, f"{output} while locked shows {sorted(colors)[:5]}, "
                                              f"not only its lock surface's {LOCK_COLORS[index]}")


def a_lock_gone_without_unlock_leaves_the_session_locked(session, how):
    if how == "killed":
        victim, lock, _ = locked_session(session)
        lock.stop(signal.SIGKILL)
    else:  # the lock object destroyed before locked, its first surface drawn
        victim = session.victim()
        lock = session.lock_client("lock", "--defer")
        lock.wait_for("committed 0")
        lock.send("destroy")
        lock.wait_for("synced")
    session.compositor.wait_for("abandoned")
    session.press(KEY_D)
    check(KEY_D not in keys(victim.sync()), "the window got a key after the lock went")
    for index, output in enumerate(session.outputs):
        colors = session.colors(output, f"abandoned-{index}")
        check(colors == {BLACK}, f"{output} shows {sorted(colors)[:5]} with its lock gone, not black")
    # A new lock client takes over, and its unlock ends the lock.
    again = session.lock_client("again")
    again.wait_for("locked")
    session.press(KEY_F)
    again.wait_for("key 33 1")
    again.send("unlock")
    again.wait_for("unlocked")
    session.compositor.wait_for("unlocked")
    victim.wait_for("keyboard-enter")
    session.press(KEY_G)
    victim.wait_for("key 34 1")
    check(keys(victim.lines) == [KEY_G], f"the window's keys: {keys(victim.lines)}, not only the one after unlock")
    colors = session.colors(session.outputs[0], "unlocked-0")
    check(VICTIM_COLOR in colors, "the window does not show again after unlock")


def an_output_added_while_locked_is_black_until_its_lock_surface(session):
    victim = session.victim()
    lock = session.lock_client("lock", "--defer")
    lock.wait_for("committed 0")
    lock.send("draw")
    lock.wait_for("locked")
    session.compositor.send("add-output 320x240@1")
    added = session.compositor.wait_for("output ").split()[1]
    lock.wait_for("configure 2 320 240")
    lock.sync()
    colors = session.colors(added, "added")
    check(colors == {BLACK}, f"the added output shows {sorted(colors)[:5]} before its lock surface, not black")
    lock.send("draw")
    lock.wait_for("committed 2")
    lock.sync()
    colors = session.colors(added, "added-drawn")
    check(colors == {LOCK_COLORS[2]}, f"the added output shows {sorted(colors)[:5]}, not its lock surface")
    check(not keys(victim.sync()), "the window got keys")


def an_exclusive_overlay_covers_windows_and_yields_to_the_lock(session):
    victim = session.victim()
    overlay = session.overlay()
    configure = [line for line in overlay.lines if line.startswith("configure")]
    check(configure == ["configure 640 480"], f"the overlay was not sized to its output: {configure}")
    overlay.wait_for("keyboard-enter")
    victim.wait_for("keyboard-leave")
    session.press(KEY_A)
    overlay.wait_for("key 30 1")
    colors = session.colors(session.outputs[0], "overlay")
    check(colors == {OVERLAY_COLOR}, f"the overlay does not cover the window: {sorted(colors)[:5]}")
    # The lock takes the keyboard from the overlay, and gives it back on unlock.
    lock = session.lock_client()
    lock.wait_for("locked")
    overlay.wait_for("keyboard-leave")
    session.press(KEY_S)
    lock.wait_for("key 31 1")
    lock.send("unlock")
    lock.wait_for("unlocked")
    overlay.wait_for("keyboard-enter")
    overlay.send("quit")
    victim.wait_for("keyboard-enter")
    session.press(KEY_D)
    victim.wait_for("key 32 1")
    check(keys(victim.lines) == [KEY_D], f"the window's keys: {keys(victim.lines)}, not only the one after the overlay")
    check(keys(overlay.lines) == [KEY_A], f"the overlay's keys: {keys(overlay.lines)}, not only the one before the lock")


def the_pointer_reaches_only_lock_surfaces_and_leads_the_keyboard(session):
    victim = session.victim()
    session.point(100, 100)  # over the window, which is at 40,40
    victim.wait_for("pointer-enter")
    _, lock, _ = locked_session(session, victim=False)
    # The lock surface under the pointer has it from its first buffer on.
    victim.wait_for("pointer-leave")
    check("pointer-enter" in lock.lines, f"the lock surface under the pointer lacks it: {lock.lines}")
    session.point(120, 120)
    session.input("click")
    lock.wait_for("button 272 1")
    check("keyboard-enter 1" not in lock.lines, f"the second output's lock surface has the keyboard: {lock.lines}")
    session.point(800, 100)  # on the second output
    lock.wait_for("keyboard-enter 1")
    session.press(KEY_A)
    lock.wait_for("key 30 1")
    late = victim.sync()[victim.lines.index("pointer-leave"):]
    check(not any(line.startswith(("pointer-enter", "button", "key")) for line in late),
          f"the window got pointer or keys while locked: {late}")


# A lock client's protocol error, by the one request or commit that breaks it.
FAULTS = [
    ("wrong-size", "error ext_session_lock_surface_v1 2"),
    ("commit-before-ack", "error ext_session_lock_surface_v1 0"),
    ("null-buffer", "error ext_session_lock_surface_v1 1"),
    ("bad-serial", "error ext_session_lock_surface_v1 3"),
    ("duplicate-output", "error ext_session_lock_v1 3"),
    ("role", "error ext_session_lock_v1 2"),
    ("already-constructed", "error ext_session_lock_v1 4"),
    # unlock_and_destroy is a destructor: the client no longer knows the object its error names.
    ("unlock-before-locked", "error destroyed-object 1"),
    ("destroy-after-locked", "error destroyed-object 0"),
]


def protocol_errors(args):
    for fault, expected in FAULTS:
        session = Session(args, "fault-" + fault, outputs=["320x240@1"])
        try:
            lock = session.lock_client("lock", "--fault", fault)
            line = lock.wait_for("error ")
            check(line == expected, f"--fault {fault}: {line!r}, not {expected!r}")
            # The session stays locked, and the compositor serves on.
            session.compositor.wait_for("abandoned")
            check(session.compositor.proc.poll() is None, f"--fault {fault}: the compositor ended")
        finally:
            session.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    for name in ("compositor", "lock-client", "victim", "overlay", "input", "out"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    try:
        if not shutil.which("grim"):
            raise Skip("grim is not installed")
        if os.geteuid() == 0:
            unprivileged()
    except Skip as skip:
        print(f"SKIP: {skip}")
        return SKIPPED

    figures = []
    checks = [
        ("locked only once every output has a buffer", locked_only_once_every_output_has_a_buffer),
        ("a second locker is refused", a_second_locker_is_refused),
        ("keys and shots while locked", lambda s: keys_and_shots_while_locked(s, figures)),
        ("a killed lock client leaves the session locked",
         lambda s: a_lock_gone_without_unlock_leaves_the_session_locked(s, "killed")),
        ("a lock destroyed before locked leaves the session locked",
         lambda s: a_lock_gone_without_unlock_leaves_the_session_locked(s, "destroyed")),
        ("an output added while locked is black until its lock surface",
         an_output_added_while_locked_is_black_until_its_lock_surface),
        ("an exclusive overlay covers windows and yields to the lock",
         an_exclusive_overlay_covers_windows_and_yields_to_the_lock),
        ("the pointer reaches only lock surfaces and leads the keyboard",
         the_pointer_reaches_only_lock_surfaces_and_leads_the_keyboard),
    ]
    failed = 0
    for title, run in checks:
        session = None
        try:
            session = Session(args, title.replace(" ", "-"))
            run(session)
            session.close()
            print(f"PASS: {title}")
        except Exception as error:
            failed += 1
            print(f"FAIL: {title}: {error}")
            if not isinstance(error, Failure):
                traceback.print_exc()
            if session:
                try:
                    session.close()
                except Exception:
                    pass
    try:
        protocol_errors(args)
        print("PASS: protocol errors")
    except Exception as error:
        failed += 1
        print(f"FAIL: protocol errors: {error}")
    if figures:
        print(f"lock to locked with {len(OUTPUTS)} outputs: {figures[0]:.2f} ms")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
