#!/usr/bin/env python3
"""velvet-shadow on Wayland compositors other than sway: a smoke test each.

KWin (kwin_wayland --virtual, two outputs): layer shell and ext-idle-notify.
Mutter (--headless, a virtual monitor, its own session bus): no layer shell,
so the fullscreen toplevel, and the idle time from org.gnome.Mutter.IdleMonitor.
Weston (the headless backend): the fullscreen toplevel, and no idle protocol.

In each, the program starts with a one-minute idle time and nobody touches
anything: the display must come up by itself after the minute and cover every
output. grim takes no screenshot on these compositors (no wlr-screencopy), so
what covers an output is read from the program's own WAYLAND_DEBUG log: per
output a surface that the compositor configured at the output's size, a buffer
of that size attached and committed, and neither closed nor destroyed. Another
program sees it too where the compositor allows: on KWin another window
(vs-wl-victim) loses the keyboard to it; on Weston (started with --debug) its
screenshooter shows the pattern in place of the desktop; Mutter's headless seat
has no keyboard and it offers no screenshot, so there the log alone. Then
--deactivate, --activate and --exit show the commands work there.

The session machinery (unprivileged user, folders, processes and their end)
is run_wayland_tests.py's. Each compositor runs only where its binary is
found; a scenario whose compositor is missing is skipped. Exits 0 when nothing
failed, 1 on a failure, 77 when every scenario was skipped.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_wayland_tests as harness  # noqa: E402
from run_wayland_tests import Failure, Lines, Skip, check, poll_until  # noqa: E402

WIDTH, HEIGHT = 1280, 720


class Compositor(harness.Session):
    """One compositor of `kind` ("kwin", "mutter", "weston") and the scenario's clients, as one unprivileged user.
    Reuses the harness's Session for files, processes and their end; has nothing of sway."""

    def __init__(self, name, kind):
        self.name, self.kind = name, kind
        self.prefix, self.uid, self.gid = harness.unprivileged()
        self.procs = []
        self.out = os.path.join(harness.ARGS.out, name)
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        self.tmp = tempfile.mkdtemp(prefix="vs-wayland-")
        harness.OPEN_SESSIONS.add(self)
        self.started = time.monotonic()
        self.starts = 0
        try:
            os.chmod(self.tmp, 0o755)
            self.run_dir = self.own_folder("run")
            self.home = self.own_folder("home")
            self.config_home = os.path.join(self.home, "config")
            for path in (harness.ARGS.victim, harness.ARGS.program):
                if subprocess.run(self.prefix + ["test", "-x", path]).returncode != 0:
                    raise Skip(f"the unprivileged user cannot run {path}")
            self.env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": self.home, "XDG_RUNTIME_DIR": self.run_dir,
                        "LANG": "C.UTF-8", "XDG_CONFIG_HOME": self.config_home}
            self.env.update({k: v for k, v in os.environ.items()
                             if k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")})
            nowhere = f"unix:path={self.tmp}/no-bus"
            self.env.update(DBUS_SESSION_BUS_ADDRESS=nowhere, DBUS_SYSTEM_BUS_ADDRESS=nowhere)
            socket_name = f"vs-{kind}"
            getattr(self, f"start_{kind}")(socket_name)
            poll_until(lambda: os.path.exists(os.path.join(self.run_dir, socket_name))
                       or self.server.poll() is not None, 30, f"{kind} to start")
            check(self.server.poll() is None, f"{kind} ended ({self.server.returncode}): see {self.server.log}")
            self.env["WAYLAND_DISPLAY"] = socket_name
        except BaseException:
            self.close()
            raise

    def start_kwin(self, socket_name):
        # The installed binary carries a file capability, which a container refuses to exec; a copy has none.
        copy = os.path.join(self.tmp, "kwin_wayland")
        shutil.copy(shutil.which("kwin_wayland"), copy)
        os.chmod(copy, 0o755)
        self.server = self.spawn([copy, "--virtual", "--socket", socket_name, "--width", str(WIDTH), "--height",
                                  str(HEIGHT), "--output-count", "2"], dict(self.env, QT_QPA_PLATFORM="offscreen"),
                                 "kwin.log")

    def start_mutter(self, socket_name):
        # Its own session bus: the idle monitor is offered there, and the program asks it.
        config = os.path.join(self.home, "session.conf")
        self.own_file(config, f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path={self.run_dir}/bus</listen>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/><allow user="*"/></policy></busconfig>
""")
        bus = self.spawn(["dbus-daemon", "--nofork", "--config-file", config], self.env, "dbus.log")
        poll_until(lambda: os.path.exists(os.path.join(self.run_dir, "bus")) or bus.poll() is not None, 10,
                   "the session bus")
        check(bus.poll() is None, f"dbus-daemon ended: {self.log_of(bus)}")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={self.run_dir}/bus"
        # What the program and the idle monitor say to each other, seen by the bus.
        self.bus_log = os.path.join(self.out, "session-bus.log")
        self.spawn(["dbus-monitor", "--session"], self.env,
                   "session-bus.log", stdout_log=True)
        self.server = self.spawn(["mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor",
                                  f"{WIDTH}x{HEIGHT}", "--wayland-display", socket_name], self.env, "mutter.log")

    def start_weston(self, socket_name):
        self.server = self.spawn(["weston", "--backend=headless-backend.so", f"--socket={socket_name}",
                                  f"--width={WIDTH}", f"--height={HEIGHT}", "--idle-time=0", "--use-pixman",
                                  "--debug"], self.env, "weston.log")

    def spawn(self, cmd, env, log, pipes=False, stdout_log=False):
        if not stdout_log:
            return super().spawn(cmd, env, log, pipes)
        with open(os.path.join(self.out, log), "w") as f:
            proc = subprocess.Popen(self.prefix + cmd, env=env, stdin=subprocess.DEVNULL, stdout=f, stderr=f,
                                    start_new_session=True)
        proc.log = os.path.join(self.out, log)
        self.procs.append(proc)
        return proc

    def start_victim(self):
        self.victim_log = os.path.join(self.home, "victim.log")
        self.own_file(self.victim_log, "")
        self.victim_proc = self.spawn([harness.ARGS.victim, self.victim_log], self.env, "victim.stderr", pipes=True)
        self.victim_lines = Lines(self.victim_proc.stdout)
        line = self.victim_lines.read(15, "the victim's window")
        check(line == "ready", f"the victim: {line!r}")

    def has_keyboard(self):
        """Whether the victim holds the keyboard: the last of its keyboard events is an enter."""
        focus = [e[0] for e in self.victim_events() if e[0] in ("keyboard-enter", "keyboard-leave")]
        return bool(focus) and focus[-1] == "keyboard-enter"

    def start_debugged(self):
        """The program in the background with the protocol's log (WAYLAND_DEBUG) on its standard error."""
        self.starts += 1
        proc = self.spawn([harness.ARGS.program], dict(self.program_env(), WAYLAND_DEBUG="client"),
                          f"program-{self.starts}.stderr")
        poll_until(lambda: proc.poll() is not None or self.command("--deactivate")[0] == 0, 20,
                   "the program to take commands")
        check(proc.poll() is None, f"the program ended at start ({proc.returncode}): {self.log_of(proc)[-2000:]!r}")
        return proc


# ---- the program's WAYLAND_DEBUG log ----

MESSAGE = re.compile(r"^\[\s*[\d.]+\]\s+(->\s+)?(\w+)@(\d+)\.(\w+)\((.*)\)\s*$")


def parse(text):
    """The log's messages in order: (is_request, interface, id, message, arguments as strings)."""
    found = []
    for line in text.splitlines():
        m = MESSAGE.match(line)
        if m:
            # Split at the commas outside quoted strings.
            split = re.split(r",\s*(?=(?:[^\"]*\"[^\"]*\")*[^\"]*$)", m.group(5)) if m.group(5) else []
            args = [a.strip() for a in split]
            found.append((bool(m.group(1)), m.group(2), int(m.group(3)), m.group(4), args))
    return found


def ref(arg):
    """The id of an object argument ("new id wl_buffer@12", "wl_output@5"), or None for nil."""
    m = re.search(r"@(\d+)$", arg)
    return int(m.group(1)) if m else None


def covers(text):
    """What the log says of the display's surfaces: per output bound, the shell used, the size the compositor
    configured, the sizes of the buffers attached and committed, and whether it was closed (by the compositor)
    or destroyed (by the program)."""
    outputs, buffers, shell_of, surfaces = {}, {}, {}, {}
    xdg_surface_of, toplevel_of = {}, {}
    for request, iface, oid, msg, args in parse(text):
        if iface == "wl_registry" and request and msg == "bind" and "wl_output" in args[1]:
            outputs[ref(args[-1])] = None
        elif iface == "wl_output" and not request and msg == "mode" and oid in outputs and int(args[0]) & 1:
            outputs[oid] = (int(args[1]), int(args[2]))
        elif iface == "wl_shm_pool" and msg == "create_buffer":
            buffers[ref(args[0])] = (int(args[2]), int(args[3]))
        elif iface == "zwlr_layer_shell_v1" and msg == "get_layer_surface":
            shell_of[ref(args[0])] = ref(args[1])
            surfaces.pop(ref(args[1]), None)
            surfaces[ref(args[1])] = {"shell": "layer", "output": ref(args[2]), "configured": None, "attached": None,
                                      "committed": [], "closed": False}
        elif iface == "xdg_wm_base" and msg == "get_xdg_surface":
            xdg_surface_of[ref(args[0])] = ref(args[1])
        elif iface == "xdg_surface" and msg == "get_toplevel":
            toplevel_of[ref(args[0])] = xdg_surface_of.get(oid)
        elif iface == "xdg_toplevel" and request and msg == "set_fullscreen" and oid in toplevel_of:
            surfaces.pop(toplevel_of[oid], None)
            surfaces[toplevel_of[oid]] = {"shell": "fullscreen", "output": ref(args[0]), "configured": None,
                                          "attached": None, "committed": [], "closed": False}
            shell_of[oid] = toplevel_of[oid]
        elif iface in ("zwlr_layer_surface_v1", "xdg_toplevel") and not request and oid in shell_of:
            surface = surfaces.get(shell_of[oid])
            if surface and msg == "configure":
                w, h = (int(args[0]), int(args[1])) if iface == "xdg_toplevel" else (int(args[1]), int(args[2]))
                if w and h:
                    surface["configured"] = (w, h)
            elif surface and msg in ("closed", "close"):
                surface["closed"] = True
        elif iface == "wl_surface" and request and oid in surfaces:
            if msg == "attach":
                surfaces[oid]["attached"] = buffers.get(ref(args[0]))
            elif msg == "commit" and surfaces[oid]["attached"]:
                surfaces[oid]["committed"].append(surfaces[oid]["attached"])
            elif msg == "destroy":
                surfaces[oid]["closed"] = True
    return outputs, surfaces


def bound(text, interface):
    return any(request and iface == "wl_registry" and msg == "bind" and f'"{interface}"' in args[1]
               for request, iface, _, msg, args in parse(text))


def check_covered(s, proc, shell, expect_outputs):
    """Every output of the compositor has a surface of `shell` at its size with a buffer of that size
    committed, and none was closed."""
    text = s.log_of(proc)
    outputs, surfaces = covers(text)
    check(len(outputs) == expect_outputs and all(outputs.values()), f"the outputs the program bound: {outputs}")
    for output, size in outputs.items():
        on = [w for w in surfaces.values() if w["output"] == output]
        check(on, f"no surface on wl_output@{output}; on {[w['output'] for w in surfaces.values()]}")
        w = on[-1]
        check(w["shell"] == shell, f"wl_output@{output}: a {w['shell']} surface, not {shell}")
        check(w["configured"] == size, f"wl_output@{output} ({size}): configured at {w['configured']}")
        check(size in w["committed"], f"wl_output@{output}: no buffer of {size} committed ({w['committed'][:5]})")
        check(not w["closed"], f"wl_output@{output}: the surface was closed or destroyed")
    return outputs, surfaces


def wait_covered(s, proc, shell, expect_outputs, timeout=10):
    """check_covered once the log shows it, or its failure after `timeout` seconds: a display put up again
    is configured and drawn a moment after its surfaces are made."""
    end = time.monotonic() + timeout
    while True:
        try:
            return check_covered(s, proc, shell, expect_outputs)
        except Failure:
            if time.monotonic() > end:
                raise
            time.sleep(0.2)


def display_surfaces(s, proc):
    return [w for w in covers(s.log_of(proc))[1].values() if w["committed"]]


# ---- the scenarios ----

def screen(s):
    """Weston's screenshot of its output (its screenshooter, which --debug opens to any client)."""
    shots = os.path.join(s.home, "shots")
    if not os.path.isdir(shots):
        os.mkdir(shots)
        os.chown(shots, s.uid, s.gid)
    for name in os.listdir(shots):
        os.unlink(os.path.join(shots, name))
    done = subprocess.run(s.prefix + ["sh", "-c", 'cd "$1" && exec weston-screenshooter', "sh", shots], env=s.env,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=20)
    check(done.returncode == 0 and os.listdir(shots), f"weston-screenshooter: {done.stderr.strip()}")
    image = harness.Image.from_png(os.path.join(shots, os.listdir(shots)[0]))
    s.shots = getattr(s, "shots", 0) + 1
    image.save_png(os.path.join(s.out, f"{s.shots:02d}-screen.png"))
    return image


def up(s, proc, observer):
    """Whether the display is up: surfaces committed in the log, and as the observer sees it if there is one."""
    if not display_surfaces(s, proc):
        return False
    if observer == "keyboard":
        return not s.has_keyboard()
    if observer == "screen":
        return harness.pattern_drawn(screen(s))
    return True


def down(s, proc, observer):
    if observer == "keyboard":
        return s.has_keyboard()
    if observer == "screen":
        return screen(s).lit_share() > 0.9
    return True


def idle_minute(s, shell, outputs, observer):
    """The program started, untouched: its display at the idle minute on every output.
    observer: how another program sees the display ("keyboard": the victim's window loses the keyboard;
    "screen": the compositor's screenshot shows the pattern; None: the program's log alone)."""
    s.profile(Minutes=1, Autoload="Off", Pattern="Lines")
    if observer == "keyboard":
        s.start_victim()
        poll_until(s.has_keyboard, 10, "the keyboard on the victim's window")
    elif observer != "screen":
        s.start_victim()  # a window for the display to cover, without a keyboard to lose
    proc = s.start_debugged()
    started = time.monotonic()
    time.sleep(50)
    check(not display_surfaces(s, proc), "the display came up before the idle minute was over")
    check(down(s, proc, observer), f"the display seen ({observer}) before the idle minute was over")
    poll_until(lambda: proc.poll() is not None or up(s, proc, observer), 45, "the display at the idle time", step=1)
    check(proc.poll() is None, f"the program ended ({proc.returncode})")
    took = time.monotonic() - started
    check(took > 58, f"the display came up {took:.0f} s after start")
    wait_covered(s, proc, shell, outputs)
    with open(os.path.join(s.out, "figures"), "w") as f:
        f.write(f"display up after {took:.1f} s of a one-minute idle time\n")
    return proc


def commands(s, proc, shell, outputs, observer):
    """--deactivate takes the display down; --activate puts it up again; --exit ends the saver."""
    check(s.command("--deactivate") == (0, ""), "--deactivate failed")
    poll_until(lambda: down(s, proc, observer), 10, "the display to go after --deactivate", step=0.5)
    check(s.command("--activate") == (0, ""), "--activate failed")
    poll_until(lambda: up(s, proc, observer), 10, "the display after --activate", step=0.5)
    wait_covered(s, proc, shell, outputs)
    check(s.command("--exit") == (0, ""), "--exit failed")
    poll_until(lambda: proc.poll() is not None, 10, "--exit to end the saver")
    check(proc.returncode == 0, f"the saver ended with {proc.returncode}")


def scenario_kwin(s):
    # Layer shell on both outputs, the idle time from ext-idle-notify.
    proc = idle_minute(s, "layer", 2, "keyboard")
    text = s.log_of(proc)
    check(bound(text, "ext_idle_notifier_v1"), "the program did not bind ext_idle_notifier_v1")
    check(any(request and iface == "ext_idle_notifier_v1" and msg == "get_idle_notification"
              for request, iface, _, msg, _ in parse(text)),
          "the program asked ext_idle_notifier_v1 for no notification")
    check(bound(text, "zwlr_layer_shell_v1"), "the program did not bind zwlr_layer_shell_v1")
    commands(s, proc, "layer", 2, "keyboard")


def idle_times(bus_log):
    """The idle times (ms) that the bus log shows mutter's IdleMonitor answering GetIdletime with."""
    with open(bus_log) as f:
        text = f.read()
    asked = re.findall(r"^method call .* sender=(\S+) -> destination=org\.gnome\.Mutter\.IdleMonitor serial=(\d+) "
                       r"path=/org/gnome/Mutter/IdleMonitor/Core; interface=org\.gnome\.Mutter\.IdleMonitor; "
                       r"member=GetIdletime$", text, re.M)
    answers = dict(((d, r), int(v)) for d, r, v in re.findall(
        r"^method return .* destination=(\S+) serial=\d+ reply_serial=(\d+)\n\s+uint64 (\d+)$", text, re.M))
    return [answers[a] for a in asked if a in answers]


def scenario_mutter(s):
    # The fullscreen toplevel on the virtual monitor, the idle time from mutter's idle monitor.
    # Its headless seat has no keyboard, so the victim has none to lose.
    proc = idle_minute(s, "fullscreen", 1, None)
    check(max(idle_times(s.bus_log), default=0) > 50000,
          f"mutter's IdleMonitor answered the program no idle time past 50 s: {idle_times(s.bus_log)}")
    commands(s, proc, "fullscreen", 1, None)


def scenario_weston(s):
    # The fullscreen toplevel; no seat, no idle protocol: the program's idle count alone.
    proc = idle_minute(s, "fullscreen", 1, "screen")
    commands(s, proc, "fullscreen", 1, "screen")


SCENARIOS = [
    ("kwin_wayland", "KWin --virtual, two outputs: layer shell at the idle minute from ext-idle-notify",
     scenario_kwin),
    ("mutter", "Mutter headless: the fullscreen toplevel at the idle minute from its IdleMonitor", scenario_mutter),
    ("weston", "Weston headless: the fullscreen toplevel at the idle minute", scenario_weston),
]


def run_one(binary, name, fn, results):
    session = None
    started = time.monotonic()
    try:
        if not shutil.which(binary):
            raise Skip(f"{binary} is not installed")
        harness.require_program()
        session = Compositor(fn.__name__.replace("scenario_", ""), binary.split("_")[0])
        fn(session)
        results[name] = None
    except Skip as why:
        results[name] = why
    except Exception as e:
        results[name] = f"{e}" if isinstance(e, Failure) else traceback.format_exc()
    finally:
        if session:
            session.close()
        results[name + " seconds"] = time.monotonic() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--victim", required=True, help="vs-wl-victim")
    parser.add_argument("--program", required=True, help="velvet-shadow")
    parser.add_argument("--out", required=True)
    parser.add_argument("--only", help="run the scenarios whose name contains this")
    args = parser.parse_args()
    args.input = args.set_password = args.render = None
    harness.ARGS = args
    os.makedirs(args.out, exist_ok=True)
    try:
        harness.unprivileged()
    except Skip as why:
        print(f"SKIP: {why}")
        return harness.SKIPPED
    signal.signal(signal.SIGTERM, harness.close_all_and_exit)
    signal.signal(signal.SIGINT, harness.close_all_and_exit)
    chosen = [(b, n, f) for b, n, f in SCENARIOS if not args.only or args.only in n]
    results = {}
    threads = [threading.Thread(target=run_one, args=(b, n, f, results)) for b, n, f in chosen]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    failed = skipped = 0
    for _, name, _ in chosen:
        error = results.get(name, "did not run")
        took = f" ({results.get(name + ' seconds', 0):.0f} s)"
        if isinstance(error, Skip):
            skipped += 1
            print(f"SKIP {name}: {error}")
        else:
            print(f"{'PASS' if error is None else 'FAIL'} {name}{took}" + ("" if error is None else f": {error}"))
            failed += error is not None
    print(f"{len(chosen) - failed - skipped} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""))
    if failed:
        return 1
    return harness.SKIPPED if skipped == len(chosen) else 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main())
