#!/usr/bin/env python3
"""velvet-shadow's lock through ext-session-lock-v1, on vs-test-compositor.

No compositor that Debian ships offers the session lock, so this road is
tested against our own (tests/wayland/compositor): what passes here shows
that the program speaks the protocol, not how a shipped compositor treats it.
Each scenario starts the compositor with two outputs, a window that logs its
keys (vs-test-victim) and the program (its supervisor and drawing child) on
the Wayland backend; keys come from vs-test-input. The compositor's own
lines ("lock", "locked", "abandoned", "unlocked") say what the session is.
Prints one line per scenario and "N passed, M failed"; exits 0, 1, or 77
(skipped) where the compositor's runner skips.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "compositor"))
import run_compositor_tests as tc  # noqa: E402 (the compositor's sessions and processes)
from run_compositor_tests import Failure, Skip, check, keys  # noqa: E402

SANITIZER_OPTIONS = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")

PASSWORD = "velvet42"  # typed without Shift by key codes
CODES = {c: k for c, k in zip("qwertyuiop", range(16, 26))}
CODES.update({c: k for c, k in zip("asdfghjkl", range(30, 39))})
CODES.update({c: k for c, k in zip("zxcvbnm", range(44, 51))})
CODES.update({c: k for c, k in zip("1234567890", range(2, 12))})
KEY_RETURN, KEY_SPACE, KEY_BACKSPACE = 28, 57, 14


class LockSession(tc.Session):
    """The compositor's session with the program's profile and commands."""

    def __init__(self, args, name):
        super().__init__(args, name)
        self.config = os.path.join(self.run_dir, "config")
        folder = os.path.join(self.config, "velvet-shadow")
        os.makedirs(folder, 0o700)
        with open(os.path.join(folder, "win.ini"), "w") as f:
            f.write("[Velvet Shadow]\nMinutes=99\nAutoload=Off\nPattern=Lines\nProtect=On\n")
        if self.prefix:
            user = tc.unprivileged()
            for path in (self.config, folder, os.path.join(folder, "win.ini")):
                os.chown(path, user.pw_uid, user.pw_gid)
        self.env.update(XDG_CONFIG_HOME=self.config, VELVET_SHADOW_BACKEND="wayland", LANG="C.UTF-8")
        # The program itself runs with the sanitizer options it was given (leaks looked for).
        self.program_env = dict(self.env, **{k: os.environ[k] for k in SANITIZER_OPTIONS if k in os.environ})
        done = subprocess.run(self.prefix + [args.set_password, PASSWORD], env=self.program_env, capture_output=True,
                              text=True, timeout=tc.WAIT)
        check(done.returncode == 0, f"setting the password failed: {done.stderr!r}")

    def command(self, *words):
        done = subprocess.run(self.prefix + [self.args.program, *words], env=self.program_env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=20)
        return done.returncode, done.stderr.strip()

    def start(self):
        program = self.spawn("program", [self.args.program], self.program_env)
        deadline = time.monotonic() + 20
        while self.command("--deactivate")[0] != 0:
            check(program.proc.poll() is None and time.monotonic() < deadline, "the program did not take commands")
            time.sleep(0.1)
        return program

    def type(self, text):
        self.press(*[CODES[c] for c in text])

    def enter(self, text):
        """Into the unlock box (a key brings it; what was typed before stays): cleared, then `text`."""
        self.press(KEY_SPACE, *[KEY_BACKSPACE] * 30)
        self.type(text)
        self.press(KEY_RETURN)


def drawing_child(program):
    """The supervisor's child: the process that draws and locks."""
    found = subprocess.run(["pgrep", "-P", str(program.proc.pid)], capture_output=True, text=True).stdout.split()
    check(len(found) == 1, f"the supervisor has children {found}")
    return int(found[0])


def lock_and_wait(s):
    asked = time.monotonic()
    rc, said = s.command("--lock")
    check(rc == 0, f"--lock: {rc} {said!r}")
    s.compositor.wait_for("locked")
    return time.monotonic() - asked


def holds_against(s, victim):
    """Keys and a window opened while locked get nothing; no output shows the victim."""
    s.type("hello")
    late = s.spawn("late", [s.args.victim])
    late.wait_for("mapped")
    s.type("late")
    for output in s.outputs:
        check(tc.VICTIM_COLOR not in s.colors(output, f"locked-{output}"), f"{output} shows the victim while locked")
    for proc in (victim, late):
        check(keys(proc.sync()) == [], f"{proc.name} got keys while locked: {keys(proc.lines)}")
    return late


def unlocks_with_password(s, victim):
    s.enter("wrong")
    time.sleep(1.5)
    victim.sync()
    check(not any(line == "unlocked" for line in s.compositor.lines), "a wrong password unlocked the session")
    s.enter(PASSWORD)
    s.compositor.wait_for("unlocked")


def session_lock_road(s, figures):
    victim = s.victim()
    program = s.start()
    figures.append(f"--lock to `locked` (two outputs): {lock_and_wait(s) * 1000:.0f} ms")
    late = holds_against(s, victim)
    unlocks_with_password(s, victim)
    s.press(tc.KEY_G)
    got = keys(late.sync()) + keys(victim.sync())
    check(got == [tc.KEY_G], f"after the unlock the windows got {got}")
    check(program.proc.poll() is None, "the program ended")


def second_locker_refused(s, figures):
    other = s.lock_client()
    other.wait_for("locked")
    s.start()
    rc, said = s.command("--lock")
    check(rc == 1 and said and "\n" not in said, f"--lock while another client locked: {rc} {said!r}")
    check(not any(line == "finished" for line in other.sync()), "the other locker lost its lock")


def crash_while_locked(s, figures):
    victim = s.victim()
    program = s.start()
    lock_and_wait(s)
    child = drawing_child(program)
    killed = time.monotonic()
    os.kill(child, signal.SIGKILL)
    s.compositor.wait_for("abandoned")
    s.compositor.wait_for("locked", timeout=20)
    figures.append(f"crash of the drawing child to `locked` again: {(time.monotonic() - killed) * 1000:.0f} ms")
    check(drawing_child(program) != child, "no new drawing child")
    holds_against(s, victim)
    unlocks_with_password(s, victim)
    check(program.proc.poll() is None, "the supervisor ended")


SCENARIOS = [
    ("session lock: no key or new window gets through, no output shows a window; the password unlocks",
     session_lock_road),
    ("session lock: refused with one line while another client holds the lock", second_locker_refused),
    ("session lock: a crash of the drawing child leaves it locked; the new child takes it over and unlocks",
     crash_while_locked),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    for name in ("compositor", "victim", "input", "program", "set-password", "out"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--only", help="run the scenarios whose name contains this")
    args = parser.parse_args()
    args.lock_client = os.path.join(os.path.dirname(args.compositor), "vs-test-lock-client")
    os.makedirs(args.out, exist_ok=True)
    try:
        if not shutil.which("grim") or not shutil.which("pgrep"):
            raise Skip("grim or pgrep is not installed")
        if os.geteuid() == 0:
            tc.unprivileged()
    except Skip as skip:
        print(f"SKIP: {skip}")
        return tc.SKIPPED
    passed = failed = 0
    for title, run in SCENARIOS:
        if args.only and args.only not in title:
            continue
        session = None
        figures = []
        try:
            session = LockSession(args, run.__name__)
            run(session, figures)
            print(f"PASS {title}")
            passed += 1
        except Exception as error:
            failed += 1
            print(f"FAIL {title}: {error}")
            if not isinstance(error, Failure):
                traceback.print_exc()
        finally:
            if session:
                try:
                    session.close()
                except Exception as error:
                    print(f"  closing: {error}")
        for line in figures:
            print(f"  {line}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
