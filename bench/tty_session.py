#!/usr/bin/env python3
"""The terminal face against Midnight Commander: the same session in each, through a
pseudo-terminal of the same size, counting the bytes each writes to the terminal and the time
it takes. The session: open a folder of 10,000 files, PageDown twenty times, select all, copy
them (with the progress shown), quit. Then the time from a PageDown to its frame on a folder of
100,000 entries.

    bench/tty_session.py build-release/src/zandorix [--files N] [--big N] [--size 100x32]
                         [--figures FILE]

Needs mc (apt-get install mc) for the comparison; without it only our own figures are shown.
zandorix_bench runs it with --figures, which writes the totals as "name value" lines for its
table.
"""
import argparse
import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import sys
import tempfile
import termios
import time

PAGE_DOWN = b"\x1b[6~"


class Session:
    """A program on a pseudo-terminal: what it writes is counted, keys go in."""

    def __init__(self, argv, cwd, env, cols, rows):
        self.bytes = 0
        self.text = b""
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(cwd)
            os.execvpe(argv[0], argv, env)
        self.pid, self.fd = pid, fd
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))

    def read(self, timeout):
        r, _, _ = select.select([self.fd], [], [], timeout)
        if not r:
            return b""
        try:
            data = os.read(self.fd, 1 << 16)
        except OSError:
            return b""
        self.bytes += len(data)
        self.text = (self.text + data)[-200000:]
        return data

    def quiet(self, gap=0.05, limit=60.0):
        """Reads until nothing came for `gap` seconds; returns the time the last byte came. The
        gap is shorter than the main window's clock and memory figures take to change (100 ms)."""
        start = time.monotonic()
        last = start
        while time.monotonic() - start < limit:
            if self.read(gap):
                last = time.monotonic()
            else:
                break
        return last

    def wait_text(self, needle, limit=60.0):
        start = time.monotonic()
        while needle not in self.text:
            if time.monotonic() - start > limit:
                import re
                tail = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b" ", self.text[-4000:]).decode("utf-8", "replace")
                raise SystemExit("timed out waiting for %r; last output:\n%s" % (needle, tail))
            self.read(0.05)

    def key(self, data):
        os.write(self.fd, data)

    def key_latency(self, data):
        """Seconds from the key to its frame (curses sends a frame in one write)."""
        self.quiet(0.02)
        t0 = time.monotonic()
        self.key(data)
        if not self.read(5.0):
            return 5.0
        t1 = time.monotonic()
        self.quiet(0.02)
        return t1 - t0

    def end(self, limit=20.0):
        start = time.monotonic()
        while time.monotonic() - start < limit:
            self.read(0.05)
            pid, _ = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return True
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        return False


def make_tree(root, files):
    src, dst = os.path.join(root, "src"), os.path.join(root, "dst")
    os.makedirs(src)
    os.makedirs(dst)
    for i in range(files):
        with open(os.path.join(src, "file%06d.txt" % i), "wb") as f:
            f.write(b"x" * 100)
    return src, dst


def wait_copied(s, dst, files, limit=600.0):
    start = time.monotonic()
    while len(os.listdir(dst)) < files:
        if time.monotonic() - start > limit:
            raise SystemExit("the copy did not finish")
        s.read(0.05)
    s.quiet()


def zandorix(binary, home, files, cols, rows, pages=20, latency_only=False):
    env = dict(os.environ, HOME=home, TERM="xterm-256color", ZANDORIX_PREFIX=os.path.join(home, ".zx"))
    for v in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(v, None)
    # A program table of our own: the session is not the first run's look at the desktop.
    os.makedirs(env["ZANDORIX_PREFIX"], exist_ok=True)
    with open(os.path.join(env["ZANDORIX_PREFIX"], "programs"), "w") as f:
        f.write("".join(k + " =\n" for k in ("NOTEPAD", "WRITE", "PIFEDIT", "WINHELP", "COMMAND", "DOSPRMPT",
                                             "SOUND", "MEDIA", "PKZIP", "PKUNZIP", "TTYEDIT", "TTYSHELL")))
        f.write("PATH = C:\\\n")
    phases = {}
    t0 = time.monotonic()
    s = Session([binary, "--tty"], home, env, cols, rows)
    s.wait_text(b"Zandorix V1.1")
    s.wait_text(b"Bytes free")
    s.quiet()
    phases["start"] = (s.bytes, time.monotonic() - t0)
    mark = s.bytes
    t1 = time.monotonic()
    # The right pane to the target, then the left one to the source, through their path boxes
    # (Enter there hands the focus to All); the left pane is the active one then.
    def keys(*seq):
        for k in seq:
            s.key(k)
            s.quiet()
    keys(*[b"\t"] * 5)  # the drive box -> the right path box
    keys(b"\x1b[F" + b"\x7f" * 3 + b"H:\\dst\r")
    s.quiet()
    keys(*[b"\x1b[Z"] * 4)  # All -> the left path box
    keys(b"\x1b[F" + b"\x7f" * 3 + b"H:\\src\r")
    s.wait_text(b"file000000.txt")
    s.quiet()
    keys(*[b"\x1b[Z"] * 5)  # All -> the left list
    phases["open the folder"] = (s.bytes - mark, time.monotonic() - t1)
    mark = s.bytes
    t2 = time.monotonic()
    worst = 0.0
    for _ in range(pages):
        worst = max(worst, s.key_latency(PAGE_DOWN))
    phases["PageDown x%d" % pages] = (s.bytes - mark, time.monotonic() - t2)
    if latency_only:
        s.key(b"\x1b" + b"e")
        s.quiet()
        s.key(b"\x1b" + b"e")
        s.quiet()
        s.key(b"\r")
        s.quiet()
        s.key(b"\r")
        s.end()
        return phases, worst
    mark = s.bytes
    t3 = time.monotonic()
    s.key(b"\x1ba")  # All
    s.quiet()
    s.key(b"\x1bc")  # Copy
    wait_copied(s, os.path.join(home, "dst"), files)
    phases["select all and copy"] = (s.bytes - mark, time.monotonic() - t3)
    mark = s.bytes
    t4 = time.monotonic()
    s.key(b"\x1be")
    s.quiet()
    s.key(b"\x1be")
    s.quiet()
    s.key(b"\r")
    s.wait_text(b"conize")  # "&Iconize": the I is underlined apart
    s.quiet()
    s.key(b"\r")
    ended = s.end()
    phases["quit"] = (s.bytes - mark, time.monotonic() - t4)
    if not ended:
        print("zandorix did not end", file=sys.stderr)
    return phases, worst


def midnight(home, files, cols, rows, pages=20, latency_only=False):
    env = dict(os.environ, HOME=home, TERM="xterm-256color")
    for v in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(v, None)
    phases = {}
    t0 = time.monotonic()
    s = Session(["mc", "-u", os.path.join(home, "src"), os.path.join(home, "dst")], home, env, cols, rows)
    s.wait_text(b"file000000.txt")
    s.quiet()
    phases["start and open the folder"] = (s.bytes, time.monotonic() - t0)
    mark = s.bytes
    t2 = time.monotonic()
    worst = 0.0
    for _ in range(pages):
        worst = max(worst, s.key_latency(PAGE_DOWN))
    phases["PageDown x%d" % pages] = (s.bytes - mark, time.monotonic() - t2)
    if not latency_only:
        mark = s.bytes
        t3 = time.monotonic()
        s.key(b"*")
        s.quiet()
        s.key(b"\x1b[15~")  # F5
        s.quiet()
        s.key(b"\r")
        wait_copied(s, os.path.join(home, "dst"), files)
        phases["select all and copy"] = (s.bytes - mark, time.monotonic() - t3)
    mark = s.bytes
    t4 = time.monotonic()
    s.key(b"\x1b[21~")  # F10
    s.quiet()
    s.key(b"\r")
    s.end()
    phases["quit"] = (s.bytes - mark, time.monotonic() - t4)
    return phases, worst


def report(name, phases, worst):
    total = sum(b for b, _ in phases.values())
    seconds = sum(t for _, t in phases.values())
    print("%s:" % name)
    for k, (b, t) in phases.items():
        print("  %-28s %10d bytes %8.2f s" % (k, b, t))
    print("  %-28s %10d bytes %8.2f s   slowest PageDown %.1f ms" % ("total", total, seconds, worst * 1000))
    return total


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--files", type=int, default=10000)
    ap.add_argument("--big", type=int, default=100000)
    ap.add_argument("--size", default="100x32")
    ap.add_argument("--figures", help="also write the totals here as 'name value' lines")
    a = ap.parse_args()
    cols, rows = (int(v) for v in a.size.split("x"))
    binary = os.path.abspath(a.binary)
    figures = {}

    def totals(who, phases, worst):
        figures[who + "_bytes"] = report({"ours": "zandorix --tty", "theirs": "mc"}[who], phases, worst)
        figures[who + "_ms"] = sum(t for _, t in phases.values()) * 1000

    with tempfile.TemporaryDirectory() as home:
        make_tree(home, a.files)
        totals("ours", *zandorix(binary, home, a.files, cols, rows))
    have_mc = shutil.which("mc") is not None
    if have_mc:
        with tempfile.TemporaryDirectory() as home:
            make_tree(home, a.files)
            totals("theirs", *midnight(home, a.files, cols, rows))
        print("bytes: zandorix / mc = %.2f" % (figures["ours_bytes"] / max(1, figures["theirs_bytes"])))
    if a.big:
        with tempfile.TemporaryDirectory() as home:
            make_tree(home, a.big)
            _, worst = zandorix(binary, home, a.big, cols, rows, latency_only=True)
            figures["ours_worst_ms"] = worst * 1000
            print("zandorix --tty on %d entries: slowest PageDown %.1f ms" % (a.big, worst * 1000))
            if have_mc:
                _, worst = midnight(home, a.big, cols, rows, latency_only=True)
                figures["theirs_worst_ms"] = worst * 1000
                print("mc on %d entries: slowest PageDown %.1f ms" % (a.big, worst * 1000))
    if a.figures:
        with open(a.figures, "w") as f:
            for k, v in figures.items():
                f.write("%s %.3f\n" % (k, v))


if __name__ == "__main__":
    main()
