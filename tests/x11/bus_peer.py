#!/usr/bin/python3
"""Other programs on the desktop's message buses, for run_x11_tests.py.

Runs under Debian's own python (python3-dbus, python3-gi). One of:

  inhibitor          on the session bus: Inhibit, print "cookie N", then
                     "uninhibit" on standard input calls UnInhibit; at the end
                     of standard input it leaves the bus
  flood N            on the session bus: Inhibit N times, print "granted G
                     refused R ERROR" (the last refusal's error name, or
                     "-"), then "uninhibit" on standard input ends one of its
                     inhibitions and prints the same for one more Inhibit; at
                     the end of standard input it leaves the bus
  call METHOD [ARG]  one call of org.freedesktop.ScreenSaver; prints the answer
  watch              prints "ActiveChanged 0|1" for each signal
  own                owns org.freedesktop.ScreenSaver, as a desktop's own
                     saver does; prints its unique name
  owner              prints the unique name of the ScreenSaver's owner
  logind PROBE       on DBUS_SYSTEM_BUS_ADDRESS, a stand-in for logind: its
                     Manager's Inhibit hands out one end of a pipe ("inhibit
                     WHAT MODE"); GetSessionByPID and GetSession name one
                     session. Standard input: "sleep" (PrepareForSleep(true);
                     once the program closes its end of the pipe, "released"
                     and what PROBE trygrab says while the program is
                     stopped at that moment), "wake"
                     (PrepareForSleep(false)), "lock" (the session's Lock).
"""
import os
import signal
import subprocess
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

SAVER = "org.freedesktop.ScreenSaver"
LOGIND = "org.freedesktop.login1"
MANAGER = "org.freedesktop.login1.Manager"
SESSION = "org.freedesktop.login1.Session"
SESSION_PATH = "/org/freedesktop/login1/session/_31"


def say(*words):
    print(*words, flush=True)


def saver(bus):
    return dbus.Interface(bus.get_object(SAVER, "/org/freedesktop/ScreenSaver"), SAVER)


def inhibitor():
    bus = dbus.SessionBus()
    cookie = saver(bus).Inhibit("vs-test", "a video plays")
    say("cookie", int(cookie))
    for line in sys.stdin:
        if line.strip() == "uninhibit":
            saver(bus).UnInhibit(cookie)
            say("uninhibited")


def flood(count):
    bus = dbus.SessionBus()
    cookies = []

    def ask(times):
        refused, error = 0, "-"
        for _ in range(times):
            try:
                cookies.append(saver(bus).Inhibit("vs-test", "flood"))
            except dbus.exceptions.DBusException as e:
                refused, error = refused + 1, e.get_dbus_name()
        return refused, error

    refused, error = ask(int(count))
    say("granted", len(cookies), "refused", refused, error)
    for line in sys.stdin:
        if line.strip() == "uninhibit":
            saver(bus).UnInhibit(cookies.pop())
            before = len(cookies)
            refused, error = ask(1)
            say("granted", len(cookies) - before, "refused", refused, error)


def owner():
    say(dbus.SessionBus().get_name_owner(SAVER))


def call(method, *args):
    values = [dbus.Boolean(a == "true") for a in args]
    answer = getattr(saver(dbus.SessionBus()), method)(*values)
    say(int(answer) if answer is not None else "ok")


def watch():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    bus.add_signal_receiver(lambda on: say("ActiveChanged", int(on)), "ActiveChanged", SAVER)
    say("ready")
    GLib.MainLoop().run()


def own():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    # A name that others may take over: only a request to replace would take it.
    name = dbus.service.BusName(SAVER, bus, allow_replacement=True, do_not_queue=True)
    say("owner", bus.get_unique_name())
    GLib.MainLoop().run()
    del name


class Session(dbus.service.Object):
    @dbus.service.signal(SESSION)
    def Lock(self):
        pass


# The programs that the logind stand-in holds stopped at the moment.
HELD = set()


def end_by_signal(number, frame):
    """Ended by a signal, the peer first lets go of a program it holds stopped: nothing else would continue it."""
    for pid in list(HELD):
        try:
            os.kill(pid, signal.SIGCONT)
        except OSError:
            pass
    os._exit(128 + number)


class Manager(dbus.service.Object):
    def __init__(self, bus, probe):
        super().__init__(bus, "/org/freedesktop/login1")
        self.bus = bus
        self.probe = probe

    @dbus.service.method(MANAGER, in_signature="ssss", out_signature="h", sender_keyword="sender")
    def Inhibit(self, what, who, why, mode, sender=None):
        pid = int(self.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus").GetConnectionUnixProcessID(
            sender, dbus_interface="org.freedesktop.DBus"))
        read_end, write_end = os.pipe()
        say("inhibit", what, mode)
        GLib.io_add_watch(read_end, GLib.IO_IN | GLib.IO_HUP, lambda fd, _: self.released(fd, pid))
        fd = dbus.types.UnixFd(write_end)
        os.close(write_end)
        return fd

    def released(self, fd, pid):
        if os.read(fd, 64):
            return True
        os.close(fd)
        # The screen as it is at the moment the program let go of the lock:
        # the program is stopped while the probe looks.
        HELD.add(pid)
        os.kill(pid, signal.SIGSTOP)
        try:
            grab = subprocess.run([self.probe, "trygrab"], capture_output=True, text=True, timeout=10).stdout.strip()
        finally:
            os.kill(pid, signal.SIGCONT)
            HELD.discard(pid)
        say("released", grab)
        return False

    @dbus.service.method(MANAGER, in_signature="u", out_signature="o")
    def GetSessionByPID(self, pid):
        return dbus.ObjectPath(SESSION_PATH)

    @dbus.service.method(MANAGER, in_signature="s", out_signature="o")
    def GetSession(self, name):
        return dbus.ObjectPath(SESSION_PATH)

    @dbus.service.signal(MANAGER, signature="b")
    def PrepareForSleep(self, sleeping):
        pass


def logind(probe):
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
    name = dbus.service.BusName(LOGIND, bus)
    manager = Manager(bus, probe)
    session = Session(bus, SESSION_PATH)
    loop = GLib.MainLoop()

    def command(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        word = line.strip()
        if word == "sleep":
            manager.PrepareForSleep(True)
        elif word == "wake":
            manager.PrepareForSleep(False)
        elif word == "lock":
            session.Lock()
        return True
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, command)
    say("ready")
    loop.run()
    del name


if __name__ == "__main__":
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, end_by_signal)
    mode, rest = sys.argv[1], sys.argv[2:]
    {"inhibitor": inhibitor, "flood": flood, "call": call, "watch": watch, "own": own, "owner": owner, "logind": logind}[mode](*rest)
