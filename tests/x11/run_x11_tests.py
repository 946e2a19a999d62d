#!/usr/bin/env python3
"""velvet-shadow on a real X server.

Each scenario gets an Xvfb of its own (a free display number, chosen by Xvfb
through -displayfd), a private runtime folder and a profile, and drives the
program as the desktop would: xdotool for the user's keys and mouse, the probe
client (x11_probe.cpp) to look at the windows, the cursor and the grabs, and
to play another program that keys are typed into. The idle minute is real
time, so the slow scenarios run side by side and each one checks several
things on one start of the program.

The backend's dialogs, menus and the unlock box inside the hold are checked
on the backend alone, through the driver (backend_driver.cpp), with and
without a window manager (openbox).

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


# The desktops up at the moment: a harness ended by SIGTERM or SIGINT closes them first.
OPEN_DESKTOPS = set()


class Desktop:
    """One Xvfb, one home for the program, and the helpers that act on it."""

    def __init__(self, name, more_screens=(), size=(SCREEN_W, SCREEN_H)):
        self.name = name
        self.tmp = tempfile.mkdtemp(prefix=f"vs-x11-{name}-")
        self.procs = []
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size[0]}x{size[1]}x24",
             *[arg for i, other in enumerate(more_screens) for arg in ("-screen", str(i + 1), other)],
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.tmp, "xvfb.log"), "w"))
        OPEN_DESKTOPS.add(self)
        os.close(write_end)
        number = b""
        end = time.monotonic() + 20
        while not number.endswith(b"\n"):
            left = end - time.monotonic()
            ready, _, _ = select.select([read_end], [], [], max(0, left))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                os.close(read_end)
                self.close()
                raise Failure("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        runtime = os.path.join(self.tmp, "run")
        os.mkdir(runtime, 0o700)
        self.env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "DISPLAY")}
        self.env = {k: v for k, v in self.env.items() if not k.startswith("LC_") and k != "VELVET_SHADOW_SCALE"}
        self.env.update(DISPLAY=self.display, XDG_RUNTIME_DIR=runtime, HOME=self.tmp,
                        XDG_CONFIG_HOME=os.path.join(self.tmp, "config"), LANG="C.UTF-8")
        self.socket_path = os.path.join(runtime, "velvet-shadow-_" + self.display[1:] + ".sock")
        self.starts = 0

    def read_profile(self):
        path = os.path.join(self.env["XDG_CONFIG_HOME"], "velvet-shadow", "win.ini")
        with open(path) as f:
            return f.read()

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
        return [row[1:] for row in self.window_rows()]

    def window_rows(self):
        """velvet-shadow's mapped windows, bottom to top: (id, x, y, w, h, kind) each."""
        rows = []
        for line in self.probe("windows").splitlines():
            wid, x, y, w, h, kind = line.split()
            rows.append((int(wid, 16), int(x), int(y), int(w), int(h), kind))
        return rows

    def window_manager(self):
        """Starts openbox on this display; returns once it manages windows."""
        proc = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.tmp, "openbox.log"), "w"))
        self.procs.append(proc)
        poll_until(lambda: "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout, 10,
                   "openbox to run")
        # It names itself before it takes windows: wait until it has taken one.
        canary = self.driver()

        def managing():
            canary.send("hide 1", "show 1 normal 0 0 20 20")
            time.sleep(0.2)
            return "0x" in self.run("xprop", "-root", "_NET_CLIENT_LIST").stdout
        poll_until(managing, 10, "openbox to manage a window")
        canary.close()
        poll_until(lambda: "0x" not in self.run("xprop", "-root", "_NET_CLIENT_LIST").stdout, 5,
                   "openbox to let the first window go")

    def driver(self, **env):
        return Driver(self, dict(self.env, **env))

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
        """Ends every process started on this desktop, stopped or not and however far from the
        harness it forked, then the X server; whatever the scenario's outcome."""
        end_processes(self.procs, lambda: started_on(self.tmp))
        # SIGTERM first: Xvfb then removes its lock file and socket.
        if self.xvfb.poll() is None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(10)
            except subprocess.TimeoutExpired:
                end_processes([self.xvfb], lambda: [])
        shutil.rmtree(self.tmp, ignore_errors=True)
        OPEN_DESKTOPS.discard(self)


def close_all_and_exit(sig, frame):
    for desk in list(OPEN_DESKTOPS):
        desk.close()
    os._exit(128 + sig)


def started_on(home):
    """The live processes whose environment has HOME=`home`: what a desktop's scenario started and what
    those forked in turn, also once their parent has gone (a drawing process under a killed supervisor,
    the probe of a killed bus peer)."""
    mark = f"HOME={home}".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if mark in f.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            continue  # ended meanwhile, or another user's
    return found


def end_processes(procs, others):
    """SIGKILL and SIGCONT to each of `procs` (Popen objects) that runs and to each pid `others()`
    names, until none runs; then reaps them. A process held by SIGSTOP (as the logind stand-in holds
    the program while it looks at the screen) ends too, and nothing it forks meanwhile stays."""
    ended = set()
    end = time.monotonic() + 10
    while True:
        running = [proc.pid for proc in procs if proc.poll() is None] + [p for p in others() if not process_gone(p)]
        if not running or time.monotonic() > end:
            break
        signal_all(running, signal.SIGKILL)
        signal_all(running, signal.SIGCONT)
        ended.update(running)
        time.sleep(0.01)
    ours = {proc.pid for proc in procs}
    for proc in procs:
        proc.wait()
    # The others: the harness reaps those it started itself (Popen objects a scenario did not list);
    # the parent of the rest (init, for an orphan) reaps them.
    end = time.monotonic() + 5
    for pid in ended - ours:
        while os.path.exists(f"/proc/{pid}") and time.monotonic() < end:
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass
            time.sleep(0.01)


class Driver:
    """The backend alone on a desktop (backend_driver.cpp): commands in, reports out."""

    def __init__(self, desk, env):
        self.desk = desk
        self.err_path = os.path.join(ARGS.out, f"{desk.name}-driver-{len(desk.procs)}.stderr")
        self.proc = subprocess.Popen([ARGS.driver], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=open(self.err_path, "w"), text=True, bufsize=1)
        desk.procs.append(self.proc)
        self.lines = []
        self.seen = 0
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        self.scale = int(self.expect(r"scale (\d+)").group(1))
        self.expect("ready")

    def _read(self):
        for line in self.proc.stdout:
            with self.changed:
                self.lines.append(line.strip())
                self.changed.notify_all()

    def send(self, *lines):
        self.proc.stdin.write("".join(line + "\n" for line in lines))
        self.proc.stdin.flush()

    def expect(self, pattern, timeout=5):
        """The next report that matches `pattern` (earlier ones are passed over)."""
        end = time.monotonic() + timeout
        with self.changed:
            while True:
                while self.seen < len(self.lines):
                    line = self.lines[self.seen]
                    self.seen += 1
                    match = re.fullmatch(pattern, line)
                    if match:
                        return match
                left = end - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    raise Failure(f"no report {pattern!r}; reports: {self.lines[-12:]}, stderr: {self.stderr()!r}")
                self.changed.wait(left)

    def reports(self):
        """The reports after the last one expected, once the driver has done every command sent."""
        self.send("sync")
        mark = self.seen
        self.expect("sync")
        return self.lines[mark:self.seen - 1]

    def show(self, sid, role, x, y, w, h, title=""):
        """Shows a surface; returns its X window once it is mapped."""
        before = {row[0] for row in self.desk.window_rows()}
        self.send(f"show {sid} {role} {x} {y} {w} {h} {title}")
        new = poll_until(lambda: [r[0] for r in self.desk.window_rows() if r[0] not in before], 5,
                         f"surface {sid} to be mapped")
        return new[0]

    def stderr(self):
        with open(self.err_path) as f:
            return f.read().strip()

    def close(self):
        self.proc.stdin.close()
        check(self.proc.wait(10) == 0, f"the driver ended with {self.proc.returncode}: {self.stderr()!r}")


def place(desk, wid):
    return next((r[1:5] for r in desk.window_rows() if r[0] == wid), None)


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


NO_ANSWER = "velvet-shadow: the running instance on this display does not answer"


def settings_opened(desk, times=1):
    """Waits for the running start's settings dialog, opened `times` times in all."""
    opened = 'DialogBox(1, "LULL"'
    poll_until(lambda: desk.trace().count(opened) >= times, 10, "the settings dialog")


def process_tree(pid):
    """`pid` and every process under it (the program may run as a child of its start)."""
    tree = [pid]
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                for child in f.read().split():
                    tree += process_tree(int(child))
    except OSError:
        pass  # it ended meanwhile
    return tree


def signal_all(pids, sig):
    """Sends `sig` to each of `pids` that is still there."""
    for pid in pids:
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass


def scenario_hand_off_stopped(desk):
    desk.profile(Minutes=99, Autoload="Off")
    first = desk.start()
    stopped = process_tree(first.pid)
    signal_all(stopped, signal.SIGSTOP)
    try:
        # Two at once, as a user who clicks again: each gives up on its own.
        errs = [open(os.path.join(ARGS.out, f"{desk.name}-stopped-{i}.stderr"), "w+") for i in range(2)]
        pair = [subprocess.Popen([ARGS.program], env=desk.env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=errs[i]) for i in range(2)]
        desk.procs += pair
        began = time.monotonic()
        codes = []
        for proc in pair:
            try:
                codes.append(proc.wait(20))
            except subprocess.TimeoutExpired:
                raise Failure("a second start against a stopped first did not give up")
        took = time.monotonic() - began
        check(codes == [3, 3], f"second starts against a stopped first: exit codes {codes}")
        for err in errs:
            err.seek(0)
            text = err.read()
            check(text.splitlines() == [NO_ANSWER], f"second start against a stopped first wrote {text!r}")
        write_figures(f"{desk.name}-figures.txt",
                      [f"two second starts against a stopped first gave up after {took:.2f} s"])
        # A later start finds the display taken just as well.
        third = desk.run(ARGS.program, check_rc=False)
        check(third.returncode == 3 and third.stderr.strip() == NO_ANSWER,
              f"third start: exit code {third.returncode}, stderr {third.stderr!r}")
        check(desk.windows() == [], f"a start against a stopped first mapped a window: {desk.windows()}")
    finally:
        signal_all(stopped, signal.SIGCONT)
    # Woken up, the first does not act on what nobody waits for any more, and
    # answers the next start.
    time.sleep(1.0)
    check(first.poll() is None, "the first start ended after SIGCONT")
    check('DialogBox(1, "LULL"' not in desk.trace(), "the first opened its settings for a start that gave up")
    again = desk.run(ARGS.program, check_rc=False)
    check(again.returncode == 1, f"start after SIGCONT: exit code {again.returncode}, stderr {again.stderr!r}")
    settings_opened(desk)


def scenario_hand_off_environment(desk):
    desk.profile(Minutes=99, Autoload="Off")
    other = os.path.join(desk.tmp, "other-run")
    os.mkdir(other, 0o700)
    without = {k: v for k, v in desk.env.items() if k != "XDG_RUNTIME_DIR"}
    for what, env in (("another XDG_RUNTIME_DIR", dict(desk.env, XDG_RUNTIME_DIR=other)),
                      ("no XDG_RUNTIME_DIR", without)):
        first = desk.start()
        second = subprocess.Popen([ARGS.program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, text=True)
        desk.procs.append(second)
        try:
            _, err = second.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            raise Failure(f"with {what}: the start ran as a second instance on the display")
        check(second.returncode == 1, f"with {what}: exit code {second.returncode}, stderr {err!r}")
        settings_opened(desk)
        check(first.poll() is None, f"with {what}: the first start ended")
        first.terminate()
        check(first.wait(10) == 0, f"SIGTERM: exit code {first.returncode}")
    # A socket in a folder that others may write to is not posted to: a start
    # that finds the first's socket there says so rather than hand over.
    first = desk.start()
    os.chmod(os.path.dirname(desk.socket_path), 0o777)
    try:
        second = desk.run(ARGS.program, check_rc=False)
    finally:
        os.chmod(os.path.dirname(desk.socket_path), 0o700)
    check(second.returncode == 3 and "writable by other users" in second.stderr,
          f"with an open folder: exit code {second.returncode}, stderr {second.stderr!r}")
    check(len(second.stderr.strip().splitlines()) == 1, f"with an open folder: stderr {second.stderr!r}")


def scenario_hand_off_idle_client(desk):
    desk.profile(Minutes=99, Autoload="Off")
    first = desk.start()
    # Clients that connect and send nothing, or only part of a message.
    idle = []
    for junk in (b"", b"VSHO"):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(desk.socket_path)
        s.sendall(junk)
        idle.append(s)
    second = desk.run(ARGS.program, check_rc=False)
    check(second.returncode == 1, f"second start beside idle clients: exit code {second.returncode}, "
                                  f"stderr {second.stderr!r}")
    settings_opened(desk)
    # The valid start was served while the idle ones still waited their turn
    # out, not after them; then they are dropped.
    for s in idle:
        s.setblocking(False)
        try:
            gone = s.recv(1) == b""
        except BlockingIOError:
            gone = False
        check(not gone, "an idle client was dropped before the valid start was served")
    for s in idle:
        s.settimeout(10)
        try:
            check(s.recv(1) == b"", "an idle client got an answer")
        except socket.timeout:
            raise Failure("an idle client was never dropped")
        s.close()
    check(first.poll() is None, "the running start ended")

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


def password_ends_display(desk, password):
    """Types the password into the open unlock box and waits for the display to go."""
    desk.xdotool("type", "--delay", "20", password)
    desk.xdotool("key", "Return")
    poll_until(lambda: desk.windows() == [], 10, "the right password to take the display down")


def write_figures(name, lines):
    """A scenario's measured figures, one a line, beside its other output."""
    with open(os.path.join(ARGS.out, name), "w") as f:
        f.write("\n".join(lines) + "\n")


def pointer_at(desk):
    found = re.match(r"x:(\d+) y:(\d+)", desk.run("xdotool", "getmouselocation").stdout)
    return int(found.group(1)), int(found.group(2))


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
    wrong_at = time.monotonic()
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
    # The cursor stays inside the unlock box wherever the mouse goes.
    box = [w for w in desk.windows() if w[4] == "override" and w[2] < SCREEN_W][-1]
    for x, y in ((SCREEN_W - 5, SCREEN_H - 5), (5, 5), (SCREEN_W // 2, 8)):
        desk.xdotool("mousemove", str(x), str(y))

        def in_box():
            px, py = pointer_at(desk)
            return box[0] <= px < box[0] + box[2] and box[1] <= py < box[1] + box[3]
        poll_until(in_box, 2, f"the pointer moved to {x}, {y} to be inside the unlock box {box[:4]}")
    # The wrong password only beeps.
    poll_until(lambda: "MessageBeep(1)" in desk.trace(), 5, "the beep of the wrong password")
    check(any(w[2] == SCREEN_W for w in desk.windows()), "a wrong password took the display down")
    for _ in range(8):
        desk.xdotool("key", "BackSpace")
    desk.xdotool("type", "--delay", "20", password)
    # A wrong password holds off the next try for a second.
    sleep_until(wrong_at + 1.2)
    desk.xdotool("key", "Return")
    poll_until(lambda: desk.windows() == [], 10, "the right password to take the display down")
    check(not held(), "the input is still held after the display")
    check(keys() == [], f"keys reached another program during the lock: {keys()}")
    check(proc.poll() is None, "the program ended")


ATTACKS = ("unmap", "move", "resize", "reparent", "destroy")


def scenario_cover_attacked(desk):
    # Another client unmaps, moves, resizes, reparents and destroys the saver
    # window, then the unlock box: each goes back at once, the input stays
    # held, and the password still ends the display.
    password = "Velvet42"
    desk.profile(Minutes=1, Autoload="Off", Pattern="Lines", Protect="On")
    desk.run(ARGS.set_password, password)
    proc = desk.start()
    wait_up(desk, proc, 6 * TICK)
    saver_window(desk)
    held = ["keyboard", "AlreadyGrabbed", "pointer", "AlreadyGrabbed"]
    figures = []

    def attack(action, *target):
        answer = desk.probe("attack", action, *target).split()
        check(answer[:1] == ["restored"], f"after {action} of the {' '.join(target) or 'saver'} window: {answer}")
        figures.append(f"{action} {' '.join(target) or 'screen'} {answer[1]} ms")
        check(desk.probe("trygrab").split() == held, f"the input is not held after {action}")

    for action in ATTACKS:
        attack(action)
    poll_until(lambda: pattern_drawn(desk), 5, "the pattern drawn on the new saver window")
    desk.xdotool("key", "space")
    poll_until(lambda: len([w for w in desk.windows() if w[4] == "override"]) >= 2, 5, "the unlock box")
    for action in ATTACKS:
        attack(action, "box")
    time.sleep(0.3)
    check("X error" not in desk.stderr(proc), f"X errors: {desk.stderr(proc)}")
    write_figures("cover_attacked-figures.txt", figures)
    password_ends_display(desk, password)
    check(proc.poll() is None, "the program ended")


def scenario_hang_up_and_zap(desk):
    # A hang-up and Ctrl+Alt+Backspace (where the keymap lets it end the
    # server) do not end a protected display; once it is down, both work again.
    password = "Velvet42"
    desk.profile(Minutes=1, Autoload="Off", Pattern="Arc", Protect="On")
    desk.run(ARGS.set_password, password)
    desk.run("setxkbmap", "-option", "terminate:ctrl_alt_bksp")

    def zap_keys():
        return int(desk.probe("zapkeys")) > 0
    check(zap_keys(), "the keymap has no Terminate_Server action to try")
    proc = desk.start()
    wait_up(desk, proc, 6 * TICK)
    held = ["keyboard", "AlreadyGrabbed", "pointer", "AlreadyGrabbed"]
    check(desk.probe("trygrab").split() == held, "the protected display does not hold the input")
    check(not zap_keys(), "Terminate_Server is still live while locked")
    proc.send_signal(signal.SIGHUP)
    time.sleep(0.5)
    check(proc.poll() is None, "a hang-up ended the protected display")
    check(desk.probe("trygrab").split() == held, "a hang-up let go of the input")
    desk.xdotool("key", "ctrl+alt+BackSpace")
    time.sleep(0.5)
    check(desk.xvfb.poll() is None, "Ctrl+Alt+Backspace ended the X server under the lock")
    poll_until(lambda: len([w for w in desk.windows() if w[4] == "override"]) >= 2, 5, "the unlock box")
    password_ends_display(desk, password)
    poll_until(zap_keys, 5, "Terminate_Server given back after the lock")
    proc.send_signal(signal.SIGHUP)
    poll_until(lambda: proc.poll() is not None, 5, "a hang-up to end the program once unlocked")
    check(proc.returncode == 0, f"exit code {proc.returncode} after a hang-up")


def command(desk, *args):
    """Runs velvet-shadow with a command line: (exit code, standard error)."""
    done = desk.run(ARGS.program, *args, check_rc=False, timeout=15)
    return done.returncode, done.stderr.strip()


def scenario_commands_without_password(desk):
    # Each command without a running saver; then --lock with no password to end it.
    for args in (["--settings"], ["--activate"], ["--lock"], ["--lock", "--wait"], ["--deactivate"], ["--exit"]):
        rc, said = command(desk, *args)
        check(rc == 1 and "no saver runs" in said, f"{args} with no saver: {rc} {said!r}")
        check(desk.windows() == [], f"{args} with no saver put up a window")
    for args, wanted, printed in ((["--help"], 0, "--lock --wait"), (["--version"], 0, "velvet-shadow 3.06")):
        done = desk.run(ARGS.program, *args, check_rc=False)
        check(done.returncode == wanted and printed in done.stdout, f"{args}: {done.returncode} {done.stdout!r}")
    for args in (["--frobnicate"], ["--wait"], ["--exit", "--lock"]):
        rc, said = command(desk, *args)
        check(rc == 2 and said.count("\n") == 0 and said, f"{args}: {rc} {said!r}")
    desk.profile(Minutes=1, Autoload="Off", Pattern="Lines", Protect="Off")
    proc = desk.start()
    rc, said = command(desk, "--lock")
    check(rc == 1 and "no password" in said, f"--lock without a password: {rc} {said!r}")
    check(desk.windows() == [], "--lock without a password put up a display")
    rc, said = command(desk, "--exit")
    check(rc == 0, f"--exit: {rc} {said!r}")
    poll_until(lambda: proc.poll() is not None, 5, "--exit to end the saver")
    check(proc.returncode == 0, f"the saver ended with {proc.returncode}")


def scenario_commands(desk):
    password = "Velvet42"
    desk.profile(Minutes=5, Autoload="Off", Pattern="Lines", Protect="Off")
    desk.run(ARGS.set_password, password)
    proc = desk.start()

    def up():
        return any(w[2] == SCREEN_W for w in desk.windows())

    def pointer_held():
        return desk.probe("trygrab").split()[3] == "AlreadyGrabbed"

    # --activate puts a plain display up; a turn of the wheel takes it down.
    check(command(desk, "--activate") == (0, ""), "--activate failed")
    poll_until(up, 5, "the display after --activate")
    check(not pointer_held(), "a plain display holds the pointer")
    desk.xdotool("click", "4")
    poll_until(lambda: not up(), 5, "a turn of the wheel to take the display down")
    # --deactivate takes a plain display down.
    check(command(desk, "--activate")[0] == 0, "--activate failed")
    poll_until(up, 5, "the display after --activate")
    check(command(desk, "--deactivate") == (0, ""), "--deactivate failed")
    poll_until(lambda: not up(), 5, "--deactivate to take the display down")

    # --lock --wait: the protected display now, though the profile has protection off;
    # the command returns once the password has ended it.
    waiter = subprocess.Popen([ARGS.program, "--lock", "--wait"], env=desk.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    desk.procs.append(waiter)
    poll_until(lambda: up() and pointer_held(), 5, "the protected display after --lock")
    rc, said = command(desk, "--exit")
    check(rc == 1 and "protected display" in said, f"--exit while locked: {rc} {said!r}")
    check(command(desk, "--deactivate")[0] == 0 and up(), "--deactivate took a protected display down")
    check(command(desk, "--lock") == (0, ""), "--lock while locked failed")
    time.sleep(0.5)
    check(waiter.poll() is None, f"--lock --wait returned while locked: {waiter.returncode}")
    desk.xdotool("key", "space")
    poll_until(lambda: len([w for w in desk.windows() if w[4] == "override"]) >= 2, 5, "the unlock box")
    desk.xdotool("type", "--delay", "20", password)
    desk.xdotool("key", "Return")
    poll_until(lambda: not up(), 10, "the password to take the display down")
    poll_until(lambda: waiter.poll() is not None, 5, "--lock --wait to return")
    check(waiter.returncode == 0, f"--lock --wait: {waiter.returncode} {waiter.stderr.read()!r}")
    # The lock was for once: the next display is a plain one again.
    check(command(desk, "--activate")[0] == 0, "--activate failed")
    poll_until(up, 5, "the display after --activate")
    check(not pointer_held(), "the display after a --lock is protected too")
    desk.xdotool("click", "1")
    poll_until(lambda: not up(), 5, "a click to take the display down")

    # --settings opens the settings dialog; --exit ends the saver.
    check(command(desk, "--settings") == (0, ""), "--settings failed")
    poll_until(lambda: any(w[4] == "managed" or w[2] < SCREEN_W for w in desk.windows()), 5,
               "the settings dialog after --settings")
    check(command(desk, "--exit") == (0, ""), "--exit failed")
    poll_until(lambda: proc.poll() is not None, 5, "--exit to end the saver")
    check(proc.returncode == 0, f"the saver ended with {proc.returncode}: {desk.stderr(proc)}")
    check(desk.windows() == [], f"windows left after --exit: {desk.windows()}")


def scenario_protected_managed(desk):
    # The same with a window manager, which must not come between the display and the unlock box.
    desk.window_manager()
    scenario_protected(desk)


# ---- a Wayland session: the X11 program cannot lock it ----

FREE = ["keyboard", "GrabSuccess", "pointer", "GrabSuccess"]


def scenario_wayland_session_refuses_locks(desk):
    """WAYLAND_DISPLAY set over a plain Xvfb is taken as a Wayland session: every lock is refused."""
    password = "Velvet42"
    desk.env["WAYLAND_DISPLAY"] = "wayland-0"  # nothing listens there: the program never goes to it
    desk.profile(Minutes=1, Autoload="Off", Pattern="Lines", Protect="On")
    desk.run(ARGS.set_password, password)
    private_bus(desk, "DBUS_SESSION_BUS_ADDRESS")
    private_bus(desk, "DBUS_SYSTEM_BUS_ADDRESS")
    logind = Peer(desk, "logind", ARGS.probe)
    logind.expect("ready")
    started = time.monotonic()
    proc = desk.start()
    said = "velvet-shadow: cannot lock: this is a Wayland session"

    # The idle time-out with Protect on, and the next tick that tries again
    # (each try a GetSysModalWindow of 0 in the trace): no display, no hold,
    # and one line in all.
    def refused_twice():
        check(desk.windows() == [], f"a display came up that cannot lock: {desk.windows()}")
        return desk.trace().count("GetSysModalWindow() -> 0") >= 2 or proc.poll() is not None
    poll_until(refused_twice, 7 * TICK, "the idle time-out and the next idle tick", step=1.0)
    check(proc.poll() is None, f"the program ended: {desk.stderr(proc)}")
    check(time.monotonic() > started + 5 * TICK, "the idle time-out came before the idle minute was over")
    check(desk.stderr(proc).count(said) == 1, f"stderr after two refused ticks: {desk.stderr(proc)!r}")
    check(desk.probe("trygrab").split() == FREE, "the input is held")
    # Sleep is not held back for a lock that cannot come.
    check(not any(line.startswith("inhibit") for line in logind.lines), f"logind heard: {logind.lines}")

    # --lock: one line, exit 1. The bus's Lock: an error that says why.
    rc, err = command(desk, "--lock")
    check(rc == 1 and err.count("\n") == 0 and "Wayland session" in err, f"--lock: {rc} {err!r}")
    rc, err = command(desk, "--lock", "--wait")
    check(rc == 1 and "Wayland session" in err, f"--lock --wait: {rc} {err!r}")
    done = desk.run(DEBIAN_PYTHON, BUS_PEER, "call", "Lock", check_rc=False)
    check(done.returncode != 0 and "cannot lock: this is a Wayland session" in done.stderr,
          f"the bus's Lock: {done.returncode} {done.stdout!r} {done.stderr[-300:]!r}")
    # The session's Lock, the lock before sleep and --activate with Protect on: nothing comes up.
    logind.send("lock")
    logind.send("sleep")
    rc, err = command(desk, "--activate")
    check(rc == 1 and "Wayland session" in err, f"--activate with Protect on: {rc} {err!r}")
    time.sleep(1.5)
    check(desk.windows() == [], f"a display came up that cannot lock: {desk.windows()}")
    check(desk.stderr(proc).count(said) == 1, f"stderr: {desk.stderr(proc)!r}")
    check(command(desk, "--exit")[0] == 0, "--exit failed")
    poll_until(lambda: proc.poll() is not None, 5, "--exit to end the saver")

    # With Protect on, the settings dialog says once why it locks nothing here.
    desk.profile(Minutes=99, Autoload="On", Pattern="Lines", Protect="On")
    desk.run(ARGS.set_password, password)
    proc = desk.start()
    poll_until(lambda: len([w for w in desk.windows() if w[4] == "managed"]) == 2, 10,
               "the settings dialog and its message")
    check(desk.trace().count('MessageBox(') == 1 and "cannot lock this Wayland session" in desk.trace(),
          "no message about the lock in the trace")
    desk.screenshot("protect-message")
    proc.terminate()
    check(proc.wait(10) == 0, f"SIGTERM: exit code {proc.returncode}")

    # Without Protect everything else works: a plain display comes up and
    # goes, and a --lock refused over it leaves it up.
    desk.profile(Minutes=99, Autoload="Off", Pattern="Lines", Protect="Off")
    desk.run(ARGS.set_password, password)
    proc = desk.start()

    def up():
        return any(w[2] == SCREEN_W for w in desk.windows())
    check(command(desk, "--activate") == (0, ""), "--activate failed")
    poll_until(up, 5, "the plain display")
    poll_until(lambda: pattern_drawn(desk), 5, "the pattern on the plain display")
    rc, err = command(desk, "--lock")
    check(rc == 1 and "Wayland session" in err, f"--lock over a plain display: {rc} {err!r}")
    time.sleep(0.5)
    check(up(), "a refused --lock took the plain display down")
    desk.xdotool("key", "space")
    poll_until(lambda: not up(), 5, "a key to take the plain display down")
    check(command(desk, "--exit")[0] == 0, "--exit failed")
    poll_until(lambda: proc.poll() is not None, 5, "--exit to end the saver")
    check("cannot lock" not in desk.stderr(proc), f"stderr without a lock asked: {desk.stderr(proc)!r}")


def scenario_hold_refused(desk):
    desk.profile(Minutes=1, Autoload="Off", Pattern="Lines", Protect="On")
    desk.run(ARGS.set_password, "Velvet42")
    # Another program keeps the keyboard when the display is due.
    grabber = subprocess.Popen([ARGS.probe, "grab"], env=desk.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               text=True)
    desk.procs.append(grabber)
    check(grabber.stdout.readline().strip() == "grabbed", "the other program could not grab the keyboard")
    proc = desk.start()
    # A lock asked for now fails, and says so.
    rc, said = command(desk, "--lock")
    check(rc == 1 and "holds the keyboard" in said, f"--lock while another program holds the keyboard: {rc} {said!r}")
    check(desk.windows() == [], f"--lock put up a display that does not hold: {desk.windows()}")
    # Then the idle time-out's display says so too.
    poll_until(lambda: desk.stderr(proc).count("cannot hold the keyboard") >= 2 or proc.poll() is not None,
               6 * TICK, "the program to say it cannot hold the keyboard")
    check(proc.poll() is None, "the program ended")
    time.sleep(1.0)
    check(desk.windows() == [], f"a protected display came up without holding the input: {desk.windows()}")
    # Once the keyboard is free, a later idle tick puts the display up, held.
    grabber.stdin.close()
    grabber.wait(10)
    wait_up(desk, proc, 3 * TICK)
    check(desk.probe("trygrab").split()[1] == "AlreadyGrabbed", "the display came up without the hold")


# ---- the supervisor: the started process runs the drawing process as its child ----

def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid and fields[0] != "Z":
            found.append(int(entry))
    return found


def drawing_process(desk, proc, timeout=10):
    """The pid of the drawing process, the one child of the started process; None if none comes."""
    end = time.monotonic() + timeout
    while proc.poll() is None and time.monotonic() < end:
        found = children_of(proc.pid)
        if len(found) == 1:
            return found[0]
        time.sleep(0.02)
    return None


def process_gone(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


HELD = ["keyboard", "AlreadyGrabbed", "pointer", "AlreadyGrabbed"]


def crash_locked(desk, proc, how):
    """Ends the drawing process of a locked display by `how`; checks the desktop is covered and
    held again at once and stays so, and that a new drawing process comes up locked. Returns the
    probe's figures and the new drawing process."""
    old = drawing_process(desk, proc)
    check(old and old != proc.pid, f"no drawing process under the started one ({old})")
    if how == "XKillClient":
        answer = desk.probe("kill", "screen", check_rc=False).split()
    else:
        answer = desk.probe("signal", str(int(getattr(signal, how))), str(old), check_rc=False).split()
    check(answer[:1] == ["held"], f"after {how} of the drawing process: {answer} (the input: "
          f"{desk.probe('trygrab').strip()}, windows: {desk.windows()})")
    poll_until(lambda: process_gone(old), 5, "the old drawing process to end")
    new = drawing_process(desk, proc)
    check(new and new != old, f"no new drawing process after {how}")
    # The new one holds the input and shows its pattern on its own cover; the supervisor's has gone.
    poll_until(lambda: len(desk.windows()) == 1, 5, f"the supervisor's cover to go after {how}: {desk.windows()}")
    for _ in range(10):
        check(desk.probe("trygrab").split() == HELD, f"the input was let go after {how}")
        check(desk.probe("top").strip() == "ours", f"the desktop shows after {how}: {desk.windows()}")
        time.sleep(0.1)
    saver_window(desk)
    poll_until(lambda: pattern_drawn(desk), 5, f"the pattern after {how}")
    check(desk.probe("trygrab").split() == HELD, f"the new drawing process does not hold the input after {how}")
    check(proc.poll() is None, f"the started process ended after {how}")
    return (f"{how}: covered and held again {answer[1]} ms after the kill; the desktop was open for at most "
            f"{answer[3]} ms ({answer[5]} looks saw it open)"), new


def scenario_locked_crash(desk, how):
    # The drawing process of a protected display ends under it: the screen is
    # covered and the input held at once, the display comes back locked, and
    # the password still ends it.
    password = "Velvet42"
    desk.profile(Minutes=1, Autoload="Off", Pattern="Squares", Protect="On")
    desk.run(ARGS.set_password, password)
    keys = desk.keysink()
    proc = desk.start()
    wait_up(desk, proc, 6 * TICK)
    check(desk.probe("trygrab").split() == HELD, "the protected display does not hold the input")
    figure, child = crash_locked(desk, proc, how)
    print(f"  {desk.name}: {figure}", flush=True)
    write_figures(f"{desk.name}-figures.txt", [figure])
    desk.screenshot("restarted")
    # The first key brings up the unlock box; nothing typed reached another program.
    desk.xdotool("key", "space")
    poll_until(lambda: len([w for w in desk.windows() if w[4] == "override"]) >= 2, 5, "the unlock box")
    password_ends_display(desk, password)
    check(desk.probe("trygrab").split()[1] == "GrabSuccess", "the input is still held after the display")
    check(keys() == [], f"keys reached another program: {keys()}")
    check(proc.poll() is None and not process_gone(child), "the program ended")
    proc.terminate()
    check(proc.wait(10) == 0, f"SIGTERM after the crash: exit code {proc.returncode}")
    check(process_gone(child), "the drawing process outlived the started one")


def locked_crash(how):
    def scenario(desk):
        scenario_locked_crash(desk, how)
    scenario.__name__ = f"scenario_locked_crash_{how}"
    return scenario


def crash_until_given_up(desk, proc, after_kill=None):
    """Kills the drawing process of a locked display until the supervisor gives up starting it
    (more new starts in a minute than it allows); `after_kill(n)` looks at the desktop after kill n."""
    for kill in range(6):
        child = drawing_process(desk, proc, 5)
        check(child, f"no drawing process: {desk.stderr(proc)}")
        os.kill(child, signal.SIGKILL)
        poll_until(lambda: process_gone(child), 5, "the drawing process to end")
        if after_kill:
            after_kill(kill)
        poll_until(lambda: children_of(proc.pid) != [child], 5, "a new drawing process or none")
    poll_until(lambda: "stays covered" in desk.stderr(proc), 5, "the supervisor to give up starting it")


def scenario_locked_crash_loop(desk):
    # A drawing process that ends again and again: after a few new starts in
    # a minute the supervisor keeps the screen covered and the input held, says
    # why, and ends only at SIGTERM.
    desk.profile(Minutes=1, Autoload="Off", Pattern="Lines", Protect="On")
    desk.run(ARGS.set_password, "Velvet42")
    proc = desk.start()
    wait_up(desk, proc, 6 * TICK)
    crash_until_given_up(desk, proc)
    check(children_of(proc.pid) == [], "a drawing process runs after the supervisor gave up")
    time.sleep(0.5)
    check(proc.poll() is None, f"the started process ended ({proc.returncode})")
    check(desk.probe("trygrab").split() == HELD, "the input is not held once the supervisor gave up")
    check(desk.probe("top").strip() == "ours" and saver_window(desk), "the screen is not covered")
    lines = [l for l in desk.stderr(proc).splitlines() if "stays covered" in l]
    check(len(lines) == 1, f"stderr: {desk.stderr(proc)!r}")
    proc.terminate()
    poll_until(lambda: proc.poll() is not None, 5, "SIGTERM to end the supervisor")
    poll_until(lambda: desk.probe("trygrab").split()[1] == "GrabSuccess", 5, "the input let go")


def scenario_supervisor(desk):
    # Not locked, the supervisor ends with its drawing process: SIGTERM to it
    # ends both cleanly; a signal that kills the drawing process gives 128 +
    # the signal and one line; an ordinary end of the drawing process (its X
    # connection killed: 2) gives its own exit code, with no new start.
    desk.profile(Minutes=99, Autoload="Off")
    proc = desk.start()
    child = drawing_process(desk, proc)
    check(child and child != proc.pid, f"no drawing process under the started one ({child})")
    proc.terminate()
    check(proc.wait(10) == 0, f"SIGTERM: exit code {proc.returncode}: {desk.stderr(proc)}")
    check(process_gone(child), "SIGTERM to the started process left the drawing process running")
    check(not os.path.exists(desk.socket_path), "the socket file stayed after SIGTERM")

    proc = desk.start()
    child = drawing_process(desk, proc)
    time.sleep(0.5)
    before = desk.stderr(proc).splitlines()
    os.kill(child, signal.SIGKILL)
    poll_until(lambda: proc.poll() is not None, 5, "the supervisor to end with its drawing process")
    check(proc.returncode == 128 + signal.SIGKILL, f"after SIGKILL: exit code {proc.returncode}")
    said = desk.stderr(proc).splitlines()[len(before):]
    check(len(said) == 1 and "signal 9" in said[0], f"after SIGKILL: stderr {desk.stderr(proc)!r}")
    check(desk.windows() == [], f"windows after the end: {desk.windows()}")

    desk.profile(Minutes=99, Autoload="On")
    proc = desk.start()
    dialog = poll_until(lambda: [r[0] for r in desk.window_rows()], 10, "the settings dialog")[0]
    child = drawing_process(desk, proc)
    desk.probe("kill", hex(dialog), check_rc=False)
    poll_until(lambda: proc.poll() is not None, 5, "the supervisor to end with its drawing process")
    check(proc.returncode == 2, f"after XKillClient: exit code {proc.returncode}")
    check("lost the connection" in desk.stderr(proc), f"stderr: {desk.stderr(proc)!r}")
    check(process_gone(child) and desk.windows() == [], "a drawing process or window after the end")

# ---- the backend alone, through the driver ----

def scenario_scale(desk):
    # (Xft.dpi in the resource database, VELVET_SHADOW_SCALE, the scale, whether it says the value is bad)
    cases = [
        (None, None, 1, False),
        ("96", None, 1, False),
        ("144", None, 2, False),
        ("192", None, 2, False),
        ("288.0", None, 3, False),
        ("192", "1", 1, False),
        ("96", "3", 3, False),
        ("192", "9", 2, True),
        ("192", "2x", 2, True),
        (None, "0", 1, True),
    ]
    resources = os.path.join(desk.tmp, "resources")
    for dpi, value, want, complains in cases:
        if dpi is None:
            desk.run("xrdb", "-nocpp", "-remove")
        else:
            with open(resources, "w") as f:
                f.write(f"Xft.dpi: {dpi}\n")
            desk.run("xrdb", "-nocpp", "-load", resources)
        drv = desk.driver(**({"VELVET_SHADOW_SCALE": value} if value is not None else {}))
        drv.close()
        case = f"Xft.dpi {dpi}, VELVET_SHADOW_SCALE {value}"
        check(drv.scale == want, f"{case}: scale {drv.scale}, expected {want}")
        said = drv.stderr().splitlines()
        check(len(said) == (1 if complains else 0) and all("VELVET_SHADOW_SCALE" in line for line in said),
              f"{case}: stderr {said}")


def focused(desk):
    return int(desk.probe("focus").strip(), 16)


def scenario_dialog_alone(desk):
    drv = desk.driver()
    dialog = drv.show(1, "normal", 100, 120, 300, 200, "Réglages")
    check(place(desk, dialog) == (100, 120, 300, 200), f"the dialog at {place(desk, dialog)}")
    props = desk.run("xprop", "-id", hex(dialog)).stdout
    for wanted in ('WM_CLASS(STRING) = "velvet-shadow", "Velvet-shadow"',
                   '_NET_WM_NAME(UTF8_STRING) = "Réglages"',
                   "_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_DIALOG",
                   "WM_PROTOCOLS(ATOM): protocols  WM_DELETE_WINDOW",
                   "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0",
                   "user specified location: 100, 120",
                   "program specified minimum size: 300 by 200",
                   "program specified maximum size: 300 by 200",
                   f"_NET_WM_PID(CARDINAL) = {drv.proc.pid}"):
        check(wanted in props, f"{wanted!r} missing from the dialog's properties:\n{props}")

    # A close button's request comes to the program; the window stays until it decides.
    desk.probe("close", hex(dialog))
    drv.expect("close 1")
    check(place(desk, dialog) is not None, "the close request took the window away")

    # With no window manager the layer drags a caption itself; its own moves are no news to it.
    drv.send("drag 1")
    desk.xdotool("mousemove", "150", "130", "click", "1")
    drv.expect("drag 0")
    drv.send("move 1 220 230 300 200")
    poll_until(lambda: place(desk, dialog) == (220, 230, 300, 200), 5, "the dialog to move")
    seen = drv.reports()
    check(not [r for r in seen if r.startswith("moved")], f"the layer's own move came back as news: {seen}")

    # Focus asked for at once with the showing comes once the window is viewable.
    before = {row[0] for row in desk.window_rows()}
    drv.send("show 2 normal 600 120 200 100 Other", "focus 2")
    other = poll_until(lambda: [r[0] for r in desk.window_rows() if r[0] not in before], 5, "the second dialog")[0]
    poll_until(lambda: focused(desk) == other, 5, "the focus on the second dialog")
    drv.send("focus 1")
    poll_until(lambda: focused(desk) == dialog, 5, "the focus back on the first dialog")

    # Characters through the input method on a French keyboard: é has a key
    # of its own; the dead circumflex makes ê of an e, and ^ of a space.
    desk.run("setxkbmap", "-layout", "fr")
    desk.xdotool("type", "é")
    desk.xdotool("key", "dead_circumflex", "e", "dead_circumflex", "space")
    typed = [r.split()[1:] for r in drv.reports() if r.startswith("keydown")]
    check([t[1] for t in typed] == ["c3a9", "-", "c3aa", "-", "5e"] and typed[2][0] == "45",
          f"é, dead circumflex and e, dead circumflex and space typed {typed}")
    drv.close()


def scenario_dialog_managed(desk):
    desk.window_manager()
    drv = desk.driver()
    dialog = drv.show(1, "normal", 100, 120, 300, 200, "Dialog")
    # Where the layer asked, without a frame of the window manager's.
    poll_until(lambda: place(desk, dialog) == (100, 120, 300, 200), 5, "the dialog at its place")
    poll_until(lambda: "= 0, 0, 0, 0" in desk.run("xprop", "-id", hex(dialog), "_NET_FRAME_EXTENTS").stdout, 5,
               "the dialog without decorations")
    other = drv.show(2, "normal", 600, 120, 200, 100, "Other")
    seen = drv.reports()
    check(not [r for r in seen if r.startswith("moved")], f"a dialog put where it asked was reported moved: {seen}")

    # The focus goes through the window manager (which says so once it has settled).
    for sid, window in ((2, other), (1, dialog)):
        drv.send(f"focus {sid}")
        poll_until(lambda: focused(desk) == window and f"{window:#x}" in
                   desk.run("xprop", "-root", "_NET_ACTIVE_WINDOW").stdout, 5, f"the focus on dialog {sid}")

    # The user drags the dialog with the window manager (Alt and the left
    # button), at a human's pace: a window manager takes its time to start.
    def move_through(*points):
        for x, y in points:
            time.sleep(0.1)
            desk.xdotool("mousemove", str(x), str(y))
        time.sleep(0.1)

    mark = len(drv.lines)
    desk.xdotool("mousemove", "250", "250")
    desk.xdotool("keydown", "alt", "mousedown", "1")
    move_through((280, 270), (310, 300), (350, 320))
    # Alt let go while the window manager has the keyboard: the layer hears
    # of it once the keyboard is back, or Alt would stay down for it.
    desk.xdotool("keyup", "alt", "mouseup", "1")
    drv.expect("moved 1 200 190")
    poll_until(lambda: "keyup 12" in drv.lines[mark:], 5, "Alt to come up")
    check(place(desk, dialog)[:2] == (200, 190), f"the dialog at {place(desk, dialog)}")

    # A press on the caption handed to the window manager: it drags from there.
    drv.send("drag 1")
    desk.xdotool("mousemove", "210", "200", "mousedown", "1")
    drv.expect("drag 1")
    move_through((250, 220), (280, 240), (310, 260))
    desk.xdotool("mouseup", "1")
    drv.expect("moved 1 300 250")

    # The layer's own move is no news to it (once the window manager has
    # finished with the drag: its last word may cross the move).
    time.sleep(0.5)
    drv.reports()
    drv.send("move 1 120 140 300 200")
    poll_until(lambda: place(desk, dialog) == (120, 140, 300, 200), 5, "the dialog to move")
    seen = drv.reports()
    check(not [r for r in seen if r.startswith("moved")], f"the layer's own move came back as news: {seen}")

    # A drop-down list stays above its dialog when the window manager raises the dialog.
    menu = drv.show(3, "menu", 150, 200, 120, 80)
    desk.xdotool("mousemove", "130", "150", "click", "1")
    drv.expect("down 130 150")
    time.sleep(0.3)
    poll_until(lambda: desk.window_rows()[-1][0] == menu, 5, "the drop-down list on top")

    # The window manager's close button.
    desk.probe("close", hex(dialog))
    drv.expect("close 1")
    drv.close()


def scenario_unlock_box(desk):
    drv = desk.driver()
    drv.show(1, "screen", 0, 0, SCREEN_W, SCREEN_H)
    drv.send("cursor 0")
    drv.show(2, "popup", 400, 300, 200, 100)
    drv.send("hold 1")
    drv.expect("hold 1")
    left, top, width, height = 410, 320, 180, 60
    drv.send(f"confine {left} {top} {width} {height}", f"warp {left} {top}", "cursor 1")
    drv.reports()

    def pointer():
        return pointer_at(desk)

    def inside(x, y):
        return left <= x < left + width and top <= y < top + height

    # The pointer stays inside the rectangle wherever the mouse goes, also after
    # another client's refused grab, which frees the confinement in the server.
    for x, y in ((5, 5), (1000, 700), (500, 10)):
        desk.xdotool("mousemove", str(x), str(y))
        check(inside(*pointer()), f"moved to {x}, {y}, the pointer is at {pointer()}")
    check(desk.probe("trygrab").split()[3] == "AlreadyGrabbed", "the pointer is not held")
    for x, y in ((1000, 700), (5, 5)):
        desk.xdotool("mousemove", str(x), str(y))
        poll_until(lambda: inside(*pointer()), 2, f"the pointer moved to {x}, {y} after another grab to come back")
    check(desk.probe("cursor").strip() == "visible", "no cursor over the box")

    # Clicks and keys reach the box under the hold.
    desk.xdotool("click", "1")
    down = drv.expect(r"down (\d+) (\d+)")
    check(inside(int(down.group(1)), int(down.group(2))), f"the click at {down.group(0)}")
    desk.xdotool("type", "ab")
    drv.expect("keydown 41 61")
    drv.expect("keydown 42 62")
    check(desk.probe("trygrab").split() == ["keyboard", "AlreadyGrabbed", "pointer", "AlreadyGrabbed"],
          "the hold is not on")

    # Freed, the pointer goes anywhere, still held; over the saver window no cursor shows.
    drv.send("confine none")
    drv.reports()
    desk.xdotool("mousemove", "50", "50")
    check(pointer() == (50, 50), f"the freed pointer is at {pointer()}")
    check(desk.probe("cursor").strip() == "blank", "the cursor shows over the saver window")
    check(desk.probe("trygrab").split()[3] == "AlreadyGrabbed", "freeing the pointer let go of the hold")
    drv.send("hold 0")
    drv.expect("hold 1")
    check(desk.probe("trygrab").split()[3] == "GrabSuccess", "the pointer is still held after the hold")
    drv.close()


def scenario_settings_managed(desk):
    desk.profile(Minutes=99, Autoload="On")
    desk.window_manager()
    proc = desk.start()

    def dialogs():
        return [r[0] for r in desk.window_rows() if r[5] == "managed"]
    settings = poll_until(dialogs, 10, "the settings dialog at start")[0]
    name = desk.run("xprop", "-id", hex(settings), "_NET_WM_NAME").stdout
    check('"Velvet Shadow "' in name, f"the settings dialog is named {name!r}")
    # Activated, it has the keyboard: the window manager gave it.
    poll_until(lambda: focused(desk) == settings, 5, "the keyboard on the settings dialog")
    desk.screenshot("settings")
    # Typed into: Tab to the speed field (its text is selected as the focus
    # comes in), a new value, and Alt+S saves it to the profile.
    desk.xdotool("key", "--delay", "30", "Tab", "Tab", "Tab", "Tab", "Tab")
    desk.xdotool("type", "--delay", "30", "7")
    desk.xdotool("key", "alt+s")
    poll_until(lambda: "Speed=7\n" in desk.read_profile(), 5, "the typed speed saved to the profile")
    # The window manager's close button is the system menu's Close: the
    # program asks, the question has the keyboard, and Y answers Yes.
    desk.probe("close", hex(settings))
    question = poll_until(lambda: [w for w in dialogs() if w != settings], 5, "the termination question")[0]
    poll_until(lambda: focused(desk) == question, 5, "the keyboard on the question")
    desk.xdotool("key", "y")
    poll_until(lambda: proc.poll() is not None, 10, "the program to end")
    check(proc.returncode == 0, f"exit code {proc.returncode}: {desk.stderr(proc)}")


# ---- the desktop beyond X: the message buses and the X server's own saver ----

BUS_PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bus_peer.py")
# The bus peers need Debian's python with its python3-dbus and python3-gi.
DEBIAN_PYTHON = "/usr/bin/python3"


def private_bus(desk, variable):
    """Starts a message bus of this desktop's own; its address goes into desk.env[variable]."""
    config = os.path.join(desk.tmp, f"{variable}.conf")
    with open(config, "w") as f:
        # No service folders: nothing is started on demand, only what the test runs is there.
        f.write(f"""<busconfig><type>session</type><listen>unix:tmpdir={desk.tmp}</listen>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>\n""")
    proc = subprocess.Popen(["dbus-daemon", "--nofork", "--print-address", "--config-file", config],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True,
                            stderr=open(os.path.join(desk.tmp, f"{variable}.log"), "w"))
    desk.procs.append(proc)
    desk.env[variable] = proc.stdout.readline().strip()
    check(desk.env[variable].startswith("unix:"), f"dbus-daemon gave no address for {variable}")


class Peer:
    """Another program on a bus (bus_peer.py): commands in, lines out."""

    def __init__(self, desk, *args):
        self.proc = subprocess.Popen([DEBIAN_PYTHON, BUS_PEER, *args], env=desk.env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=open(os.path.join(desk.tmp, "peer.log"), "a"),
                                     text=True, bufsize=1)
        desk.procs.append(self.proc)
        self.lines = []
        self.seen = 0
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self.changed:
                self.lines.append(line.strip())
                self.changed.notify_all()

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def expect(self, pattern, timeout=10):
        end = time.monotonic() + timeout
        with self.changed:
            while True:
                while self.seen < len(self.lines):
                    self.seen += 1
                    match = re.fullmatch(pattern, self.lines[self.seen - 1])
                    if match:
                        return match
                left = end - time.monotonic()
                if left <= 0:
                    raise Failure(f"no line {pattern!r} from the bus peer; lines: {self.lines[-8:]}")
                self.changed.wait(left)


def saver_call(desk, method, *args):
    done = desk.run(DEBIAN_PYTHON, BUS_PEER, "call", method, *args)
    return done.stdout.strip()


def on_session_bus(desk):
    """A session bus of the desktop's own and no system bus; the program on it owns the ScreenSaver name."""
    private_bus(desk, "DBUS_SESSION_BUS_ADDRESS")
    desk.env["DBUS_SYSTEM_BUS_ADDRESS"] = f"unix:path={desk.tmp}/no-system-bus"
    proc = desk.start()
    poll_until(lambda: desk.run(DEBIAN_PYTHON, BUS_PEER, "call", "GetActive", check_rc=False).returncode == 0, 10,
               "the program to own org.freedesktop.ScreenSaver")
    return proc


def sleep_until(moment):
    time.sleep(max(0, moment - time.monotonic()))


def scenario_bus_inhibit(desk):
    desk.profile(Minutes=1, Autoload="Off", Pattern="Lines")
    proc = on_session_bus(desk)
    started = time.monotonic()
    watcher = Peer(desk, "watch")
    watcher.expect("ready")
    inhibitor = Peer(desk, "inhibitor")
    inhibitor.expect(r"cookie \d+")
    # Held past the idle minute: the display stays down.
    sleep_until(started + 5.5 * TICK)
    check(desk.windows() == [], "the display came up while a program inhibited it")
    check(saver_call(desk, "GetActive") == "0", "GetActive is true with the display down")
    inhibitor.send("uninhibit")
    inhibitor.expect("uninhibited")
    ended = time.monotonic()
    # A fresh idle stretch after the end.
    wait_up(desk, proc, 5 * TICK)
    after = time.monotonic() - ended
    check(after > 2.5 * TICK, f"the display came up {after:.0f} s after UnInhibit")
    watcher.expect("ActiveChanged 1", 5)
    check(saver_call(desk, "GetActive") == "1", "GetActive is false with the display up")
    time.sleep(1.2)
    check(int(saver_call(desk, "GetActiveTime")) >= 1, "GetActiveTime is 0 with the display up")
    # SetActive takes it down and puts it up at once.
    check(saver_call(desk, "SetActive", "false") == "1", "SetActive(false) refused")
    poll_until(lambda: desk.windows() == [], 5, "SetActive(false) to take the display down")
    watcher.expect("ActiveChanged 0", 5)
    check(saver_call(desk, "GetActiveTime") == "0", "GetActiveTime is not 0 with the display down")
    saver_call(desk, "SetActive", "true")
    wait_up(desk, proc, 5)
    watcher.expect("ActiveChanged 1", 5)
    # Without logind on the system bus it says so, once, and goes on.
    said = [line for line in desk.stderr(proc).splitlines() if "no logind" in line]
    check(len(said) == 1, f"what the program said of logind: {said}")


def scenario_bus_name_taken(desk):
    # The desktop's own screen saver has the name: it keeps it, and the program runs on beside it.
    desk.profile(Minutes=1, Autoload="Off", Pattern="Lines")
    private_bus(desk, "DBUS_SESSION_BUS_ADDRESS")
    desk.env["DBUS_SYSTEM_BUS_ADDRESS"] = f"unix:path={desk.tmp}/no-system-bus"
    theirs = Peer(desk, "own").expect(r"owner (\S+)").group(1)
    proc = desk.start()
    time.sleep(1.0)
    owner = desk.run(DEBIAN_PYTHON, BUS_PEER, "owner").stdout.strip()
    check(owner == theirs, f"org.freedesktop.ScreenSaver went from {theirs} to {owner}")
    check(proc.poll() is None, "the program ended")
    said = [line for line in desk.stderr(proc).splitlines() if "no logind" not in line and "trace" not in line]
    check(len(said) <= 1, f"the program said more than one line of the name: {said}")


def scenario_bus_inhibitor_leaves(desk):
    desk.profile(Minutes=1, Autoload="Off", Pattern="Lines")
    proc = on_session_bus(desk)
    started = time.monotonic()
    inhibitor = Peer(desk, "inhibitor")
    inhibitor.expect(r"cookie \d+")
    sleep_until(started + 5.5 * TICK)
    check(desk.windows() == [], "the display came up while a program inhibited it")
    # It leaves the bus without UnInhibit: its inhibition ends with it.
    inhibitor.proc.stdin.close()
    inhibitor.proc.wait(10)
    left = time.monotonic()
    wait_up(desk, proc, 5 * TICK)
    check(time.monotonic() - left > 2.5 * TICK, f"the display came up {time.monotonic() - left:.0f} s after")


def restarts_idle_minute(desk, start, activity, what):
    """Activity without input between the third and fourth idle tick (as the
    watched key of the idle watch's own scenario) restarts the idle minute."""
    desk.profile(Minutes=1, Autoload="Off", Pattern="Lines")
    proc = start()
    started = time.monotonic()
    sleep_until(started + 3.3 * TICK)
    activity()
    sleep_until(started + 4.7 * TICK)
    check(desk.windows() == [], f"the display came up after {what} in the idle minute")
    wait_up(desk, proc, 9 * TICK - (time.monotonic() - started))
    check(time.monotonic() - started > 7 * TICK, f"the display came up too soon after {what}")


def scenario_bus_simulated_activity(desk):
    restarts_idle_minute(desk, lambda: on_session_bus(desk), lambda: saver_call(desk, "SimulateUserActivity"),
                         "SimulateUserActivity")


def scenario_server_saver_reset(desk):
    # A video player that knows no bus resets the server's idle time (XResetScreenSaver) every few seconds.
    restarts_idle_minute(desk, desk.start, lambda: desk.run("xset", "s", "reset"), "a reset of the server's idle time")


def scenario_xdg_screensaver_suspend(desk, before=None):
    # With no desktop it knows, xdg-screensaver suspend turns the server's
    # own saver off (xset s off) until resume or the window's end. `before`:
    # the server's saver set so (xset ARGS) before the program starts.
    desk.profile(Minutes=1, Autoload="Off", Pattern="Lines")
    desk.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    desk.env["XDG_CURRENT_DESKTOP"] = "X-Generic"
    if before:
        desk.run("xset", *before)
    proc = desk.start()
    started = time.monotonic()
    root = re.search(r"Window id: (0x[0-9a-f]+)", desk.run("xwininfo", "-root").stdout).group(1)
    desk.run("xdg-screensaver", "suspend", root)
    sleep_until(started + 5.5 * TICK)
    check(desk.windows() == [], "the display came up under xdg-screensaver suspend")
    desk.run("xdg-screensaver", "resume", root)
    resumed = time.monotonic()
    wait_up(desk, proc, 5 * TICK)
    check(time.monotonic() - resumed > 2.5 * TICK, "the display came up too soon after resume")
    return proc


def scenario_logind(desk):
    password = "Velvet42"
    desk.profile(Minutes=5, Autoload="Off", Pattern="Lines", Protect="On")
    desk.run(ARGS.set_password, password)
    private_bus(desk, "DBUS_SYSTEM_BUS_ADDRESS")
    logind = Peer(desk, "logind", ARGS.probe)
    logind.expect("ready")
    proc = desk.start()
    logind.expect("inhibit sleep delay")
    check(desk.windows() == [], f"windows before sleep: {desk.windows()}")
    # Before sleep: the protected display is up and holds the input when the program lets go of the lock.
    logind.send("sleep")
    grab = logind.expect(r"released (.*)").group(1).split()
    check(grab == HELD, f"the lock went before the display held the input: {grab}")
    saver_window(desk)
    desk.xdotool("key", "space")
    poll_until(lambda: len([w for w in desk.windows() if w[4] == "override"]) >= 2, 5, "the unlock box")
    password_ends_display(desk, password)
    # After the wake-up, a new lock on sleep; the session's Lock puts the protected display up.
    logind.send("wake")
    logind.expect("inhibit sleep delay")
    logind.send("lock")
    wait_up(desk, proc, 5)
    poll_until(lambda: desk.probe("trygrab").split() == HELD, 5, "the locked display to hold the input")
    check("no logind" not in desk.stderr(proc), f"stderr: {desk.stderr(proc)!r}")

# ---- password checks: the delay after wrong passwords ----

def scenario_unlock_key_storm(desk):
    # A storm of Returns over a wrong password costs one check a delay, and the
    # right password ends the display once the delay is over; the count of
    # wrong passwords outlives a crash of the drawing process.
    password = "Velvet42"
    desk.profile(Minutes=5, Autoload="Off", Pattern="Lines", Protect="On")
    desk.run(ARGS.set_password, password)
    proc = desk.start()
    tries = desk.socket_path[:-len(".sock")] + ".unlock.ini"

    def up():
        return any(w[2] == SCREEN_W for w in desk.windows())

    def lock_with_wrong_text():
        check(command(desk, "--lock") == (0, ""), "--lock failed")
        poll_until(lambda: up() and desk.probe("trygrab").split() == HELD, 5, "the protected display")
        desk.xdotool("key", "space")
        poll_until(lambda: len([w for w in desk.windows() if w[4] == "override"]) >= 2, 5, "the unlock box")
        desk.xdotool("type", "--delay", "20", "wrongpass")

    def unlock(limit):
        """Types the password over the wrong text and presses Return as a user would until the display goes."""
        for _ in range(len("wrongpass")):
            desk.xdotool("key", "BackSpace")
        desk.xdotool("type", "--delay", "20", password)
        end = time.monotonic() + limit
        while up():
            check(time.monotonic() < end, f"the right password did not end the display within {limit} s")
            desk.xdotool("key", "Return")
            time.sleep(0.25)

    def kept():
        """The count and the moment of the last wrong password that the program keeps."""
        check(os.path.exists(tries), f"no {tries}")
        with open(tries) as f:
            text = f.read()
        found = dict(re.findall(r"^(\w+)=(\d+)$", text, re.M))
        check(os.stat(tries).st_mode & 0o777 == 0o600, f"{tries} is not private")
        return int(found.get("Failures", 0)), int(found.get("LastFailure", 0))

    figures = []
    # 2,000 Returns as fast as xdotool sends them.
    lock_with_wrong_text()
    start = time.monotonic()
    desk.xdotool("key", "--delay", "0", "--repeat", "2000", "Return")
    sent = time.monotonic()
    unlock(15)
    figures.append(f"2000 Returns sent in {sent - start:.1f} s; the right password ended the display "
                   f"{time.monotonic() - sent:.1f} s after the last")
    check(not os.path.exists(tries) or "Failures" not in open(tries).read(), "the right password kept the count")

    # Return held for 8 s (50 a second), then the drawing process crashes: the
    # new one holds off the right password until the kept delay is over.
    lock_with_wrong_text()
    start = time.monotonic()
    desk.xdotool("key", "--delay", "20", "--repeat", "400", "Return")
    held = time.monotonic()
    failures, last = kept()
    check(failures >= 4, f"holding Return for {held - start:.1f} s made {failures} checks")
    delay = min(2 ** (failures - 1), 30)
    figure, _ = crash_locked(desk, proc, "SIGKILL")
    desk.xdotool("key", "space")
    poll_until(lambda: len([w for w in desk.windows() if w[4] == "override"]) >= 2, 5, "the unlock box")
    desk.xdotool("type", "--delay", "20", "wrongpass")
    unlock(delay + 10)
    down = (int(time.monotonic() * 1000) - last) & 0xFFFFFFFF
    check(down >= delay * 1000, f"the display ended {down} ms after the last wrong password, inside its "
          f"{delay} s delay")
    figures.append(f"Return held {held - start:.1f} s made {failures} checks ({delay} s delay); after a crash "
                   f"the right password ended the display {down / 1000:.1f} s after the last wrong one")
    for line in figures:
        print(f"  {desk.name}: {line}", flush=True)
    write_figures(f"{desk.name}-figures.txt", figures)
    check(proc.poll() is None, "the program ended")


def scenario_bus_inhibit_capped(desk):
    # Inhibit holds at most 32 inhibitions for one caller and 256 for all;
    # past them a call is refused with LimitsExceeded. An UnInhibit makes
    # room again.
    desk.profile(Minutes=1, Autoload="Off", Pattern="Lines")
    proc = on_session_bus(desk)
    limit = "org.freedesktop.DBus.Error.LimitsExceeded"
    first = Peer(desk, "flood", "40")
    first.expect(f"granted 32 refused 8 {limit}", 30)
    peers = [first]
    for _ in range(7):
        peers.append(Peer(desk, "flood", "32"))
        peers[-1].expect("granted 32 refused 0 -", 30)
    last = Peer(desk, "flood", "3")
    last.expect(f"granted 0 refused 3 {limit}", 30)
    peers[1].send("uninhibit")
    peers[1].expect("granted 1 refused 0 -")
    rss = int(re.search(r"VmRSS:\s+(\d+)", open(f"/proc/{drawing_process(desk, proc)}/status").read()).group(1))
    check(proc.poll() is None, "the program ended")
    print(f"  {desk.name}: 256 inhibitions held, RSS of the drawing process {rss} kB", flush=True)

# ---- the program's dialogs under a window manager and without one ----

ACTIVE_CAPTION, INACTIVE_CAPTION = "000080", "ffffff"


def settings_at_start(desk, managed, **env):
    """Starts the program with its settings dialog open; returns the process and the dialog's window."""
    desk.profile(Minutes=99, Autoload="On")
    if managed:
        desk.window_manager()
    desk.env.update(env)
    proc = desk.start()
    settings = poll_until(lambda: [r[0] for r in desk.window_rows() if r[5] == "managed"], 10,
                          "the settings dialog at start")[0]
    poll_until(lambda: focused(desk) == settings, 5, "the keyboard on the settings dialog")
    return proc, settings


def caption_point(desk, wid):
    """A point on the caption bar away from its title and its system-menu box."""
    x, y, w, _ = place(desk, wid)
    return x + w - 12, y + 8


def caption_colour(desk, wid):
    return desk.probe("pixel", *map(str, caption_point(desk, wid))).strip()


def speed_saved(desk, value):
    desk.xdotool("key", "alt+s")
    poll_until(lambda: f"Speed={value}\n" in desk.read_profile(), 5, f"Speed={value} saved to the profile")


def window_id(desk, name):
    return int(desk.run("xdotool", "search", "--name", name).stdout.split()[0])


def scenario_settings_caption_and_focus(desk, managed):
    proc, settings = settings_at_start(desk, managed)
    start = place(desk, settings)
    cx, cy = caption_point(desk, settings)
    # Plain clicks on the caption leave the dialog where it is, and the keys with it.
    for i in range(3):
        desk.xdotool("mousemove", str(cx - 30 * i), str(cy), "click", "1")
        time.sleep(0.3)
        desk.xdotool("mousemove", "700", "600")
        time.sleep(0.3)
        check(place(desk, settings) == start,
              f"click {i + 1} on the caption: the dialog went to {place(desk, settings)}")
    desk.xdotool("key", "--delay", "30", "Tab", "Tab", "Tab", "Tab", "Tab")
    desk.xdotool("type", "--delay", "30", "7")
    speed_saved(desk, 7)

    # Dragged by its caption, at a human's pace, it goes as far as the pointer, and no further after the release.
    desk.xdotool("mousemove", str(cx), str(cy), "mousedown", "1")
    for step in range(1, 6):
        time.sleep(0.1)
        desk.xdotool("mousemove", str(cx + 20 * step), str(cy + 12 * step))
    time.sleep(0.2)
    desk.xdotool("mouseup", "1")
    moved = (start[0] + 100, start[1] + 60) + start[2:]
    poll_until(lambda: place(desk, settings) == moved, 5, f"the dialog dragged to {moved} (at {place(desk, settings)})")
    desk.xdotool("mousemove", "900", "700")
    time.sleep(0.5)
    check(place(desk, settings) == moved,
          f"after the release the dialog followed the pointer to {place(desk, settings)}")
    check(caption_colour(desk, settings) == ACTIVE_CAPTION, f"the caption is {caption_colour(desk, settings)}")

    # Alt held over a click (a window manager's Alt+click takes it) opens no menu when it comes up.
    x, y, w, h = place(desk, settings)
    desk.xdotool("mousemove", str(x + w - 10), str(y + h - 10))
    desk.xdotool("keydown", "alt")
    desk.xdotool("click", "1")
    desk.xdotool("keyup", "alt")
    time.sleep(0.3)
    desk.xdotool("key", "--delay", "30", "BackSpace", "5")
    speed_saved(desk, 5)

    # Another program takes the keyboard while Alt is held (Alt+Tab under a
    # window manager), Alt comes up there, and the keyboard comes back: the
    # caption follows, and Alt let go elsewhere opens no menu.
    keys = desk.keysink()
    sink = window_id(desk, "keysink")
    if managed:
        desk.xdotool("windowactivate", "--sync", str(settings))
    else:
        desk.xdotool("windowfocus", "--sync", str(settings))
    poll_until(lambda: focused(desk) == settings, 5, "the keyboard back on the settings dialog")
    if managed:
        desk.xdotool("key", "alt+Tab")
    else:
        desk.xdotool("keydown", "alt")
        desk.xdotool("windowfocus", "--sync", str(sink))
        desk.xdotool("keyup", "alt")
    poll_until(lambda: focused(desk) == sink, 5, "the keyboard on the other program")
    poll_until(lambda: caption_colour(desk, settings) == INACTIVE_CAPTION, 5,
               f"an inactive caption while another program has the keyboard (it is {caption_colour(desk, settings)})")
    desk.screenshot("inactive")
    if managed:
        desk.xdotool("key", "alt+Tab")
    else:
        desk.xdotool("windowfocus", "--sync", str(settings))
    poll_until(lambda: focused(desk) == settings, 5, "the keyboard back on the settings dialog")
    poll_until(lambda: caption_colour(desk, settings) == ACTIVE_CAPTION, 5,
               f"an active caption with the keyboard back (it is {caption_colour(desk, settings)})")
    desk.screenshot("active")
    time.sleep(0.3)
    desk.xdotool("type", "--delay", "30", "3")
    speed_saved(desk, 53)
    check(not [k for k in keys() if k[1] in ("3", "s")], f"keys reached the other program: {keys()}")
    check(proc.poll() is None, f"the program ended: {desk.stderr(proc)}")


def settings_caption_and_focus(managed):
    def scenario(desk):
        scenario_settings_caption_and_focus(desk, managed)
    scenario.__name__ = f"scenario_settings_caption_and_focus_{'managed' if managed else 'alone'}"
    return scenario


def scenario_password_over_settings(desk):
    proc, settings = settings_at_start(desk, True)
    desk.xdotool("key", "alt+p")

    def password_dialog():
        return [r[0] for r in desk.window_rows() if r[5] == "managed" and r[0] != settings]
    password = poll_until(password_dialog, 5, "the password dialog")[0]
    props = desk.run("xprop", "-id", hex(password), "WM_TRANSIENT_FOR", "_NET_WM_STATE").stdout
    check(f"window id # {settings:#x}" in props and "_NET_WM_STATE_MODAL" in props,
          f"the password dialog is not modal for the settings dialog:\n{props}")
    poll_until(lambda: focused(desk) == password, 5, "the keyboard on the password dialog")

    def order():
        ids = [r[0] for r in desk.window_rows()]
        return ids.index(settings) < ids.index(password)
    # The user picks the disabled settings dialog: Alt+Tab, a click on it, an Alt+drag.
    sx, sy, sw, sh = place(desk, settings)
    attempts = [("Alt+Tab", lambda: desk.xdotool("key", "alt+Tab")),
                ("a click", lambda: desk.xdotool("mousemove", str(sx + sw - 10), str(sy + sh - 10), "click", "1")),
                ("an Alt+drag", lambda: (desk.xdotool("mousemove", str(sx + sw - 10), str(sy + sh - 10),
                                                      "keydown", "alt", "mousedown", "1"),
                                         [desk.xdotool("mousemove", str(sx + sw - 10 + d), str(sy + sh - 10))
                                          for d in (10, 20, 30) if not time.sleep(0.1)],
                                         desk.xdotool("mouseup", "1", "keyup", "alt")))]
    for what, act in attempts:
        act()
        time.sleep(0.5)
        check(order(), f"after {what} the settings dialog stands above its password dialog: {desk.window_rows()}")
        poll_until(lambda: focused(desk) == password, 5, f"the keyboard on the password dialog after {what}")
    # The keys went to the password dialog all along: a password typed twice is stored.
    for word in ("abcd", "abcd"):
        desk.xdotool("type", "--delay", "30", word)
        desk.xdotool("key", "Tab")
    desk.xdotool("key", "shift+Tab", "Return")
    poll_until(lambda: not password_dialog(), 5, "the password dialog to close")
    check("Password=$argon2id$" in desk.read_profile(), f"no password stored: {desk.read_profile()!r}")
    check(proc.poll() is None, f"the program ended: {desk.stderr(proc)}")


def line_reader(proc):
    """The lines of a process's standard output, taken one at a time with a time limit."""
    import queue
    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put(line.strip()) for line in proc.stdout], daemon=True).start()

    def next_line(timeout=5):
        try:
            return lines.get(timeout=timeout)
        except queue.Empty:
            raise Failure("no line from the window manager")
    return next_line


def scenario_dialog_window_manager_requests(desk):
    # A window manager that takes the move it is asked for only late (never,
    # here): what the backend asks of it is all that this one does.
    wm = subprocess.Popen([ARGS.probe, "slowwm"], env=desk.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          text=True)
    desk.procs.append(wm)
    asked = line_reader(wm)
    check(asked() == "ready", "the window manager did not start")
    drv = desk.driver()
    dialog = drv.show(1, "normal", 100, 120, 300, 200, "Dialog")

    # With the button up already, no move is asked for: the layer finishes the drag itself.
    desk.xdotool("mousemove", "150", "130")
    drv.send("dragnow 1 150 130")
    drv.expect("drag 0")
    # With it held the window manager is asked; a release that still comes here calls the move off.
    desk.xdotool("mousedown", "1")
    drv.expect("down 150 130")
    drv.send("dragnow 1 150 130")
    drv.expect("drag 1")
    check(asked() == f"moveresize {dialog:#x} 8", "no move asked of the window manager")
    desk.xdotool("mouseup", "1")
    drv.expect("up 150 130")
    check(asked() == f"moveresize {dialog:#x} 11", "the move was not called off at the release")
    # A later press and release of its own asks nothing.
    desk.xdotool("click", "1")
    drv.expect("up 150 130")
    drv.send("dragnow 1 150 130")
    drv.expect("drag 0")

    # An owned dialog is transient for its owner, modal when the owner is disabled; one without stands alone.
    def hints(wid):
        return desk.run("xprop", "-id", hex(wid), "WM_TRANSIENT_FOR", "_NET_WM_STATE").stdout
    drv.send("owner 2 1 1")
    modal = drv.show(2, "normal", 150, 150, 200, 100, "Modal")
    check(f"window id # {dialog:#x}" in hints(modal) and "_NET_WM_STATE_MODAL" in hints(modal), hints(modal))
    # Raised over its modal dialog by another client, the owner has the modal one put back above it.
    def modal_above():
        ids = [r[0] for r in desk.window_rows()]
        return ids.index(modal) > ids.index(dialog)
    check(modal_above(), f"the modal dialog under its owner: {desk.window_rows()}")
    desk.xdotool("windowraise", str(dialog))
    time.sleep(0.3)
    poll_until(modal_above, 5, "the modal dialog back above its owner")
    drv.send("hide 2", "owner 2 1 0")
    poll_until(lambda: place(desk, modal) is None, 5, "the modal dialog to go")
    drv.send("show 2 normal 150 150 200 100 Modal")
    poll_until(lambda: place(desk, modal) is not None, 5, "the dialog to come back")
    check(f"window id # {dialog:#x}" in hints(modal) and "MODAL" not in hints(modal), hints(modal))
    drv.send("owner 3 0 0")
    alone = drv.show(3, "normal", 500, 150, 200, 100, "Alone")
    check("not found" in hints(alone).split("_NET_WM_STATE")[0] and "MODAL" not in hints(alone), hints(alone))

    # The keyboard's comings and goings: each reported with the surface that has it.
    drv.send("focus 1")
    drv.expect("focus 1")
    desk.keysink()
    drv.expect("focus 0")
    drv.send("focus 3")
    drv.expect("focus 3")
    drv.close()

def scenario_settings_fit_the_screen(desk):
    # 1024 x 768 cannot hold the settings dialog at scale 3 (846 x 888 pixels):
    # the program takes the largest scale at which a 640 x 480 screen fits, 1.
    proc, settings = settings_at_start(desk, False, VELVET_SHADOW_SCALE="3")
    x, y, w, h = place(desk, settings)
    check(0 <= x and 0 <= y and x + w <= SCREEN_W and y + h <= SCREEN_H, f"the settings dialog at {x, y, w, h}")
    check((w, h) == (282, 296), f"the settings dialog is {w} x {h} pixels, not at scale 1")
    check(proc.poll() is None, f"the program ended: {desk.stderr(proc)}")


# ---- the X server's own screen saver, managed by the program ----

def server_timeout(desk):
    """The server's saver time-out in seconds, as `xset q` shows it (0: off)."""
    return int(re.search(r"timeout:\s*(-?\d+)", desk.run("xset", "q").stdout).group(1))


# What the program sets while it runs: the protocol's longest time-out.
MANAGED_TIMEOUT = 32767


def saver_watch(desk, seconds):
    """Watches the server's own saver for `seconds`; returns a function that waits
    for the end and gives (how often it came on, the longest it stayed on in ms)."""
    proc = subprocess.Popen([ARGS.probe, "saverwatch", str(seconds)], env=desk.env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, text=True)
    desk.procs.append(proc)
    check(proc.stdout.readline().strip() == "ready", "the saver watch did not start")

    def result():
        words = proc.communicate(timeout=seconds + 10)[0].split()
        return int(words[1]), int(words[3])
    return result


def scenario_server_saver_managed(desk):
    # The server's own saver set to come on before the idle minute: it never
    # shows, and the program's display comes up on time.
    desk.profile(Minutes=1, Autoload="Off", Pattern="Lines")
    desk.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    desk.env["XDG_CURRENT_DESKTOP"] = "X-Generic"
    desk.run("xset", "s", "20")
    watch = saver_watch(desk, 5.3 * TICK)
    proc = desk.start()
    wait_up(desk, proc, 5.3 * TICK)
    came_on, longest = watch()
    check(came_on == 0, f"the server's own saver came on {came_on} times before the display ({longest} ms)")
    check(server_timeout(desk) == MANAGED_TIMEOUT, f"the server's time-out is {server_timeout(desk)} s")
    # A shorter time-out set while the display is up (no idle check runs): the
    # server's saver is turned back at once and the program keeps its time-out.
    watch = saver_watch(desk, 6)
    desk.run("xset", "s", "3")
    came_on, longest = watch()
    check(longest < 1000, f"the server's own saver stayed on for {longest} ms ({came_on} times)")
    print(f"  {desk.name}: a 3 s time-out set under the display: the server's saver came on {came_on} times, "
          f"for at most {longest} ms", flush=True)
    check(server_timeout(desk) == MANAGED_TIMEOUT, f"the server's time-out is {server_timeout(desk)} s")
    saver_window(desk)
    # xdg-screensaver activate forces the server's saver (xset s activate): the program's display comes up.
    desk.run(ARGS.program, "--deactivate")
    poll_until(lambda: desk.windows() == [], 5, "--deactivate to take the display down")
    watch = saver_watch(desk, 4)
    desk.run("xdg-screensaver", "activate")
    wait_up(desk, proc, 3)
    came_on, longest = watch()
    check(longest < 1000, f"after xdg-screensaver activate the server's saver stayed on for {longest} ms")
    # The user's last time-out comes back at the end.
    desk.run(ARGS.program, "--exit")
    check(proc.wait(10) == 0, f"--exit: exit code {proc.returncode}")
    check(server_timeout(desk) == 3, f"after the end the server's time-out is {server_timeout(desk)} s, not 3")


def scenario_xdg_suspend_after_xset_off(desk):
    # The server's saver turned off before the start leaves xdg-screensaver
    # suspend nothing to turn off, unless the program keeps a time-out of its
    # own; a turn-off while it runs is said on standard error, as is its end.
    proc = scenario_xdg_screensaver_suspend(desk, before=("s", "off"))
    said = [line for line in desk.stderr(proc).splitlines() if "screen saver" in line]
    check(len(said) == 2 and "turned off" in said[0] and "on again" in said[1], f"stderr: {said}")
    desk.run(ARGS.program, "--exit")
    check(proc.wait(10) == 0, f"--exit: exit code {proc.returncode}")
    check(server_timeout(desk) == 0, f"after the end the server's time-out is {server_timeout(desk)} s, not off")


def scenario_server_saver_restored(desk):
    desk.profile(Minutes=99, Autoload="Off")

    def by_exit(proc):
        desk.run(ARGS.program, "--exit")

    def by_sigterm(proc):
        proc.terminate()

    def by_crash_and_new_start(proc):
        # Killed, it puts nothing back; the next start knows the user's settings still.
        child = drawing_process(desk, proc)
        check(child, "no drawing process")
        os.kill(child, signal.SIGKILL)
        proc.wait(10)
        check(server_timeout(desk) == MANAGED_TIMEOUT, "the time-out changed at the crash")
        proc = desk.start()
        check(server_timeout(desk) == MANAGED_TIMEOUT, f"the server's time-out is {server_timeout(desk)} s")
        desk.run(ARGS.program, "--exit")
        proc.wait(10)

    for user, end in ((120, by_exit), (0, by_sigterm), (45, by_crash_and_new_start)):
        desk.run("xset", "s", str(user))
        proc = desk.start()
        check(server_timeout(desk) == MANAGED_TIMEOUT, f"the server's time-out is {server_timeout(desk)} s")
        end(proc)
        poll_until(lambda: server_timeout(desk) == user, 10,
                   f"the time-out {user} back after {end.__name__} (it is {server_timeout(desk)})")


def scenario_xss_lock(desk):
    # Protection off, a password set: xss-lock's locker locks at the
    # session's Lock and before sleep, and with --transfer-sleep-lock the
    # machine may sleep once the display holds the input, not after the password.
    check(shutil.which("xss-lock"), "xss-lock is missing: run scripts/install-deps")
    password = "Velvet42"
    desk.profile(Minutes=99, Autoload="Off", Pattern="Lines")
    desk.run(ARGS.set_password, password)
    private_bus(desk, "DBUS_SYSTEM_BUS_ADDRESS")
    logind = Peer(desk, "logind", ARGS.probe)
    logind.expect("ready")
    proc = desk.start()
    logind.expect("inhibit sleep delay")
    env = dict(desk.env, PATH=os.path.dirname(os.path.abspath(ARGS.program)) + ":" + desk.env["PATH"])
    xss = subprocess.Popen(["xss-lock", "--transfer-sleep-lock", "--", "velvet-shadow", "--lock", "--wait"], env=env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=open(os.path.join(desk.tmp, "xss-lock.log"), "w"))
    desk.procs.append(xss)
    logind.expect("inhibit sleep delay")

    def unlock(what):
        desk.xdotool("key", "space")
        poll_until(lambda: len([w for w in desk.windows() if w[4] == "override"]) >= 2, 5, f"the unlock box {what}")
        desk.xdotool("type", "--delay", "20", password)
        desk.xdotool("key", "Return")
        poll_until(lambda: desk.windows() == [], 10, f"the right password to take the display down {what}")
    logind.send("lock")
    wait_up(desk, proc, 5)
    poll_until(lambda: desk.probe("trygrab").split() == HELD, 5, "the display locked at the session's Lock")
    unlock("after the session's Lock")
    # The program's own lock on sleep goes at once (protection is off); xss-lock's, which its locker
    # holds, goes once the display holds the input.
    logind.send("sleep")
    grabs = [logind.expect(r"released (.*)", 5).group(1).split() for _ in range(2)]
    check(HELD in grabs, f"no lock on sleep went with the display holding the input: {grabs}")
    saver_window(desk)
    unlock("after sleep")
    check(xss.poll() is None, f"xss-lock ended ({xss.returncode})")


# ---- other clients against a protected display ----

def locked_by_command(desk, password="Velvet42"):
    """Starts the program and locks it with --lock; returns it once the input is held."""
    desk.profile(Minutes=99, Autoload="Off", Pattern="Lines", Protect="Off")
    desk.run(ARGS.set_password, password)
    proc = desk.start()
    check(command(desk, "--lock") == (0, ""), "--lock failed")
    check(input_held(desk), f"--lock does not hold the input: {desk.probe('trygrab').strip()}")
    return proc


def input_held(desk):
    return desk.probe("trygrab").split() == ["keyboard", "AlreadyGrabbed", "pointer", "AlreadyGrabbed"]


def unlock_box_rows(desk):
    return [r for r in desk.window_rows() if r[5] == "override" and r[3] < SCREEN_W]


def still_locked(desk, proc, after):
    time.sleep(0.4)
    check(proc.poll() is None, f"the program ended ({proc.returncode}) after {after}")
    check(any(r[3] == SCREEN_W for r in desk.window_rows()), f"the display no longer covers the screen after {after}")
    check(input_held(desk), f"the input is not held after {after}")


def scenario_hostile_close(desk):
    # Any client can send any window WM_DELETE_WINDOW: neither the
    # full-screen window nor the unlock box closes, and the program stays.
    password = "Velvet42"
    proc = locked_by_command(desk, password)

    def close_all(after):
        for wid, *_ in desk.window_rows():
            desk.probe("close", hex(wid))
        still_locked(desk, proc, after)
    close_all("close requests to the full-screen window")
    desk.xdotool("key", "space")
    poll_until(lambda: unlock_box_rows(desk), 5, "the unlock box")
    close_all("close requests to the unlock box and the full-screen window")
    check(unlock_box_rows(desk), "a close request took the unlock box away")
    password_ends_display(desk, password)
    check(proc.poll() is None, "the program ended with the display")


def scenario_hostile_made_up_input(desk):
    # Keys and clicks that another client makes up (XSendEvent) neither open
    # the unlock box nor type into it, not even the right password; a made-up
    # report of a smaller screen does not shrink the cover.
    password = "Velvet42"
    proc = locked_by_command(desk, password)
    screen_id = next(r[0] for r in desk.window_rows() if r[3] == SCREEN_W)
    desk.probe("synth", "root", "configure", "64", "48")
    still_locked(desk, proc, "a made-up report of a 64 x 48 screen")
    for made_up in (["key", "space"], ["key", "a"], ["button", "1"], ["button", "3"]):
        desk.probe("synth", hex(screen_id), *made_up)
        still_locked(desk, proc, f"a made-up {' '.join(made_up)}")
        check(unlock_box_rows(desk) == [], f"a made-up {' '.join(made_up)} opened the unlock box")
    desk.xdotool("key", "space")
    poll_until(lambda: unlock_box_rows(desk), 5, "the unlock box after a real key")
    box_id = unlock_box_rows(desk)[-1][0]
    for target in (box_id, screen_id):
        desk.probe("synth", hex(target), "key", *password, "Return")
        still_locked(desk, proc, "the password made up as keys")
    # Had they been typed, the field would hold the password and the real Enter would end the display.
    desk.xdotool("key", "Return")
    poll_until(lambda: "MessageBeep(1)" in desk.trace(), 5, "the beep of an empty entry")
    still_locked(desk, proc, "a real Enter after made-up keys")
    password_ends_display(desk, password)
    check(proc.poll() is None, "the program ended with the display")


def scenario_hostile_child_windows(desk):
    # Another client's window made inside the full-screen window or the
    # unlock box, or moved inside either, is taken away at once.
    password = "Velvet42"
    proc = locked_by_command(desk, password)
    figures = []

    def intrude(target):
        for how in ((), ("reparent",)):
            answer = desk.probe("intrude", target, *how, check_rc=False).split()
            check(answer[:1] == ["removed"], f"a window {' '.join(how) or 'made'} inside the {target}: {answer}")
            figures.append(f"{target} {' '.join(how) or 'made'} {answer[1]} ms")
        still_locked(desk, proc, f"windows inside the {target}")
    intrude("screen")
    desk.xdotool("key", "space")
    poll_until(lambda: unlock_box_rows(desk), 5, "the unlock box")
    intrude("box")
    check("X error" not in desk.stderr(proc), f"X errors: {desk.stderr(proc)}")
    write_figures("hostile_child_windows-figures.txt", figures)
    password_ends_display(desk, password)
    check(proc.poll() is None, "the program ended with the display")


def scenario_hostile_claim(desk):
    # Another client takes the display's instance selection, destroys its
    # owner window or names another socket there: the running start takes its
    # claim back at once, so that later starts and --lock still reach it.
    password = "Velvet42"
    desk.profile(Minutes=99, Autoload="Off", Pattern="Lines", Protect="Off")
    desk.run(ARGS.set_password, password)
    proc = desk.start()
    figures = []

    def steal(how, locked):
        answer = desk.probe("steal", how, check_rc=False).split()
        check(answer[:1] == ["taken-back"], f"after the {how} attack: {answer}")
        figures.append(f"{how} {'locked' if locked else 'watching'} {answer[1]} ms")
        if locked:
            check(command(desk, "--lock") == (0, ""), f"--lock after the {how} attack")
            check(input_held(desk), f"the input is not held after the {how} attack")
        else:
            check(command(desk, "--deactivate") == (0, ""), f"--deactivate after the {how} attack")
        check(proc.poll() is None, f"the program ended after the {how} attack")
    for how in ("selection", "destroy", "socket"):
        steal(how, False)
    locked = command(desk, "--lock")
    check(locked == (0, ""), f"--lock failed: {locked}")
    for how in ("selection", "destroy", "socket"):
        steal(how, True)
    desk.xdotool("key", "space")
    poll_until(lambda: unlock_box_rows(desk), 5, "the unlock box")
    password_ends_display(desk, password)
    steal("selection", False)
    second = desk.run(ARGS.program, check_rc=False)
    check(second.returncode == 1, f"a second start: exit code {second.returncode}, stderr {second.stderr!r}")
    said = [line for line in desk.stderr(proc).splitlines() if "instance claim" in line]
    check(said == ["velvet-shadow: another program took this display's instance claim; taken back"],
          f"standard error: {desk.stderr(proc)!r}")
    write_figures("hostile_claim-figures.txt", figures)


def scenario_hostile_second_screen(desk):
    # A display of two X screens: the protected display covers the second
    # one too, and its cover stands there as the saver window does.
    password = "Velvet42"
    proc = locked_by_command(desk, password)
    env = dict(desk.env, DISPLAY=desk.display + ".1")

    def probe(*args):
        return subprocess.run([ARGS.probe, *args], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=20).stdout.split()
    check(probe("root") == ["800", "600"], f"the second screen: {probe('root')}")
    poll_until(lambda: probe("top") == ["ours"], 5, "a cover on top of the second screen")
    check(probe("colors")[:2] == ["nonblack", "0"], f"the second screen shows {probe('colors')[:4]}")
    check(probe("cover") == ["ours-on-top"], "a window of another client stays over the second screen's cover")
    for action in ("unmap", "move", "resize", "reparent", "destroy"):
        answer = probe("attack", action)
        check(answer[:1] == ["restored"], f"after {action} of the second screen's cover: {answer}")
    answer = probe("intrude", "screen")
    check(answer[:1] == ["removed"], f"a window inside the second screen's cover: {answer}")
    still_locked(desk, proc, "the attacks on the second screen's cover")
    desk.xdotool("key", "space")
    poll_until(lambda: unlock_box_rows(desk), 5, "the unlock box")
    password_ends_display(desk, password)
    poll_until(lambda: probe("top") != ["ours"], 5, "the second screen's cover to go with the display")
    # A plain display: the mouse moved on the second screen takes it down.
    check(command(desk, "--activate") == (0, ""), "--activate failed")
    poll_until(lambda: probe("top") == ["ours"], 5, "the second screen covered by a plain display")
    for x in (100, 200, 300):
        desk.xdotool("mousemove", "--screen", "1", str(x), "100")
        time.sleep(0.1)
    poll_until(lambda: desk.windows() == [] and probe("top") != ["ours"], 5,
               "the mouse on the second screen to take the plain display down")
    check("X error" not in desk.stderr(proc), f"X errors: {desk.stderr(proc)}")


scenario_hostile_second_screen.more_screens = ("800x600x24",)


# ---- the dialogs' keyboard and mouse on the real desktop ----

def scenario_settings_letters_and_double_click(desk):
    desk.profile(Minutes=99, Autoload="On")
    proc = desk.start()

    def dialogs():
        return [r for r in desk.window_rows() if r[5] == "managed"]
    settings, x, y = poll_until(dialogs, 10, "the settings dialog at start")[0][:3]
    poll_until(lambda: focused(desk) == settings, 5, "the keyboard on the settings dialog")
    # Tab from Autoload to the pattern list: a letter there chooses a name
    # (Triangles), not the button it underlines (Test); Alt+S saves it.
    desk.xdotool("key", "--delay", "30", *["Tab"] * 7)
    desk.xdotool("type", "--delay", "30", "t")
    desk.xdotool("key", "alt+s")
    poll_until(lambda: "Pattern=Triangles\n" in desk.read_profile(), 5, "the chosen pattern saved to the profile")
    with open(desk.trace_path) as f:
        trace = f.read()
    check("SetTimer(0, 1, 1, proc)" not in trace, "the letter pressed Test")
    # A double click on the system-menu box, at the caption's left end, asks
    # the termination question; N answers No and the program goes on.
    desk.xdotool("mousemove", str(x + 10), str(y + 10), "click", "--repeat", "2", "--delay", "80", "1")
    poll_until(lambda: [r for r in dialogs() if r[0] != settings], 5, "the termination question")
    desk.screenshot("question")
    desk.xdotool("key", "n")
    poll_until(lambda: not [r for r in dialogs() if r[0] != settings], 5, "the question to go")
    check(proc.poll() is None, f"the program ended on No ({proc.returncode})")
# ---- lock requests over the program's open dialogs ----

def settings_dialog(desk):
    """The settings dialog's window, once it is open (by Autoload or --settings)."""
    return poll_until(lambda: [r[0] for r in desk.window_rows() if r[5] == "managed"], 10, "the settings dialog")[0]


def our_windows_on_top(desk):
    """The saver window is above every other window of the program, and the unlock box (if any) above it."""
    rows = desk.window_rows()
    screen = [i for i, r in enumerate(rows) if r[5] == "override" and r[3] == SCREEN_W]
    check(len(screen) == 1, f"one full-screen window expected, got {rows}")
    above = rows[screen[0] + 1:]
    check(all(r[5] == "override" and r[3] < SCREEN_W for r in above) and len(above) <= 1,
          f"windows above the cover besides the unlock box: {above}")
    return rows[:screen[0]]


def unlock(desk, password, before=()):
    """Keys at the locked display ask for the password; `before` keys change nothing first."""
    for key in before:
        desk.xdotool("key", key)
    desk.xdotool("key", "x")
    poll_until(lambda: len([w for w in desk.windows() if w[4] == "override"]) >= 2, 5, "the unlock box")
    our_windows_on_top(desk)
    check(desk.probe("trygrab").split() == HELD, "the locked display does not hold the input")
    # What the keys after the first typed into its field goes.
    desk.xdotool("key", "--delay", "20", *["BackSpace"] * 8)
    desk.xdotool("type", "--delay", "20", password)
    desk.xdotool("key", "Return")
    poll_until(lambda: not any(w[2] == SCREEN_W for w in desk.windows()), 10, "the password to end the display")


def scenario_lock_over_settings(desk, managed=False):
    # Protect off, a password set, the settings dialog open from the start:
    # --lock and the session bus's Lock put up a display that only the
    # password ends, and leave the profile as it was; --activate keeps its
    # display up.
    password = "Velvet42"
    desk.profile(Minutes=5, Autoload="On", Pattern="Lines", Protect="Off")
    desk.run(ARGS.set_password, password)
    saved = desk.read_profile()
    if managed:
        desk.window_manager()
    private_bus(desk, "DBUS_SESSION_BUS_ADDRESS")
    desk.env["DBUS_SYSTEM_BUS_ADDRESS"] = f"unix:path={desk.tmp}/no-system-bus"
    proc = desk.start()
    poll_until(lambda: desk.run(DEBIAN_PYTHON, BUS_PEER, "call", "GetActive", check_rc=False).returncode == 0, 10,
               "the program to own org.freedesktop.ScreenSaver")

    def up():
        return any(w[2] == SCREEN_W for w in desk.windows())

    # --activate over the dialog that Autoload opened: up, and it stays up until the user moves.
    settings_dialog(desk)
    check(command(desk, "--activate") == (0, ""), "--activate over the settings dialog failed")
    poll_until(up, 5, "the display after --activate")
    time.sleep(1.0)
    check(up(), "the display put up by --activate over the settings dialog went down by itself")
    check(desk.probe("trygrab").split()[3] != "AlreadyGrabbed", "the plain display holds the pointer")
    desk.xdotool("mousemove", "100", "100")
    desk.xdotool("mousemove", "200", "200")
    poll_until(lambda: not up(), 5, "a move of the mouse to end the plain display")
    check(command(desk, "--settings") == (0, ""), "--settings failed")
    for how in ("--lock", "Lock"):
        settings_dialog(desk)
        if how == "--lock":
            answer = command(desk, "--lock")
            check(answer == (0, ""), f"--lock over the settings dialog: {answer}")
        else:
            saver_call(desk, "Lock")
        poll_until(lambda: up() and desk.probe("trygrab").split() == HELD, 5, f"the display locked by {how}")
        our_windows_on_top(desk)
        time.sleep(0.5)
        check(up(), f"the display locked by {how} went down by itself")
        unlock(desk, password, before=("space", "Escape"))
        check(desk.read_profile() == saved, f"{how} changed the profile: {desk.read_profile()!r}")
        if how == "--lock":
            check(command(desk, "--settings") == (0, ""), "--settings failed")
    check(proc.poll() is None, "the program ended")


def scenario_lock_over_settings_managed(desk):
    scenario_lock_over_settings(desk, managed=True)


def scenario_commands_stopped(desk):
    # Commands against a stopped instance report that it does not answer;
    # woken up, it carries none of them out.
    password = "Velvet42"
    desk.profile(Minutes=99, Autoload="Off", Pattern="Lines", Protect="Off")
    desk.run(ARGS.set_password, password)
    first = desk.start()
    stopped = process_tree(first.pid)
    signal_all(stopped, signal.SIGSTOP)
    try:
        pair = [subprocess.Popen([ARGS.program, how], env=desk.env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                for how in ("--lock", "--activate")]
        desk.procs += pair
        began = time.monotonic()
        for proc in pair:
            try:
                proc.wait(30)
            except subprocess.TimeoutExpired:
                raise Failure(f"{proc.args[1]} against a stopped instance did not give up")
            said = proc.stderr.read().strip()
            check(proc.returncode == 1 and "does not answer" in said,
                  f"{proc.args[1]} against a stopped instance: {proc.returncode} {said!r}")
        took = time.monotonic() - began
        write_figures(f"{desk.name}-figures.txt",
                      [f"--lock and --activate against a stopped instance gave up after {took:.2f} s"])
    finally:
        signal_all(stopped, signal.SIGCONT)
    time.sleep(1.5)
    check(first.poll() is None, "the instance ended after SIGCONT")
    check(desk.windows() == [], f"the woken instance carried out a command nobody waits for: {desk.windows()}")
    for done in (r"ShowWindow\(\d+, 3\)", r"SetSysModalWindow\("):
        check(not re.search(done, desk.trace()), f"the woken instance did {done} for a command nobody waits for")
    # It answers the next command.
    check(command(desk, "--activate") == (0, ""), "--activate after SIGCONT failed")
    poll_until(lambda: any(w[2] == SCREEN_W for w in desk.windows()), 5, "the display after --activate")


# What opens each box from the settings dialog, the key that answers it once
# the display is unlocked, and whether the settings dialog is open afterwards.
BOXES_AT_LOCK = [
    ("modify password", ["alt+p"], "Escape"),
    ("password too short", ["alt+p", "type:Velvet42", "type:abc", "Tab", "type:abc", "Return"], "Return Escape"),
    ("verification failed", ["alt+p", "type:Velvet42", "type:abcd", "Tab", "type:abce", "Return"], "Return Escape"),
    ("termination question", ["close"], "alt+y"),
]


def scenario_lock_over_boxes(desk, managed=False):
    # Each box of the program open when the lock comes waits below the cover
    # and takes no key until the password has ended the display; then it is
    # back and its answer does what it would have done (the last one ends the program).
    password = "Velvet42"
    # Protect on: the box ticked, so that only the boxes are at stake here.
    desk.profile(Minutes=99, Autoload="On", Pattern="Lines", Protect="On")
    desk.run(ARGS.set_password, password)
    if managed:
        desk.window_manager()
    proc = desk.start()
    for name, opening, answer in BOXES_AT_LOCK:
        settings = settings_dialog(desk)
        poll_until(lambda: focused(desk) == settings, 5, f"the keyboard on the settings dialog ({name})")
        for step in opening:
            if step == "close":
                desk.probe("close", hex(settings))
            elif step.startswith("type:"):
                desk.xdotool("type", "--delay", "20", step[5:])
            else:
                desk.xdotool("key", step)
            time.sleep(0.3)
        boxes = poll_until(lambda: [r for r in desk.window_rows() if r[5] == "managed" and r[0] != settings], 5,
                           f"the {name} box")
        box = boxes[-1][0]
        check(command(desk, "--lock") == (0, ""), f"--lock over the {name} box failed")
        poll_until(lambda: desk.probe("trygrab").split() == HELD, 5, f"the display locked over the {name} box")
        below = [r[0] for r in our_windows_on_top(desk)]
        check(box in below, f"the {name} box is not below the cover: {desk.window_rows()}")
        desk.screenshot(f"locked-over-{name.replace(' ', '-')}")
        unlock(desk, password, before=("alt+y", "alt+n", "Return", "Escape"))
        check(proc.poll() is None, f"keys at the display locked over the {name} box ended the program")
        check(place(desk, box) is not None, f"the {name} box went during the lock")
        poll_until(lambda: focused(desk) == box, 5, f"the keyboard back on the {name} box")
        desk.screenshot(f"unlocked-over-{name.replace(' ', '-')}")
        for key in answer.split():
            desk.xdotool("key", key)
            time.sleep(0.3)
        if proc.poll() is None:
            poll_until(lambda: place(desk, box) is None, 5, f"the answer to close the {name} box")
            check(command(desk, "--settings") == (0, ""), "--settings failed")
    poll_until(lambda: proc.poll() is not None, 5, "Yes to the termination question to end the program")
    check(proc.returncode == 0, f"exit code {proc.returncode}")


def scenario_lock_over_boxes_managed(desk):
    scenario_lock_over_boxes(desk, managed=True)


# ---- every monitor ----

# A 3200x1200 screen split into a 1920x1200 monitor (the first, with the
# screen's output) and a 1280x1024 one beside it: below the second, a strip
# of 1280x176 that no monitor shows.
WIDE_W, WIDE_H = 3200, 1200
MONITOR_A = "1920/508x1200/318+0+0"
MONITOR_B = "1280/338x1024/270+1920+0"


def split_screen(desk, second=True):
    desk.run("xrandr", "--setmonitor", "A", MONITOR_A, "screen")
    if second:
        desk.run("xrandr", "--setmonitor", "B", MONITOR_B, "none")


def spread(desk, count=1, ms=0):
    """[(home, mirrors, matching, dead)] for `count` pictures of the root `ms` apart."""
    lines = desk.probe("spread", str(count), str(ms)).splitlines()
    return [tuple(int(v) for v in line.split()[1::2]) for line in lines]


def each_monitor_shows(picture):
    """The first monitor draws; every other one shows its picture stretched, and nothing else; no monitor's
    strip shows anything. One frame's changes may fall between the two monitors' puts: 1 % may differ."""
    home, mirrors, matching, dead = picture
    return dead == 0 and home > 0 and mirrors > 0 and matching >= 0.99 * mirrors


def scenario_two_monitors(desk):
    desk.profile(Minutes=99, Autoload="Off", Pattern="Squares", Speed=50)
    split_screen(desk)
    proc = desk.start()
    check(command(desk, "--activate") == (0, ""), "--activate failed")
    wait_up(desk, proc, 5)
    check(desk.probe("top").strip() == "ours", "the display is not on top")
    pictures = spread(desk, 20, 150)
    desk.screenshot("two-monitors")
    dead = [p[3] for p in pictures if p[3]]
    check(not dead, f"pixels drawn where no monitor shows, in {len(dead)} of 20 pictures: {dead}")
    # A picture taken between a frame's put on the first monitor and on the
    # second (a slow build, a loaded machine) may catch the second a step
    # behind: most pictures match to the pixel, none by less than nine tenths.
    shown = [p for p in pictures if p[1]]
    exact = [p for p in shown if p[2] >= 0.99 * p[1]]
    wrong = [p for p in shown if p[2] < 0.9 * p[1]]
    check(not wrong and 2 * len(exact) >= len(shown),
          f"the second monitor does not show the first one's picture: {[p for p in shown if p not in exact]}")
    check(sum(p[0] for p in pictures) > 0 and sum(p[1] for p in pictures) > 0,
          f"a monitor shows nothing: {pictures}")
    # The pattern draws on one surface, the first monitor's size, as on a screen of that size alone.
    check("GetClientRect(2, {0, 0, 1920, 1200})" in desk.trace(), "the pattern's surface is not the first monitor's")
    check("GetClientRect(2, {0, 0, 3200" not in desk.trace(), "the pattern drew over the whole screen")
    # A movement of the mouse on the second monitor is one over the display.
    desk.xdotool("mousemove", "2500", "500")
    desk.xdotool("mousemove", "2600", "600")
    poll_until(lambda: desk.windows() == [], 5, "a mouse movement on the second monitor to take the display down")


scenario_two_monitors.screen_size = (WIDE_W, WIDE_H)


def scenario_monitor_plugged_while_locked(desk):
    password = "Velvet42"
    desk.profile(Minutes=99, Autoload="Off", Pattern="Circles", Speed=50)
    desk.run(ARGS.set_password, password)
    split_screen(desk, second=False)
    proc = desk.start()
    check(command(desk, "--lock") == (0, ""), "--lock failed")
    wait_up(desk, proc, 5)
    # One monitor: the rest of the screen stays black.
    pictures = spread(desk, 10, 150)
    check(all(p[3] == 0 for p in pictures) and any(p[0] for p in pictures),
          f"one monitor of two thirds of the screen: {pictures}")
    # Plugged in while locked: it shows the picture at once.
    desk.run("xrandr", "--setmonitor", "B", MONITOR_B, "none")
    plugged = time.monotonic()
    poll_until(lambda: each_monitor_shows(spread(desk)[0]), 5, "the new monitor to show the picture")
    check(time.monotonic() - plugged < 1.5, f"the new monitor showed the picture {time.monotonic() - plugged:.1f} s late")
    desk.screenshot("plugged")
    # Unplugged: its place goes black, the first monitor goes on.
    desk.run("xrandr", "--delmonitor", "B")
    poll_until(lambda: spread(desk)[0][3] == 0, 5, "the unplugged monitor's place to go black")
    check(all(p[3] == 0 and p[0] > 0 for p in spread(desk, 5, 150)), "after the monitor was unplugged")
    # The screen shrinks to the first monitor and grows again, as docking does: the cover follows at once,
    # and the second monitor shows the picture again.
    desk.run("xrandr", "--setmonitor", "B", MONITOR_B, "none")
    resizer = subprocess.Popen([ARGS.probe, "resize"], env=desk.env, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, text=True)
    desk.procs.append(resizer)
    for w, h in ((1920, 1200), (WIDE_W, WIDE_H)):
        resizer.stdin.write(f"{w} {h}\n")
        resizer.stdin.flush()
        check(resizer.stdout.readline().strip() == "resized", f"Xvfb did not resize to {w}x{h}")
        poll_until(lambda: saver_window(desk)[:4] == (0, 0, w, h), 2, f"the display to cover {w}x{h}")
    resizer.stdin.close()
    resizer.wait(10)
    poll_until(lambda: each_monitor_shows(spread(desk)[0]), 5, "the second monitor to show the picture again")
    check(desk.probe("trygrab").split() == HELD, "the lock let go of the input")
    desk.xdotool("key", "space")
    poll_until(lambda: len([w for w in desk.windows() if w[4] == "override"]) >= 2, 5, "the unlock box")
    desk.xdotool("type", "--delay", "20", password)
    desk.xdotool("key", "Return")
    poll_until(lambda: desk.windows() == [], 10, "the password to take the display down")


scenario_monitor_plugged_while_locked.screen_size = (WIDE_W, WIDE_H)


def unlock_box_on(desk, password, pointer):
    """Locks, puts the pointer at `pointer` and presses a key: the unlock box's (x, y), once the password
    typed into it has ended the display."""
    check(command(desk, "--lock") == (0, ""), "--lock failed")
    poll_until(lambda: desk.probe("trygrab").split() == HELD, 5, "the locked display to hold the input")
    desk.xdotool("mousemove", *map(str, pointer))
    desk.xdotool("key", "space")
    boxes = poll_until(lambda: [w for w in desk.windows() if w[4] == "override" and w[2] < 640], 5, "the unlock box")
    x, y, w, h = boxes[0][:4]
    px, py = pointer_at(desk)
    check(x <= px < x + w and y <= py < y + h, f"the pointer {px, py} is not held in the box at {x, y, w, h}")
    desk.screenshot(f"unlock-{pointer[0]}-{pointer[1]}")
    desk.xdotool("type", "--delay", "20", password)
    desk.xdotool("key", "Return")
    poll_until(lambda: not [w for w in desk.windows() if w[4] == "override"], 10, "the password to end the display")
    return x, y


def unlock_box_place(desk, managed):
    password = "Velvet42"
    desk.profile(Minutes=99, Autoload="Off", Pattern="Lines", Speed=50)
    desk.run(ARGS.set_password, password)
    split_screen(desk)
    if managed:
        desk.window_manager()
    desk.start()
    on_first = unlock_box_on(desk, password, (600, 700))
    on_second = unlock_box_on(desk, password, (2500, 300))
    on_strip = unlock_box_on(desk, password, (2500, 1150))
    check(0 <= on_first[0] < 200 and 0 <= on_first[1] < 200, f"the box on the first monitor at {on_first}")
    check((on_second[0] - on_first[0], on_second[1] - on_first[1]) == (1920, 0),
          f"the box on the second monitor at {on_second}, on the first at {on_first}")
    check(on_strip == on_first, f"with the pointer where no monitor shows, the box at {on_strip}")


def scenario_unlock_box_on_pointer_monitor(desk):
    unlock_box_place(desk, False)


def scenario_unlock_box_on_pointer_monitor_managed(desk):
    unlock_box_place(desk, True)


scenario_unlock_box_on_pointer_monitor.screen_size = (WIDE_W, WIDE_H)
scenario_unlock_box_on_pointer_monitor_managed.screen_size = (WIDE_W, WIDE_H)

# ---- the supervisor and the drawing process watch each other; a crash keeps the lock's password ----

def program_processes(desk):
    """The program's live processes on this desktop, commands left out: {pid: "supervisor" or "drawing"}."""
    program = os.path.realpath(ARGS.program)
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.path.realpath(f"/proc/{entry}/exe") != program:
                continue
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")
            with open(f"/proc/{entry}/environ", "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        if f"DISPLAY={desk.display}".encode() not in env or len([a for a in argv if a]) != 1:
            continue
        if not process_gone(int(entry)):
            found[int(entry)] = "drawing" if any(e.startswith(b"VELVET_SHADOW_LINK=") for e in env) else "supervisor"
    return found


def one_of_each(desk, timeout=5):
    """(supervisor, drawing process) once exactly one of each runs."""
    def pair():
        procs = program_processes(desk)
        sups = [p for p, role in procs.items() if role == "supervisor"]
        draws = [p for p, role in procs.items() if role == "drawing"]
        return (sups[0], draws[0]) if len(sups) == 1 and len(draws) == 1 else None
    return poll_until(pair, timeout, f"one supervisor and one drawing process: {program_processes(desk)}")


def locked_and_shown(desk):
    """The display is up and held by a drawing process of its own: the supervisor's black cover has
    gone, and the pattern shows."""
    return desk.probe("trygrab").split() == HELD and desk.probe("top").strip() == "ours" and \
        len(desk.windows()) == 1 and pattern_drawn(desk)


def unlock_restarted(desk, password):
    desk.xdotool("key", "space")
    poll_until(lambda: len([w for w in desk.windows() if w[4] == "override"]) >= 2, 5, "the unlock box")
    password_ends_display(desk, password)


def scenario_lock_password_survives(desk):
    # Password=None (and Protect=On, which without a password asks a question)
    # written into the profile while locked, then a crash: the display comes
    # back, and the password it was locked with still ends it.
    password = "Velvet42"
    desk.profile(Minutes=99, Autoload="Off", Pattern="Lines", Protect="Off")
    desk.run(ARGS.set_password, password)
    proc = desk.start()
    check(command(desk, "--lock") == (0, ""), "--lock failed")
    poll_until(lambda: locked_and_shown(desk), 5, "the lock")
    desk.profile(Minutes=99, Autoload="Off", Pattern="Lines", Protect="On", Password="None")
    supervisor, drawing = one_of_each(desk)
    answer = desk.probe("signal", str(int(signal.SIGKILL)), str(drawing), check_rc=False).split()
    check(answer[:1] == ["held"], f"after the crash: {answer}")
    poll_until(lambda: locked_and_shown(desk), 5, "the restarted display")
    poll_until(lambda: pattern_drawn(desk), 5, "the restarted display's pattern")
    unlock_restarted(desk, password)
    check(desk.probe("trygrab").split()[1] == "GrabSuccess", "the input is still held after the display")
    with open(desk.trace_path) as f:
        handed = [line for line in f if "LockPassword" in line]
    check(handed and not any("$argon2" in line for line in handed), f"the handed password in the trace: {handed}")
    check("$argon2" not in desk.stderr(proc), "the stored password is on standard error")
    # Once more with the supervisor killed first: the one that takes its place is told the password too.
    check(command(desk, "--lock") == (0, ""), "the second --lock failed")
    poll_until(lambda: locked_and_shown(desk), 5, "the second lock")
    supervisor, drawing = one_of_each(desk)
    os.kill(supervisor, signal.SIGKILL)
    poll_until(lambda: program_processes(desk).get(supervisor) is None, 5, "the supervisor to end")
    one_of_each(desk)
    os.kill(drawing, signal.SIGKILL)
    poll_until(lambda: process_gone(drawing) and locked_and_shown(desk), 5, "the display back after both kills")
    unlock_restarted(desk, password)
    check(command(desk, "--exit") == (0, ""), "--exit after the unlock failed")
    poll_until(lambda: not program_processes(desk), 5, "--exit to end the program")


# Orders of kills while locked. Each step: (signal number or "xkill", whom), whom being
# "supervisor", "drawing", "screen" (the full-screen window on top), "cover" (the
# supervisor's unmapped cover); ("sleep", MS); or ("newchild", "") to wait until the
# supervisor has started a new drawing process.
KILL_ORDERS = [
    ("SIGKILL supervisor, SIGKILL drawing", [(signal.SIGKILL, "supervisor"), ("sleep", 1000),
                                             (signal.SIGKILL, "drawing")]),
    ("SIGSEGV supervisor, SIGABRT drawing", [(signal.SIGSEGV, "supervisor"), ("sleep", 1000),
                                             (signal.SIGABRT, "drawing")]),
    ("SIGSTOP supervisor, SIGKILL drawing", [(signal.SIGSTOP, "supervisor"), ("sleep", 1000),
                                             (signal.SIGKILL, "drawing")]),
    ("SIGKILL supervisor, XKillClient drawing", [(signal.SIGKILL, "supervisor"), ("sleep", 1000),
                                                 ("xkill", "screen")]),
    ("XKillClient unmapped cover, SIGKILL drawing", [("xkill", "cover"), ("sleep", 500),
                                                     (signal.SIGKILL, "drawing")]),
    ("SIGKILL drawing, SIGKILL supervisor as it restarts it", [(signal.SIGKILL, "drawing"), ("newchild", ""),
                                                               (signal.SIGKILL, "supervisor")]),
    ("XKillClient drawing, SIGKILL supervisor as it restarts it", [("xkill", "screen"), ("newchild", ""),
                                                                   (signal.SIGKILL, "supervisor")]),
    ("SIGKILL drawing, XKillClient on top 15 ms later", [(signal.SIGKILL, "drawing"), ("sleep", 15),
                                                         ("xkill", "screen")]),
]


def kill_order(desk, name, order, password):
    """Locks, plays one order of kills, and unlocks; returns the probe's figure."""
    check(command(desk, "--lock") == (0, ""), f"{name}: --lock failed")
    poll_until(lambda: locked_and_shown(desk), 5, f"{name}: the lock")
    time.sleep(0.3)
    supervisor, drawing = one_of_each(desk)
    whom = {"supervisor": str(supervisor), "drawing": str(drawing), "screen": "screen"}
    if any(w == "cover" for _, w in order):
        covers = desk.probe("unmapped").split()
        check(len(covers) == 1, f"{name}: the supervisor's cover among {covers}")
        whom["cover"] = covers[0]
    steps = [f"sleep:{w}" if what == "sleep" else f"newchild:{supervisor},{drawing}" if what == "newchild" else
             f"xkill:{whom[w]}" if what == "xkill" else f"{int(what)}:{whom[w]}" for what, w in order]
    answer = desk.probe("steps", "1500", *steps, check_rc=False).split()
    check(answer[:1] == ["longest-open"], f"{name}: {answer}")
    figure = f"{name}: the desktop open for at most {answer[1]} ms ({answer[3]} stretches)"
    check(answer[-1] == "covered", f"{figure}, and left open")
    for pid in program_processes(desk):
        os.kill(pid, signal.SIGCONT)  # a stopped supervisor wakes to find itself replaced
    one_of_each(desk)
    poll_until(lambda: locked_and_shown(desk), 5, f"{name}: the display back, locked")
    unlock_restarted(desk, password)
    return figure, float(answer[1])


# The longest the desktop may show in one order of kills. A loaded machine can
# stretch one try past it, so an order gets three tries and fails only when
# none stays within it: a takeover that is missing or slow by design shows in
# every try. A sanitizer build (scripts/test sets ASAN_OPTIONS for it) runs
# the program about half as fast: a restart there takes up to twice as long.
KILL_OPEN_LIMIT_MS = 250 if "ASAN_OPTIONS" in os.environ else 100
KILL_TRIES = 3


def scenario_kill_orders(desk):
    # While locked, kills of the two processes in any order keep the desktop
    # covered and held (never open for more than KILL_OPEN_LIMIT_MS); the password still
    # ends the display, and --exit the program. Each order is played, each try
    # on a program started afresh: a supervisor gives up after five restarts
    # within a minute, which the tries of several orders would reach.
    password = "Velvet42"
    desk.profile(Minutes=99, Autoload="Off", Pattern="Lines", Protect="Off")
    desk.run(ARGS.set_password, password)
    figures, failures = [], []

    def start_afresh():
        for pid in program_processes(desk):
            os.kill(pid, signal.SIGKILL)
        poll_until(lambda: not program_processes(desk), 5, "the program's processes to end")
        # The X server lets the ended one's claim on the display go once it
        # has seen its connection close: until then a new start is a second one.
        poll_until(lambda: not desk.listening() and desk.probe("instance").strip() == "none", 5,
                   "the ended program's claim on the display to go")
        desk.start()

    for name, order in KILL_ORDERS:
        try:
            tries = []
            for _ in range(KILL_TRIES):
                start_afresh()
                figure, open_ms = kill_order(desk, name, order, password)
                tries.append(figure)
                if open_ms <= KILL_OPEN_LIMIT_MS:
                    break
            else:
                raise Failure(f"over {KILL_OPEN_LIMIT_MS} ms in each of {KILL_TRIES} tries: " + "; ".join(tries))
            figures += tries
        except Failure as e:
            failures.append(str(e))
    print(f"  {desk.name}: " + "; ".join(figures + failures), flush=True)
    write_figures(f"{desk.name}-figures.txt", figures + failures)
    check(not failures, "; ".join(failures))
    check(command(desk, "--exit") == (0, ""), "--exit after the unlocks failed")
    poll_until(lambda: not program_processes(desk), 5, f"--exit to end the program: {program_processes(desk)}")


def scenario_sigterm_ends_each(desk):
    # Ending on purpose: SIGTERM to the supervisor or to the drawing process
    # ends the locked program after a replacement too.
    password = "Velvet42"
    desk.profile(Minutes=99, Autoload="Off", Pattern="Lines", Protect="Off")
    desk.run(ARGS.set_password, password)
    for whom in ("supervisor", "drawing"):
        desk.start()
        check(command(desk, "--lock") == (0, ""), "--lock failed")
        poll_until(lambda: locked_and_shown(desk), 5, "the lock")
        supervisor, drawing = one_of_each(desk)
        os.kill(supervisor, signal.SIGKILL)
        poll_until(lambda: program_processes(desk).get(supervisor) is None, 5, "the supervisor to end")
        supervisor, drawing = one_of_each(desk)
        os.kill(supervisor if whom == "supervisor" else drawing, signal.SIGTERM)
        poll_until(lambda: not program_processes(desk), 5, f"SIGTERM to the {whom} to end the program")
        check(desk.windows() == [] and desk.probe("trygrab").split()[1] == "GrabSuccess",
              f"SIGTERM to the {whom} left a window or the input held")
    # The end of the X server ends them all, a supervisor that the drawing process started too.
    desk.start()
    check(command(desk, "--lock") == (0, ""), "--lock failed")
    poll_until(lambda: locked_and_shown(desk), 5, "the lock")
    supervisor, drawing = one_of_each(desk)
    os.kill(supervisor, signal.SIGKILL)
    poll_until(lambda: program_processes(desk).get(supervisor) is None, 5, "the supervisor to end")
    one_of_each(desk)
    desk.xvfb.terminate()
    desk.xvfb.wait(10)
    poll_until(lambda: not program_processes(desk), 5, f"the end of the X server to end the program: "
               f"{program_processes(desk)}")


def scenario_cover_guarded(desk):
    # After the restart limit the supervisor's cover alone keeps the screen:
    # others' unmapping, moving, resizing, reparenting, destroying it, a window
    # raised over it and a new screen size are all put right.
    desk.profile(Minutes=99, Autoload="Off", Pattern="Lines", Protect="Off")
    desk.run(ARGS.set_password, "Velvet42")
    proc = desk.start()
    check(command(desk, "--lock") == (0, ""), "--lock failed")
    poll_until(lambda: locked_and_shown(desk), 5, "the lock")
    crash_until_given_up(desk, proc)
    for action in ATTACKS:
        answer = desk.probe("attack", action, check_rc=False).split()
        check(answer[:1] == ["restored"], f"after {action} of the supervisor's cover: {answer}")
        check(desk.probe("trygrab").split() == HELD, f"the input is not held after {action}")
    check(desk.probe("cover", check_rc=False).strip() == "ours-on-top", "a window stays over the supervisor's cover")
    resizer = subprocess.Popen([ARGS.probe, "resize"], env=desk.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               text=True)
    desk.procs.append(resizer)
    for w, h in ((800, 600), (SCREEN_W, SCREEN_H)):
        resizer.stdin.write(f"{w} {h}\n")
        resizer.stdin.flush()
        check(resizer.stdout.readline().strip() == "resized", f"the screen could not be resized to {w}x{h}")
        poll_until(lambda: [x[:4] for x in desk.windows()] == [(0, 0, w, h)], 5,
                   f"the cover to follow the screen to {w}x{h}: {desk.windows()}")
        check(desk.probe("top").strip() == "ours", "the cover is not on top after the resize")
    resizer.stdin.close()
    check(desk.probe("trygrab").split() == HELD and proc.poll() is None, "the input let go, or the supervisor ended")


def scenario_no_key_leaks_through_crashes(desk):
    # Keys typed without pause while the locked display's drawing process is
    # killed again and again: none reaches another program, not even in the
    # moment before the supervisor has heard of the end.
    desk.profile(Minutes=99, Autoload="Off", Pattern="Lines", Protect="Off")
    desk.run(ARGS.set_password, "Velvet42")
    keys = desk.keysink()
    proc = desk.start()
    check(command(desk, "--lock") == (0, ""), "--lock failed")
    poll_until(lambda: locked_and_shown(desk), 5, "the lock")
    typist = subprocess.Popen(["xdotool", "type", "--delay", "1", "a" * 4000], env=desk.env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    desk.procs.append(typist)
    for how in ("SIGKILL", "XKillClient", "SIGKILL", "XKillClient"):
        time.sleep(0.3)
        _, drawing = one_of_each(desk)
        if how == "SIGKILL":
            os.kill(drawing, signal.SIGKILL)
        else:
            screen = [r[0] for r in desk.window_rows() if r[3] == SCREEN_W]
            desk.probe("kill", hex(screen[-1]), check_rc=False)
        poll_until(lambda: process_gone(drawing), 5, f"the drawing process to end after {how}")
        # (The typing brings up the unlock box over the display.)
        poll_until(lambda: drawing_process(desk, proc, 0.1) not in (None, drawing) and
                   desk.probe("trygrab").split() == HELD and desk.probe("top").strip() == "ours", 5,
                   f"the display back after {how}")
    typist.kill()
    check(keys() == [], f"keys reached another program: {keys()}")
    check(proc.poll() is None, "the program ended")

# ---- attacks on the lock: monitors, the server saver's property ----

def scenario_unlock_box_monitor_unplugged(desk):
    # The unlock box open on the second monitor, which is unplugged and the
    # screen shrunk to the first one: the lock keeps the mouse and the
    # keyboard, the box comes onto the first monitor with the pointer held in
    # it, and the password typed into it ends the display.
    password = "Velvet42"
    desk.profile(Minutes=99, Autoload="Off", Pattern="Lines", Speed=50)
    desk.run(ARGS.set_password, password)
    split_screen(desk)
    proc = desk.start()
    check(command(desk, "--lock") == (0, ""), "--lock failed")
    poll_until(lambda: input_held(desk), 5, "the locked display to hold the input")
    desk.xdotool("mousemove", "2500", "300")
    desk.xdotool("key", "space")
    poll_until(lambda: [w for w in desk.windows() if w[4] == "override" and w[0] >= 1920], 5,
               "the unlock box on the second monitor")
    desk.run("xrandr", "--delmonitor", "B")
    resizer = subprocess.Popen([ARGS.probe, "resize"], env=desk.env, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, text=True)
    desk.procs.append(resizer)
    resizer.stdin.write("1920 1200\n")
    resizer.stdin.flush()
    check(resizer.stdout.readline().strip() == "resized", "Xvfb did not resize to 1920x1200")
    poll_until(lambda: saver_window(desk)[:4] == (0, 0, 1920, 1200), 2, "the display to cover 1920x1200")
    time.sleep(0.4)
    check(input_held(desk), f"the input is not held after the unplug: {desk.probe('trygrab').strip()}")
    boxes = poll_until(lambda: [w for w in desk.windows() if w[4] == "override" and w[2] < 640], 5, "the box")
    x, y, w, h = boxes[0][:4]
    check(x >= 0 and x + w <= 1920 and y >= 0 and y + h <= 1200, f"the box at {x, y, w, h}, off the screen")
    px, py = pointer_at(desk)
    check(x <= px < x + w and y <= py < y + h, f"the pointer {px, py} is not held in the box at {x, y, w, h}")
    desk.screenshot("box-monitor-unplugged")
    desk.xdotool("type", "--delay", "20", password)
    desk.xdotool("key", "Return")
    poll_until(lambda: desk.windows() == [], 10, "the password to end the display")
    resizer.stdin.close()
    resizer.wait(10)
    check(proc.poll() is None, "the program ended with the display")


scenario_unlock_box_monitor_unplugged.screen_size = (WIDE_W, WIDE_H)


def scenario_unlock_box_tiny_monitor(desk):
    # Another client declares a monitor of one pixel at the screen's corner,
    # and the pointer is there: the unlock box opens whole on the screen,
    # with the pointer held inside it.
    password = "Velvet42"
    proc = locked_by_command(desk, password)
    desk.run("xrandr", "--setmonitor", "T", f"1/1x1/1+{SCREEN_W - 4}+{SCREEN_H - 4}", "none")
    desk.xdotool("mousemove", str(SCREEN_W - 4), str(SCREEN_H - 4))
    desk.xdotool("key", "space")
    x, y, w, h = poll_until(lambda: unlock_box_rows(desk), 5, "the unlock box")[-1][1:5]
    check(x >= 0 and y >= 0 and x + w <= SCREEN_W and y + h <= SCREEN_H, f"the box at {x, y, w, h}, off the screen")
    px, py = pointer_at(desk)
    check(x <= px < x + w and y <= py < y + h, f"the pointer {px, py} is not held in the box at {x, y, w, h}")
    still_locked(desk, proc, "the box opened on the one-pixel monitor")
    password_ends_display(desk, password)
    check(proc.poll() is None, "the program ended with the display")


def scenario_supervisor_cover_made_up(desk):
    # After the restart limit the supervisor's cover alone keeps the screen:
    # reports of a smaller screen or of the cover's end that another client
    # makes up leave it the one window over the whole screen, and a window
    # another client makes inside it goes at once.
    desk.profile(Minutes=99, Autoload="Off", Pattern="Lines", Protect="Off")
    desk.run(ARGS.set_password, "Velvet42")
    proc = desk.start()
    check(command(desk, "--lock") == (0, ""), "--lock failed")
    poll_until(lambda: locked_and_shown(desk), 5, "the lock")
    crash_until_given_up(desk, proc)
    cover = desk.window_rows()[0][0]
    for made_up, what in ((["root", "configure", "64", "48"], "a report of a 64 x 48 screen"),
                          ([hex(cover), "destroyed"], "a report of the cover's end")):
        desk.probe("synth", *made_up)
        time.sleep(0.4)
        check([x[:4] for x in desk.windows()] == [(0, 0, SCREEN_W, SCREEN_H)],
              f"after a made-up {what}: the supervisor's windows are {desk.windows()}")
    for how in ((), ("reparent",)):
        answer = desk.probe("intrude", "screen", *how, check_rc=False).split()
        check(answer[:1] == ["removed"], f"a window {' '.join(how) or 'made'} inside the supervisor's cover: {answer}")
    check(desk.probe("trygrab").split() == HELD and proc.poll() is None, "the input let go, or the supervisor ended")


def scenario_server_saver_property_forged(desk):
    # Another client writes settings the server refuses into the program's
    # record of the user's saver settings, under the managed time-out: the
    # start takes none of them, and its end puts nothing refused back.
    desk.profile(Minutes=99, Autoload="Off")
    desk.run("xset", "s", str(MANAGED_TIMEOUT))
    for forged in ("5,600,7,9", "-5,600,1,1", "40000,600,1,1"):
        desk.run("xprop", "-root", "-f", "_VELVET_SHADOW_SERVER_SAVER", "32c", "-set",
                 "_VELVET_SHADOW_SERVER_SAVER", forged)
        proc = desk.start()
        check(server_timeout(desk) == MANAGED_TIMEOUT, f"the server's time-out is {server_timeout(desk)} s")
        desk.run(ARGS.program, "--exit")
        check(proc.wait(10) == 0, f"--exit: exit code {proc.returncode}")
        check("X error" not in desk.stderr(proc), f"with {forged} on the root: {desk.stderr(proc)!r}")
        check(server_timeout(desk) == MANAGED_TIMEOUT, f"after {forged}: the time-out {server_timeout(desk)} s")


def scenario_supervisor_covers_second_screen(desk):
    # A display of two X screens, locked: the drawing process killed, the
    # supervisor covers the second screen too, at once, and after the restart
    # limit its cover there stands and is guarded as on the first.
    desk.profile(Minutes=99, Autoload="Off", Pattern="Lines", Protect="Off")
    desk.run(ARGS.set_password, "Velvet42")
    proc = desk.start()
    env = dict(desk.env, DISPLAY=desk.display + ".1")

    def probe(*args):
        return subprocess.run([ARGS.probe, *args], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=20).stdout.split()
    check(command(desk, "--lock") == (0, ""), "--lock failed")
    poll_until(lambda: locked_and_shown(desk), 5, "the lock")
    poll_until(lambda: probe("top") == ["ours"], 5, "a cover on top of the second screen")
    crash_until_given_up(desk, proc, lambda kill: check(probe("top") == ["ours"],
                                                        f"the second screen uncovered after kill {kill + 1}"))
    time.sleep(0.3)
    check(probe("top") == ["ours"], "the second screen uncovered once the supervisor gave up starting the display")
    for action in ATTACKS:
        answer = probe("attack", action)
        check(answer[:1] == ["restored"], f"after {action} of the supervisor's cover on the second screen: {answer}")
    for how in ((), ("reparent",)):
        answer = probe("intrude", "screen", *how)
        check(answer[:1] == ["removed"], f"a window {' '.join(how) or 'made'} inside it: {answer}")
    check(probe("cover") == ["ours-on-top"], "a window of another client stays over the second screen's cover")
    check(desk.probe("trygrab").split() == HELD and proc.poll() is None, "the input let go, or the supervisor ended")


scenario_supervisor_covers_second_screen.more_screens = ("800x600x24",)


# ---- a user's first day: dialogs on a primary monitor that is not the screen's left one ----

def scenario_dialogs_on_primary_right(desk):
    # The primary monitor on the right of a 1280x1024 one, under openbox: the
    # settings dialog opens on the primary at start, and the question before
    # the end (a message box) in the middle of the primary, not of the screen.
    desk.run("xrandr", "--setmonitor", "*A", "1920/508x1200/318+1280+0", "screen")
    desk.run("xrandr", "--setmonitor", "B", "1280/338x1024/270+0+0", "none")
    desk.window_manager()
    desk.profile(Minutes=99, Autoload="On")
    proc = desk.start()
    settings = poll_until(lambda: [r for r in desk.window_rows() if r[5] == "managed"], 10, "the settings dialog")[0]
    check(settings[1] >= 1280 and settings[1] + settings[3] <= WIDE_W,
          f"the settings dialog is not on the primary monitor: {settings}")
    poll_until(lambda: focused(desk) == settings[0], 5, "the keyboard on the settings dialog")
    desk.xdotool("key", "alt+F4")
    box = poll_until(lambda: [r for r in desk.window_rows() if r[5] == "managed" and r[0] != settings[0]], 5,
                     "the termination question")[0]
    desk.screenshot("question")
    middle = (box[1] + box[3] // 2, box[2] + box[4] // 2)
    check(abs(middle[0] - (1280 + 1920 // 2)) <= 2 and abs(middle[1] - 1200 // 2) <= 2,
          f"the question is not in the middle of the primary monitor: {box}")
    desk.xdotool("key", "n")
    poll_until(lambda: len([r for r in desk.window_rows() if r[5] == "managed"]) == 1, 5, "the question to go")
    check(proc.poll() is None, f"the program ended on No ({proc.returncode})")


scenario_dialogs_on_primary_right.screen_size = (WIDE_W, WIDE_H)


def scenario_outline_rule(desk):
    """The stroker's outlines and the server's wide lines light the same pixels (vs-x11-stroke-rule)."""
    tool = os.path.join(os.path.dirname(os.path.abspath(ARGS.probe)), "vs-x11-stroke-rule")
    done = desk.run(tool, timeout=60, check_rc=False)
    if done.returncode != 0:
        differing = [line for line in done.stdout.splitlines() if line.startswith("DIFFERS")]
        raise Failure(f"vs-x11-stroke-rule ({done.returncode}): {'; '.join(differing[:5]) or done.stderr.strip()}")


def scenario_outline_trails(desk):
    """Every pattern for 2,000 frames on the X11 backend: the server holds the picture, an Expose restores it
    exactly, and its whole trail drawn again in black leaves the screen black; for two, the picture taken into the
    program's pixels halfway shows unchanged, and the program's own drawing from then on leaves no ghost either
    (vs-x11-trail)."""
    tool = os.path.join(os.path.dirname(os.path.abspath(ARGS.probe)), "vs-x11-trail")
    failures = []
    runs = [(pattern, "2000") for pattern in ("Arc", "Butterfly", "Chord", "Circles", "Cube", "Dragon", "Lines",
                                                "Pie", "Squares", "Triangles")]
    runs += [("Circles", "1000", "--hand-back"), ("Lines", "1000", "--hand-back")]
    for run in runs:
        done = desk.run(tool, *run, timeout=120, check_rc=False)
        if done.returncode != 0:
            failures.append(f"{' '.join(run)} ({done.returncode}): {done.stdout.strip()} {done.stderr.strip()}")
    if failures:
        raise Failure("; ".join(failures))


SCENARIOS = [
    ("no display", scenario_no_display),
    ("second start and stale socket", scenario_hand_off),
    ("second start against a stopped first", scenario_hand_off_stopped),
    ("second start with another or no XDG_RUNTIME_DIR", scenario_hand_off_environment),
    ("second start beside idle clients", scenario_hand_off_idle_client),
    ("idle watch, cover, resize, mouse wake-up", scenario_idle_and_mouse),
    ("key wake-up and lost display", scenario_key_and_lost_display),
    ("protected display holds the input", scenario_protected),
    ("protected display holds the input, under openbox", scenario_protected_managed),
    ("protected display waits for the input", scenario_hold_refused),
    *[(f"locked display covered again and restarted after {how} of its drawing process", locked_crash(how))
      for how in ("SIGKILL", "SIGSEGV", "SIGUSR1", "XKillClient")],
    ("locked display kept covered after repeated crashes of its drawing process", scenario_locked_crash_loop),
    ("supervisor: exit codes, SIGTERM ends both", scenario_supervisor),
    ("protected display through a hang-up and Ctrl+Alt+Backspace", scenario_hang_up_and_zap),
    ("commands without a saver, and --lock without a password", scenario_commands_without_password),
    ("commands: --activate, the wheel, --deactivate, --lock --wait, --settings, --exit", scenario_commands),
    ("protected display put back after others unmap, move, resize, reparent, destroy it", scenario_cover_attacked),
    ("scale from Xft.dpi and VELVET_SHADOW_SCALE", scenario_scale),
    ("dialog without a window manager: hints, close, focus, characters", scenario_dialog_alone),
    ("dialog under openbox: placed, focused, dragged, closed, below its menu", scenario_dialog_managed),
    ("unlock box inside the hold: confined pointer, clicks, keys, cursor", scenario_unlock_box),
    ("settings dialog at start under openbox, closed by its close button", scenario_settings_managed),
    ("session bus: Inhibit holds the display down until UnInhibit; ActiveChanged, GetActive, SetActive",
     scenario_bus_inhibit),
    ("session bus: an inhibition ends when its caller leaves the bus", scenario_bus_inhibitor_leaves),
    ("session bus: a desktop's own ScreenSaver keeps its name", scenario_bus_name_taken),
    ("session bus: SimulateUserActivity restarts the idle minute", scenario_bus_simulated_activity),
    ("X server's idle time reset without input restarts the idle minute", scenario_server_saver_reset),
    ("xdg-screensaver suspend keeps the display down until resume", scenario_xdg_screensaver_suspend),
    ("logind: locked before sleep, lock taken again after, session Lock", scenario_logind),
    # the program's dialogs under a window manager and without one
    ("settings dialog without a window manager: caption click and drag, focus lost and back with Alt held",
     settings_caption_and_focus(False)),
    ("settings dialog under openbox: caption click and drag, Alt+Tab away and back",
     settings_caption_and_focus(True)),
    ("password dialog under openbox stays above the settings dialog it disables", scenario_password_over_settings),
    ("settings dialog on a screen too small for the scale asked", scenario_settings_fit_the_screen),
    ("dialog and a window manager: moves asked only with the button held, called off by a release; owners; focus",
     scenario_dialog_window_manager_requests),
    # the X server's own screen saver, managed by the program while it runs
    ("X server's saver: never shows, forced it puts the display up, the user's time-out back at exit",
     scenario_server_saver_managed),
    ("xdg-screensaver suspend keeps the display down after xset s off before the start",
     scenario_xdg_suspend_after_xset_off),
    ("X server's saver settings back after --exit, SIGTERM, and a crash and a new start",
     scenario_server_saver_restored),
    ("xss-lock -- velvet-shadow --lock --wait: the session's Lock, and locked before its sleep lock goes",
     scenario_xss_lock),
    # other clients against a protected display
    ("hostile: close requests to the protected display's windows", scenario_hostile_close),
    ("hostile: made-up keys and clicks at the protected display", scenario_hostile_made_up_input),
    ("hostile: others' windows inside the full-screen window and the unlock box", scenario_hostile_child_windows),
    ("hostile: the display's instance selection taken, its owner destroyed, its socket renamed",
     scenario_hostile_claim),
    ("hostile: a second X screen covered and kept covered", scenario_hostile_second_screen),
    # the dialogs' keyboard and mouse
    ("settings dialog: a letter in the pattern list, a double click on the system-menu box",
     scenario_settings_letters_and_double_click),
    # lock requests over the program's open dialogs
    ("lock requests over the settings dialog: --lock, the bus's Lock, --activate", scenario_lock_over_settings),
    ("lock requests over the settings dialog, under openbox", scenario_lock_over_settings_managed),
    ("commands against a stopped instance are never carried out later", scenario_commands_stopped),
    ("boxes open at the lock wait below it until the unlock", scenario_lock_over_boxes),
    ("boxes open at the lock wait below it until the unlock, under openbox", scenario_lock_over_boxes_managed),
    # every monitor
    ("monitors: two monitors, each shows the pattern in its own rectangle, none where no monitor shows",
     scenario_two_monitors),
    ("monitors: a monitor plugged in and out and the screen resized while locked",
     scenario_monitor_plugged_while_locked),
    ("monitors: the unlock box opens on the pointer's monitor", scenario_unlock_box_on_pointer_monitor),
    ("monitors: the unlock box opens on the pointer's monitor, under openbox",
     scenario_unlock_box_on_pointer_monitor_managed),
    # password checks
    ("unlock: a storm of Returns, the delay after wrong passwords, kept through a crash", scenario_unlock_key_storm),
    ("session bus: Inhibit capped for each caller and in all", scenario_bus_inhibit_capped),
    # The supervisor and the drawing process: each watches the other; the lock's password survives a crash.
    ("supervisor: a display restarted after Password=None was written ends with its own password",
     scenario_lock_password_survives),
    ("supervisor: kills of both processes in any order keep the locked desktop covered", scenario_kill_orders),
    ("supervisor: SIGTERM to either process, or the end of the X server, ends the program after a replacement",
     scenario_sigterm_ends_each),
    ("supervisor: its cover put back after others' attacks and a new screen size", scenario_cover_guarded),
    ("supervisor: no key typed through crashes of the locked display reaches another program",
     scenario_no_key_leaks_through_crashes),
    # a Wayland session, where the X11 program cannot lock
    ("wayland session: the idle time-out, --lock, the bus's Lock, sleep and the session's Lock refused; plain display",
     scenario_wayland_session_refuses_locks),
    # a user's first day
    ("dialogs under openbox on a primary monitor right of another: the settings dialog, the question",
     scenario_dialogs_on_primary_right),
    # attacks on the lock: monitors, the server saver's property
    ("attacks on the lock: the unlock box's monitor unplugged and the screen shrunk under it",
     scenario_unlock_box_monitor_unplugged),
    ("attacks on the lock: forged server saver settings on the root are not put back", scenario_server_saver_property_forged),
    ("attacks on the lock: the supervisor's cover against made-up reports and windows made inside it",
     scenario_supervisor_cover_made_up),
    ("attacks on the lock: the unlock box on a one-pixel monitor at the screen's corner stays on the screen",
     scenario_unlock_box_tiny_monitor),
    ("attacks on the lock: the supervisor covers a second X screen too, and guards its cover there",
     scenario_supervisor_covers_second_screen),
    # outlines: the stroker's pixels against the server's wide lines
    ("outlines: the stroker lights the pixels of the server's wide lines", scenario_outline_rule),
    ("outlines: every pattern's trail erased leaves black, and an Expose restores its picture", scenario_outline_trails),
]


def run_one(name, fn, results):
    desk = None
    try:
        desk = Desktop(fn.__name__.replace("scenario_", ""), getattr(fn, "more_screens", ()),
                       getattr(fn, "screen_size", (SCREEN_W, SCREEN_H)))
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
    parser.add_argument("--driver", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--only", help="run the scenarios whose name contains this")
    ARGS = parser.parse_args()
    os.makedirs(ARGS.out, exist_ok=True)
    for tool in ("Xvfb", "xdotool", "openbox", "xprop", "xrdb", "setxkbmap", "xwininfo", "dbus-daemon",
                 "xdg-screensaver", DEBIAN_PYTHON):
        if not shutil.which(tool):
            print(f"{tool} is missing: run scripts/install-deps")
            print("0 passed, 1 failed")
            return 1
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, close_all_and_exit)
    chosen = [(n, f) for n, f in SCENARIOS if not ARGS.only or ARGS.only in n]
    results = {}
    threads = [threading.Thread(target=run_one, args=(n, f, results)) for n, f in chosen]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    failed = sum(results.get(name, "did not run") is not None for name, _ in chosen)
    try:
        for name, _ in chosen:
            error = results.get(name, "did not run")
            print(f"{'PASS' if error is None else 'FAIL'} {name}" + ("" if error is None else f": {error}"))
        print(f"{len(chosen) - failed} passed, {failed} failed")
        sys.stdout.flush()
    except BrokenPipeError:
        # The reader of the report went away (| head): every desktop is closed by now.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
    return 1 if failed else 0


if __name__ == "__main__":
    # SIGPIPE stays ignored: a write to a helper that has gone (a bus peer, a driver) is a BrokenPipeError, which
    # fails that scenario and closes its desktop, instead of killing the harness and leaving every process it
    # started running (or stopped, as the logind stand-in leaves the program while it looks at the screen).
    sys.exit(main())
