"""What bench/x11-measure and bench/wayland-measure share: the options, the
CPU times and memory of processes from /proc, the preload libraries' shared
counter file, and the medians with their ranges."""
import glob
import mmap
import os
import statistics
import struct
import subprocess
import sys

PATTERNS = ["Arc", "Butterfly", "Chord", "Circles", "Cube", "Dragon", "Lines", "Pie", "Squares", "Triangles"]
SIZES = {"1080p": (1920, 1080), "4k": (3840, 2160)}
HERE = os.path.dirname(os.path.abspath(__file__))
COUNTER_BYTES = 4096  # MEASURE_COUNTER_BYTES of measure-counters.h


def add_options(parser):
    """The options of both scripts; resolve() checks them and adds program, width and height."""
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--size", default="1080p", help="1080p, 4k or WIDTHxHEIGHT")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--patterns", default=",".join(PATTERNS))
    parser.add_argument("--show-seconds", type=float, default=20)
    parser.add_argument("--watch-seconds", type=float, default=60)
    parser.add_argument("--settle", type=float, default=2, help="seconds of drawing before the window")


def resolve(args, tool):
    size = args.size.lower()
    try:
        args.width, args.height = SIZES.get(size) or tuple(int(v) for v in size.split("x"))
    except ValueError:
        sys.exit(f"{tool}: --size {args.size}: it is 1080p, 4k or WIDTHxHEIGHT")
    unknown = [p for p in args.patterns.split(",") if p not in PATTERNS]
    if unknown:
        sys.exit(f"{tool}: no pattern {', '.join(unknown)}: the patterns are {', '.join(PATTERNS)}")
    if args.rounds < 1:
        sys.exit(f"{tool}: --rounds is at least 1")
    args.program = os.path.abspath(os.path.join(args.build, "velvet-shadow"))
    if not os.access(args.program, os.X_OK):
        sys.exit(f"{tool}: {args.program} is missing: build first (cmake --build {args.build})")


def compile_c(tool, cmd, needs):
    done = subprocess.run(cmd, capture_output=True, text=True)
    if done.returncode:
        sys.exit(f"{tool}: {' '.join(cmd)} failed ({needs}?):\n{done.stderr}")


def cpu_ns(pid):
    """The CPU time that the process's threads have run, in nanoseconds."""
    total = 0
    for path in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total


def family(pid):
    """The process and its descendants (velvet-shadow's supervisor and its child)."""
    pids, i = [pid], 0
    while i < len(pids):
        for path in glob.glob(f"/proc/{pids[i]}/task/*/children"):
            try:
                with open(path) as f:
                    pids += [int(p) for p in f.read().split()]
            except OSError:
                pass
        i += 1
    return pids


def status_kb(pid, key):
    """A size of /proc/PID/status in kB (VmHWM, VmRSS), 0 for a process gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Counters:
    """The counter file of a preload library (measure-counters.h), mapped here to be read at any instant."""

    def __init__(self, path, owner=None):
        self.path = path
        with open(path, "wb") as f:
            f.write(bytes(COUNTER_BYTES))
        if owner:
            os.chown(path, *owner)
        with open(path, "r+b") as f:
            self.map = mmap.mmap(f.fileno(), COUNTER_BYTES)

    def read(self, n):
        return struct.unpack_from(f"{n}Q", self.map)

    def close(self):
        self.map.close()


def spread(values, digits):
    """The median of the rounds and their range: "12.3 (11.9-13.0)"; "-" for none."""
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    return f"{statistics.median(values):.{digits}f} ({min(values):.{digits}f}-{max(values):.{digits}f})"


def per_frame_us(r):
    """CPU per frame of one window: the program, the display server and both."""
    if not r["frames"]:
        return None
    return {"prog": r["prog_ms"] * 1000 / r["frames"], "server": r["server_ms"] * 1000 / r["frames"],
            "total": (r["prog_ms"] + r["server_ms"]) * 1000 / r["frames"]}
