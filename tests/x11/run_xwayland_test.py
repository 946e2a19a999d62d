#!/usr/bin/env python3
"""velvet-shadow under XWayland, in a Wayland session of headless sway.

An X11 program cannot lock a Wayland session: its grabs keep only the other
X11 programs from the keyboard and mouse. The program must refuse every lock
there and keep everything else working. sway runs headless with a config of
this test's own (XWayland on, started on demand); the program is started
without WAYLAND_DISPLAY, so that it has to tell XWayland from the X server
itself.

sway refuses to run as root: as root, sway and the program run as `nobody`
(setpriv), with a runtime folder and a home of their own. Exits 0 when every
check passed, 1 on a failure, 77 (skipped) when sway, XWayland or an
unprivileged user is not to be had.
"""
import argparse
import grp
import os
import pwd
import signal
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from run_x11_tests import Failure, check, end_processes, signal_all, started_on
from run_x11_tests import poll_until as poll_often

SKIPPED = 77
SAID = "velvet-shadow: cannot lock: this is a Wayland session"


class Skip(Exception):
    pass


def poll_until(condition, timeout, what):
    return poll_often(condition, timeout, what, step=0.1)


def unprivileged():
    """The command prefix that runs as an ordinary user, and that user's uid and gid."""
    if os.geteuid() != 0:
        return [], os.getuid(), os.getgid()
    if not shutil.which("setpriv"):
        raise Skip("running as root without setpriv: no unprivileged user for sway")
    try:
        user = pwd.getpwnam("nobody")
    except KeyError:
        raise Skip("running as root and there is no user nobody for sway")
    try:
        gid = grp.getgrnam("nogroup").gr_gid
    except KeyError:
        gid = user.pw_gid
    prefix = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={gid}", "--clear-groups"]
    if subprocess.run(prefix + ["true"]).returncode != 0:
        raise Skip("setpriv cannot drop to the user nobody")
    return prefix, user.pw_uid, gid


class UserFiles:
    """Folders and files in `tmp` that belong to the user a session runs as (`uid`, `gid`)."""

    def own_folder(self, name):
        path = os.path.join(self.tmp, name)
        os.mkdir(path, 0o700)
        os.chown(path, self.uid, self.gid)
        return path

    def own_file(self, path, text):
        with open(path, "w") as f:
            f.write(text)
        os.chown(path, self.uid, self.gid)


class Session(UserFiles):
    """Headless sway with XWayland, and the program's home on it, all as one unprivileged user."""

    def __init__(self, args):
        self.args = args
        self.prefix, self.uid, self.gid = unprivileged()
        self.procs = []
        self.tmp = tempfile.mkdtemp(prefix="vs-xwayland-")
        # Whatever was started before a failure here (sway) ends with it.
        try:
            os.chmod(self.tmp, 0o755)  # the user goes through it to its own folders
            self.run_dir = self.own_folder("run")
            self.home = self.own_folder("home")
            for path in (args.program, args.probe, args.set_password):
                done = subprocess.run(self.prefix + ["test", "-x", path])
                if done.returncode != 0:
                    raise Skip(f"the unprivileged user cannot run {path}")
            config = os.path.join(self.home, "sway.conf")
            display_file = os.path.join(self.home, "display")
            record = f"echo \"$DISPLAY\" > {display_file}.new && mv {display_file}.new {display_file}"
            self.own_file(config, f"xwayland enable\nexec sh -c '{record}'\n")
            base = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": self.home, "XDG_RUNTIME_DIR": self.run_dir,
                    "LANG": "C.UTF-8"}
            # A sanitizer build's settings reach the program as in the other tests.
            base.update({k: v for k, v in os.environ.items() if k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")})
            sway_env = dict(base, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman",
                            WLR_HEADLESS_OUTPUTS="1")
            self.sway = self.spawn(["sway", "-c", config], sway_env, "sway.log")
            poll_until(lambda: os.path.exists(display_file) or self.sway.poll() is not None, 20, "sway to start")
            check(self.sway.poll() is None, f"sway ended ({self.sway.returncode}): see sway.log")
            with open(display_file) as f:
                self.display = f.read().strip()
            check(self.display.startswith(":"), f"sway gave no X display: {self.display!r}")
            nowhere = f"unix:path={self.tmp}/no-bus"
            self.env = dict(base, DISPLAY=self.display, XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                            DBUS_SESSION_BUS_ADDRESS=nowhere, DBUS_SYSTEM_BUS_ADDRESS=nowhere)
            self.socket_path = os.path.join(self.run_dir, "velvet-shadow-_" + self.display[1:] + ".sock")
            self.starts = 0
        except BaseException:
            self.close()
            raise

    def spawn(self, cmd, env, log):
        proc = subprocess.Popen(self.prefix + cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=open(os.path.join(self.args.out, log), "w"))
        proc.log = os.path.join(self.args.out, log)
        self.procs.append(proc)
        return proc

    def run(self, *cmd):
        return subprocess.run(self.prefix + list(cmd), env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=20)

    def command(self, *args):
        done = self.run(self.args.program, *args)
        return done.returncode, done.stderr.strip()

    def profile(self, **keys):
        folder = os.path.join(self.home, "config", "velvet-shadow")
        for path in (os.path.dirname(folder), folder):
            if not os.path.isdir(path):
                os.mkdir(path, 0o700)
                os.chown(path, self.uid, self.gid)
        self.own_file(os.path.join(folder, "win.ini"),
                      "[Velvet Shadow]\n" + "".join(f"{k}={v}\n" for k, v in keys.items()))
        done = self.run(self.args.set_password, "Velvet42")
        check(done.returncode == 0, f"setting the password failed: {done.stderr!r}")

    def start(self):
        self.starts += 1
        proc = self.spawn([self.args.program], self.env, f"xwayland-program-{self.starts}.stderr")
        poll_until(lambda: self.listening() or proc.poll() is not None, 20, "the program to listen")
        check(proc.poll() is None, f"the program ended at start ({proc.returncode}): {self.stderr(proc)!r}")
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

    def stderr(self, proc):
        with open(proc.log) as f:
            return f.read().strip()

    def windows(self):
        done = self.run(self.args.probe, "windows")
        check(done.returncode == 0, f"the probe failed: {done.stderr!r}")
        return [(int(x), int(y), int(w), int(h), kind)
                for _, x, y, w, h, kind in (line.split() for line in done.stdout.splitlines())]

    def screen_up(self):
        return any(kind == "override" and w >= 640 for _, _, w, _, kind in self.windows())

    def stop_programs(self):
        """Ends what a check left running, so that the next one starts on its own."""
        for proc in self.procs:
            if proc is not self.sway and proc.poll() is None:
                proc.terminate()  # the supervisor ends its drawing process with it
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()

    def close(self):
        """Ends every process of the session, stopped or not and however far from the harness it forked:
        SIGTERM first (sway ends XWayland and removes its sockets; a stopped one is continued to hear it),
        then SIGKILL to whatever still runs. Everything started here has the session's home."""
        running = [proc.pid for proc in reversed(self.procs) if proc.poll() is None]
        signal_all(running, signal.SIGTERM)
        signal_all(running, signal.SIGCONT)
        end = time.monotonic() + 10
        while any(proc.poll() is None for proc in self.procs) and time.monotonic() < end:
            time.sleep(0.05)
        end_processes(self.procs, lambda: started_on(self.home) if hasattr(self, "home") else [])
        shutil.rmtree(self.tmp, ignore_errors=True)


def exit_saver(session, proc):
    check(session.command("--exit")[0] == 0, "--exit failed")
    poll_until(lambda: proc.poll() is not None, 10, "--exit to end the saver")


def protect_refused(session):
    # Protect on: no lock comes, whoever asks; the program says why once.
    session.profile(Minutes=99, Autoload="Off", Pattern="Lines", Protect="On")
    proc = session.start()
    for args in (["--lock"], ["--lock", "--wait"], ["--activate"], ["--activate"]):
        rc, said = session.command(*args)
        check(rc == 1 and said.count("\n") == 0 and "Wayland session" in said, f"{args}: {rc} {said!r}")
    end = time.monotonic() + 1.5
    while time.monotonic() < end:
        check(not session.screen_up(), f"a display came up that cannot lock: {session.windows()}")
        time.sleep(0.2)
    check(session.stderr(proc).count(SAID) == 1, f"the program's stderr: {session.stderr(proc)!r}")
    exit_saver(session, proc)


def plain_works(session):
    # Protect off: the plain display, the commands and the dialogs as anywhere.
    session.profile(Minutes=99, Autoload="Off", Pattern="Lines", Protect="Off")
    proc = session.start()
    check(session.command("--activate") == (0, ""), "--activate failed")
    poll_until(session.screen_up, 5, "the plain display")
    rc, said = session.command("--lock")
    check(rc == 1 and "Wayland session" in said, f"--lock over the plain display: {rc} {said!r}")
    time.sleep(0.5)
    check(session.screen_up(), "a refused --lock took the plain display down")
    check(session.command("--deactivate") == (0, ""), "--deactivate failed")
    poll_until(lambda: not session.screen_up(), 5, "--deactivate to take the display down")
    check(session.command("--settings") == (0, ""), "--settings failed")
    poll_until(lambda: any(kind == "managed" for *_, kind in session.windows()), 10, "the settings dialog")
    exit_saver(session, proc)
    check("cannot lock" not in session.stderr(proc), f"the program's stderr: {session.stderr(proc)!r}")


CHECKS = [
    ("Protect on: --lock, --lock --wait and --activate refused with one line; no display", protect_refused),
    ("Protect off: plain display, a refused --lock over it, --deactivate, the settings dialog", plain_works),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--set-password", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for tool in ("sway", "Xwayland"):
        if not shutil.which(tool):
            print(f"SKIP: {tool} is missing (scripts/install-deps test installs it)")
            return SKIPPED
    try:
        session = Session(args)
    except Skip as why:
        print(f"SKIP: {why}")
        return SKIPPED
    except Failure as e:
        print(f"FAIL starting sway: {e}")
        return 1
    failed = 0
    try:
        for name, fn in CHECKS:
            try:
                fn(session)
                print(f"PASS {name}")
            except Failure as e:
                failed += 1
                print(f"FAIL {name}: {e}")
            session.stop_programs()
    finally:
        session.close()
    print(f"{len(CHECKS) - failed} passed, {failed} failed")
    return 1 if failed else 0


def end_by_signal(number, frame):
    # The session closes on the way out (main's finally), as after the last check.
    sys.exit(128 + number)


if __name__ == "__main__":
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, end_by_signal)
    sys.exit(main())
