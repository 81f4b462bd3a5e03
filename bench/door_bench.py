#!/usr/bin/env python3
"""make bench: the real door binary, every figure beside its reference.

Each figure runs the door and its reference in turn (A B A B ...), counts
the median and the min-max of each and of the ratio pair by pair, and prints
one table. Nothing passes or fails on a figure.

  display     a 1 MiB display file (the title screen) shown non-stop to a
              caller on a loopback TCP socket, from spawn to the last byte of
              the prompt after it; reference: cat of the file into the same
              kind of socket, from spawn to its last byte
  slope       the same for 2 MiB less 1 MiB, door against cat
  screens     the shape of real screens: 80-column lines (79 columns of
              text and PC glyphs in four colours, CR LF), ESC[2J at the start
              of every 1,000th line, run mode -G (no paging); 10 MiB less
              1 MiB per extra MiB, and 1 MiB from spawn to the last byte,
              each against cat of the same file into the same socket
  charset     a 1 MiB display file of PC glyphs (the title repeated) to a
              UTF-8 caller (TAV_CHARSET=utf8); reference: the same door to a
              CP437 caller
  mode P/B    the display figure in port mode P and in the BIOS serial mode,
              against mode H
  idle        a door at a prompt for a few seconds: wake-ups a second and
              share of a core; reference: cat blocked reading a silent socket
  50 idle     fifty doors at their prompts together: share of one core
  1M visit    a whole visit of a new caller on a vorlane.usr of 1,000,000
              players, from spawn to exit; reference: cat of the same
              vorlane.usr to /dev/null
  start-up    spawn to the first byte at the caller; reference: a C program
              (bench/startup_ref.c) that reads the same host files first
  together    200 doors on one door directory (1,000 players), each at its
              title prompt, given a whole visit's keys at once: visits a
              second from the keys to the last exit, and each door's time
              in lock calls that wait (p50/p99, bench/lockwait.c preloaded);
              reference: 200 of bench/stats_ref.c, a C program doing the
              same file work under the same locks, released together; and
              the memory of each door at its prompt (Pss, smaps_rollup)
  node pick   vorlane-node, the public examples' node picker, on 1,000
              nodes with 500 busy (the usual case: the node after the one
              given last is free; and the worst: all 500 ahead of it);
              reference: the same with none busy
  monitor     the display and idle figures of a door listening on its monitor
              socket with no monitor attached, against the same door with no
              socket (its monitor directory refused); and the display with
              one monitor watching, against none

Usage: bench/door_bench.py [--build DIR] [--runs N] [--only NAME,...]
"""

import argparse
import os
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def now():
    return time.perf_counter_ns()


class Bench:
    def __init__(self, build, runs):
        self.build = build
        self.runs = runs
        self.door = os.path.join(build, "vorlane")
        self.hostsim = os.path.join(build, "tools", "hostsim", "hostsim")
        for x in (self.door, self.hostsim):
            if not os.access(x, os.X_OK):
                sys.exit(f"{x} is missing: run make first")
        self.cat = shutil.which("cat")
        self.work = tempfile.mkdtemp(prefix="vorlane-bench-")
        self.rows = []

    def close(self):
        if not os.environ.get("KEEP"):
            shutil.rmtree(self.work, ignore_errors=True)

    # ---- a board ---------------------------------------------------------

    def board(self, name, mode="H", title=None, usr=None, page_length=23):
        """A door directory and a host system directory for one caller."""
        base = os.path.join(self.work, name)
        door = os.path.join(base, "door")
        pcb = os.path.join(base, "pcb")
        os.makedirs(door)
        os.makedirs(pcb)
        for f in ("vorlane1.scr", "vorlane2.scr", "vorlane.hlp"):
            shutil.copy(os.path.join(ROOT, "sample", "door", f), door)
        if title:
            shutil.copy(title, os.path.join(door, "vorlane1.scr"))
        if usr:
            shutil.copy(usr, os.path.join(door, "vorlane.usr"))
        blt = os.path.join(base, "blt")
        with open(os.path.join(door, "vorlane.cfg"), "w", newline="") as f:
            f.write(f"{mode}\r\nBench BBS\r\n\r\n\r\n\r\n1\r\n{blt}\r\n1000\r\n")
        t = time.localtime()
        subprocess.run([self.hostsim, "write", pcb,
                        "--set", "pcboard.sys.name=NEW CALLER", "--set", "pcboard.sys.first=NEW",
                        "--set", f"pcboard.sys.logon_time={t.tm_hour:02d}:{t.tm_min:02d}",
                        "--set", f"pcboard.sys.logon_minute={t.tm_hour * 60 + t.tm_min}",
                        "--set", "pcboard.sys.graphics=Y",
                        "--set", f"user.1.page_length={page_length}"],
                       check=True, stdout=subprocess.DEVNULL)
        # A visit that had to end blanks PCBOARD.SYS: every run starts from this copy.
        shutil.copy(os.path.join(pcb, "PCBOARD.SYS"), os.path.join(base, "PCBOARD.SYS"))
        return door, pcb

    # ---- processes on a loopback socket ----------------------------------

    @staticmethod
    def socket_pair():
        ls = socket.socket()
        ls.bind(("127.0.0.1", 0))
        ls.listen(1)
        caller = socket.create_connection(ls.getsockname())
        door_side, _ = ls.accept()
        ls.close()
        # As BBS packages hand over a caller's socket (and as the door sets it
        # itself): no Nagle delay on a prompt's last small segment.
        for x in (caller, door_side):
            x.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return caller, door_side

    def spawn_door(self, door, pcb, sock, extra_env=None, mode=None):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TAV_COM1": "fd:3",
               "TAV_CONSOLE": "none", "HOME": self.work}
        # Each board is a node of its own: its own monitor socket directory,
        # so no door of the run looks into another's.
        mon = os.path.join(os.path.dirname(pcb), "mon")
        os.makedirs(mon, mode=0o700, exist_ok=True)
        env["TAV_MONITOR_DIR"] = mon
        if extra_env:
            env.update(extra_env)
        shutil.copy(os.path.join(os.path.dirname(pcb), "PCBOARD.SYS"), os.path.join(pcb, "PCBOARD.SYS"))
        fd = sock.fileno()
        null = os.open(os.devnull, os.O_RDWR)
        err = os.open(os.path.join(os.path.dirname(pcb), "door.err"), os.O_WRONLY | os.O_CREAT | os.O_APPEND)
        # The door's socket becomes descriptor 3; stdin/stdout/stderr are /dev/null.
        acts = [(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, null, 1),
                (os.POSIX_SPAWN_DUP2, err, 2), (os.POSIX_SPAWN_DUP2, fd, 3)]
        cwd = os.getcwd()
        os.chdir(door)
        try:
            t0 = now()
            argv = [self.door, "vorlane.cfg", pcb] + ([mode] if mode else [])
            pid = os.posix_spawn(self.door, argv, env, file_actions=acts)
        finally:
            os.chdir(cwd)
            os.close(null)
            os.close(err)
        return pid, t0

    def spawn(self, argv, stdin=None, stdout=None):
        null = os.open(os.devnull, os.O_RDWR)
        acts = [(os.POSIX_SPAWN_DUP2, stdin if stdin is not None else null, 0),
                (os.POSIX_SPAWN_DUP2, stdout if stdout is not None else null, 1),
                (os.POSIX_SPAWN_DUP2, null, 2)]
        t0 = now()
        pid = os.posix_spawn(argv[0], argv, {"PATH": "/usr/bin:/bin"}, file_actions=acts)
        os.close(null)
        return pid, t0

    @staticmethod
    def read_until(sock, total=None, quiet_ms=None, mark=None):
        """Reads until `total` bytes came, or `mark` was seen, or nothing came
        for `quiet_ms`; returns (bytes, time of the last byte)."""
        got = bytearray()
        last = now()
        sock.settimeout(quiet_ms / 1000 if quiet_ms else 30)
        while total is None or len(got) < total:
            try:
                b = sock.recv(1 << 18)
            except socket.timeout:
                if quiet_ms:
                    break
                raise RuntimeError(f"no byte for 30 s after {len(got)} bytes")
            if not b:
                break
            got += b
            last = now()
            if mark and got.find(mark, max(0, len(got) - len(b) - len(mark))) >= 0:
                break
        return bytes(got), last

    @staticmethod
    def finish(pid, sig=signal.SIGTERM):
        if sig:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        _, status, ru = os.wait4(pid, 0)
        return ru

    # ---- figures ---------------------------------------------------------

    def add(self, name, door, ref, unit, note="", ratio=True, door_label="door", ref_label=""):
        self.rows.append((name, door, ref, unit, note, ratio, ref_label))

    def pairs(self, a, b, runs=None):
        """Runs a() and b() alternated; returns (list a, list b)."""
        xs, ys = [], []
        a()
        b()  # warm-up, not counted
        for _ in range(runs or self.runs):
            xs.append(a())
            ys.append(b())
        return xs, ys

    def display_door(self, door, pcb, expect=None, env=None, watch=None):
        """Spawn to the last byte of the prompt after the title, in ns.
        watch: a monitor socket path to attach a watching monitor to."""
        caller, door_side = self.socket_pair()
        pid, t0 = self.spawn_door(door, pcb, door_side, env)
        mon = self.watch_monitor(watch) if watch else None
        door_side.close()
        # Once the display has begun, the caller types NS ahead for the first
        # More prompt: the rest runs non-stop.
        caller.settimeout(30)
        first = caller.recv(1)
        caller.sendall(b"NS\r")
        if expect is None:
            got, last = self.read_until(caller, quiet_ms=700)
        else:
            got, last = self.read_until(caller, total=expect - len(first))
        got = first + got
        self.finish(pid)
        caller.close()
        if mon:
            mon.close()
        if expect is None:
            return got
        if len(got) != expect:
            raise RuntimeError(f"door sent {len(got)} bytes, {expect} expected")
        return last - t0

    def display_cat(self, path):
        caller, door_side = self.socket_pair()
        size = os.path.getsize(path)
        fd = os.open(path, os.O_RDONLY)
        pid, t0 = self.spawn([self.cat], stdin=fd, stdout=door_side.fileno())
        os.close(fd)
        door_side.close()
        got, last = self.read_until(caller, total=size)
        self.finish(pid, None)
        caller.close()
        if len(got) != size:
            raise RuntimeError("cat sent too little")
        return last - t0

    def display_file(self, mib):
        path = os.path.join(self.work, f"show{mib}.txt")
        if os.path.exists(path):
            return path
        out, n, i = [], 0, 0
        while n < mib << 20:
            line = ("\x1b[1;3%dmLine %6d of the display file: \x1b[0;3%dmplain text to read, "
                    "\x1b[1;37mand a little more.\r\n" % (i % 8, i, (i + 3) % 8))
            out.append(line)
            n += len(line)
            i += 1
        with open(path, "w", newline="") as f:
            f.write("".join(out)[: mib << 20])
        return path

    def screens_file(self, mib):
        """80-column lines as real screens are: colour codes, PC glyphs
        (frames, shades, blocks) and text; a clear-screen code starts every
        1,000th line, which also starts the door's line count again."""
        path = os.path.join(self.work, f"screens{mib}.scr")
        if os.path.exists(path):
            return path
        glyphs = bytes([0xC9, 0xCD, 0xBB, 0xBA, 0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, 0xC4, 0xB3, 0xFE, 0x10])
        out, n, i = [], 0, 0
        while n < mib << 20:
            g = bytes(glyphs[(i + k) % len(glyphs)] for k in range(20))
            text = b"Line %6d: a screen of the door, " % i
            head = b"\x1b[2J" if i % 1000 == 0 else b""
            # 20 + 4 + len(text) + 20 + the filler: 79 columns.
            fill = b"." * (79 - 20 - 4 - len(text) - 20)
            line = (head + b"\x1b[1;3%dm" % (i % 7 + 1) + g + b"\x1b[0;37m || " + b"\x1b[1;33m" + text +
                    b"\x1b[0;36m" + fill + b"\x1b[1;34m" + g[::-1] + b"\r\n")
            out.append(line)
            n += len(line)
            i += 1
        data = b"".join(out)[: mib << 20]
        with open(path, "wb") as f:
            f.write(data[: data.rfind(b"\r\n") + 2])  # whole lines only
        return path

    def screens_door(self, door, pcb, expect=None):
        """Spawn to the last byte of the prompt after the file, run mode -G."""
        caller, door_side = self.socket_pair()
        pid, t0 = self.spawn_door(door, pcb, door_side, mode="-G")
        door_side.close()
        if expect is None:
            got, last = self.read_until(caller, quiet_ms=700)
        else:
            got, last = self.read_until(caller, total=expect)
        self.finish(pid)
        caller.close()
        if expect is None:
            return got
        if len(got) != expect:
            raise RuntimeError(f"door sent {len(got)} bytes, {expect} expected")
        return last - t0

    def fig_screens(self):
        f1, f10 = self.screens_file(1), self.screens_file(10)
        d1, p1 = self.board("scr1", title=f1)
        d10, p10 = self.board("scr10", title=f10)
        n = []
        for d, p in ((d1, p1), (d10, p10)):
            got = self.screens_door(d, p)
            if b"Press (Enter) to continue:" not in got[-200:]:
                raise RuntimeError("the screens did not end at the prompt (see %s)" % d)
            n.append(len(got))
        a1, c1 = self.pairs(lambda: self.screens_door(d1, p1, n[0]), lambda: self.display_cat(f1))
        self.add("1 MiB of 80-column screens, -G, spawn to last byte", a1, c1, "ms",
                 ref_label="cat into the socket")
        a10, c10 = self.pairs(lambda: self.screens_door(d10, p10, n[1]), lambda: self.display_cat(f10))
        sa = [(x - y) / 9 for x, y in zip(a10, a1)]
        sc = [(x - y) / 9 for x, y in zip(c10, c1)]
        self.add("80-column screens, per extra MiB (10 MiB less 1 MiB)", sa, sc, "ms", ref_label="cat")

    def calibrate(self, door, pcb):
        got = self.display_door(door, pcb)
        if b"Press (Enter) to continue:" not in got[-200:]:
            raise RuntimeError("the display did not end at the prompt (see %s)" % door)
        return len(got)

    def fig_display(self):
        f1, f2 = self.display_file(1), self.display_file(2)
        d1, p1 = self.board("disp1", title=f1)
        d2, p2 = self.board("disp2", title=f2)
        n1, n2 = self.calibrate(d1, p1), self.calibrate(d2, p2)
        a1, c1 = self.pairs(lambda: self.display_door(d1, p1, n1), lambda: self.display_cat(f1))
        self.add("1 MiB display, spawn to last byte", a1, c1, "ms", ref_label="cat into the socket")
        a2, c2 = self.pairs(lambda: self.display_door(d2, p2, n2), lambda: self.display_cat(f2))
        sa = [x - y for x, y in zip(a2, a1)]
        sc = [x - y for x, y in zip(c2, c1)]
        self.add("slope per extra MiB (2 MiB less 1 MiB)", sa, sc, "ms", ref_label="cat")
        self.display_h = (d1, p1, n1, a1)

    def fig_modes(self):
        f1 = self.display_file(1)
        dh, ph, nh, _ = getattr(self, "display_h", (None,) * 4)
        if dh is None:
            dh, ph = self.board("modeH", title=f1)
            nh = self.calibrate(dh, ph)
        for mode, label in (("P", "port mode P"), ("B", "BIOS serial mode")):
            dm, pm = self.board("mode" + mode, mode=mode, title=f1)
            nm = self.calibrate(dm, pm)
            a, h = self.pairs(lambda: self.display_door(dm, pm, nm), lambda: self.display_door(dh, ph, nh))
            self.add(f"1 MiB display, {label}", a, h, "ms", ref_label="the door in mode H")

    def fig_charset(self):
        # The title screen (frames, big letters: mostly PC glyphs) repeated to
        # 1 MiB, to a UTF-8 caller against the same door to a CP437 caller.
        path = os.path.join(self.work, "glyphs1.scr")
        with open(os.path.join(ROOT, "sample", "door", "vorlane1.scr"), "rb") as f:
            one = f.read()
        with open(path, "wb") as f:
            f.write((one * ((1 << 20) // len(one) + 1))[: 1 << 20])
        d, p = self.board("u8", title=path)
        utf8 = {"TAV_CHARSET": "utf8"}

        # The title never stops at a More prompt (each copy clears the
        # screen), so the typed-ahead NS answers the prompt after it and the
        # display ends at the help question.
        def length(env=None):
            got = self.display_door(d, p, env=env)
            if b"Do you need help?" not in got[-200:]:
                raise RuntimeError("the display did not end at the help question (see %s)" % d)
            return len(got)
        nc, nu = length(), length(utf8)
        a, c = self.pairs(lambda: self.display_door(d, p, nu, env=utf8), lambda: self.display_door(d, p, nc))
        self.add("1 MiB of PC glyphs to a UTF-8 caller", a, c, "ms",
                 note=f"{nu / nc:.2f}x the bytes", ref_label="the same door to a CP437 caller")

    @staticmethod
    def schedstat(pid):
        with open(f"/proc/{pid}/schedstat") as f:
            run_ns, _, slices = f.read().split()
        with open(f"/proc/{pid}/status") as f:
            # A wake-up is a sleep ended: one voluntary switch each.
            sw = sum(int(l.split()[1]) for l in f if l.startswith("voluntary_ctxt_switches"))
        return int(run_ns), sw

    def idle_doors(self, n, seconds):
        """n doors at the prompt after the title; CPU ns and wake-ups over `seconds`."""
        procs = []
        for _ in range(n):
            # A board for each door, as each node has its own files (and
            # SYSTEM_DIR stays within 38 characters).
            self.idle_boards = getattr(self, "idle_boards", 0) + 1
            d, p = self.board(f"i{self.idle_boards}")
            caller, door_side = self.socket_pair()
            pid, _ = self.spawn_door(d, p, door_side)
            door_side.close()
            procs.append((pid, caller))
        for pid, caller in procs:
            got, _ = self.read_until(caller, mark=b"Press (Enter) to continue:")
            if b"Press (Enter) to continue:" not in got:
                raise RuntimeError(f"an idle door did not reach its prompt (see {d})")
        time.sleep(1)  # the prompt is drained and the wait begun
        before = [self.schedstat(pid) for pid, _ in procs]
        time.sleep(seconds)
        after = [self.schedstat(pid) for pid, _ in procs]
        for pid, caller in procs:
            self.finish(pid)
            caller.close()
        cpu = sum(a[0] - b[0] for a, b in zip(after, before))
        wakes = sum(a[1] - b[1] for a, b in zip(after, before))
        return cpu, wakes

    def idle_cat(self, seconds):
        caller, door_side = self.socket_pair()
        pid, _ = self.spawn([self.cat], stdin=door_side.fileno())
        door_side.close()
        time.sleep(0.3)
        b = self.schedstat(pid)
        time.sleep(seconds)
        a = self.schedstat(pid)
        caller.close()
        self.finish(pid)
        return a[0] - b[0], a[1] - b[1]

    def fig_idle(self, seconds=4):
        door, ref = [], []
        dw, rw = [], []
        for _ in range(3):
            cpu, w = self.idle_doors(1, seconds)
            door.append(cpu / seconds / 1e9 * 100)
            dw.append(w / seconds)
            cpu, w = self.idle_cat(seconds)
            ref.append(cpu / seconds / 1e9 * 100)
            rw.append(w / seconds)
        self.add("idle at a prompt: wake-ups a second", dw, rw, "/s", ratio=False,
                 ref_label="cat blocked on a silent socket")
        self.add("idle at a prompt: share of a core", door, ref, "%", ratio=False,
                 ref_label="cat blocked on a silent socket")
        cpu, w = self.idle_doors(50, seconds)
        self.add("50 idle doors: share of one core", [cpu / seconds / 1e9 * 100], [], "%", ratio=False,
                 note=f"{w / seconds:.0f} wake-ups a second in all")

    def monitor_env(self, on):
        """A fresh monitor directory (the door listens there), or one the door
        refuses (a file), so it runs without a socket."""
        path = os.path.join(self.work, f"mon-{time.time_ns()}")
        if not on:
            open(path, "w").close()
        return {"TAV_MONITOR_DIR": path}

    @staticmethod
    def watch_monitor(path):
        """Connects as a watching monitor once the socket is there; a thread
        reads whatever the door sends."""
        import threading
        deadline = time.time() + 10
        while not os.path.exists(path):
            if time.time() > deadline:
                raise RuntimeError("no monitor socket at " + path)
            time.sleep(0.0005)
        while True:
            s = socket.socket(socket.AF_UNIX)
            try:
                s.connect(path)
                break
            except ConnectionRefusedError:  # bound, not yet listening
                s.close()
                if time.time() > deadline:
                    raise
                time.sleep(0.0005)
        s.sendall(b"TAVMON1W")

        def drain():
            try:
                while s.recv(1 << 16):
                    pass
            except OSError:
                pass
        threading.Thread(target=drain, daemon=True).start()
        return s

    def idle_door_env(self, env, seconds):
        # Short names: the host's file names hold 50 characters.
        self.idle_boards = getattr(self, "idle_boards", 0) + 1
        d, p = self.board(f"im{self.idle_boards}")
        caller, door_side = self.socket_pair()
        pid, _ = self.spawn_door(d, p, door_side, env)
        door_side.close()
        self.read_until(caller, mark=b"Press (Enter) to continue:")
        time.sleep(0.3)
        b = self.schedstat(pid)
        time.sleep(seconds)
        a = self.schedstat(pid)
        self.finish(pid)
        caller.close()
        return (a[0] - b[0]) / seconds / 1e9 * 100, (a[1] - b[1]) / seconds

    def fig_monitor(self, seconds=4):
        f1 = self.display_file(1)
        d, p = self.board("mon1", title=f1)
        n = self.calibrate(d, p)
        a, c = self.pairs(lambda: self.display_door(d, p, n, self.monitor_env(True)),
                          lambda: self.display_door(d, p, n, self.monitor_env(False)))
        self.add("1 MiB display, monitor socket open, none attached", a, c, "ms",
                 ref_label="the door without a monitor socket")

        def watched():
            env = self.monitor_env(True)
            return self.display_door(d, p, n, env, watch=os.path.join(env["TAV_MONITOR_DIR"], "node1.sock"))
        a, c = self.pairs(watched, lambda: self.display_door(d, p, n, self.monitor_env(True)))
        self.add("1 MiB display, one monitor watching", a, c, "ms", ref_label="no monitor attached")
        on_cpu, on_w, off_cpu, off_w = [], [], [], []
        for _ in range(3):
            cpu, w = self.idle_door_env(self.monitor_env(True), seconds)
            on_cpu.append(cpu)
            on_w.append(w)
            cpu, w = self.idle_door_env(self.monitor_env(False), seconds)
            off_cpu.append(cpu)
            off_w.append(w)
        self.add("idle, monitor socket open: wake-ups a second", on_w, off_w, "/s", ratio=False,
                 ref_label="the door without a monitor socket")
        self.add("idle, monitor socket open: share of a core", on_cpu, off_cpu, "%", ratio=False,
                 ref_label="the door without a monitor socket")

    def players_file(self, n):
        path = os.path.join(self.work, f"players{n}.usr")
        rec = struct.Struct("<B24sllB8sh")
        with open(path, "wb") as f:
            f.write(rec.pack(5, b"SYSOP".ljust(24, b"\0"), 0, 0, 0, b"\0" * 8, 0))
            chunk = bytearray()
            for i in range(1, n):
                name = b"PLAYER %07d" % i
                won = i % 37
                chunk += rec.pack(len(name), name.ljust(24), won + i % 11, won, 8, b"12-01-26", 1)
                if len(chunk) > 1 << 20:
                    f.write(chunk)
                    chunk = bytearray()
            f.write(chunk)
        return path

    def start_visit(self, door, pcb, size, keys):
        """A new caller's visit begun: the door spawned, `keys` typed once
        it talks (keys before it opens the port are not kept)."""
        os.truncate(os.path.join(door, "vorlane.usr"), size)  # the last visit's new caller goes
        caller, door_side = self.socket_pair()
        pid, t0 = self.spawn_door(door, pcb, door_side)
        door_side.close()
        caller.settimeout(30)
        caller.recv(1)
        caller.sendall(keys)
        return caller, pid, t0

    def visit_door(self, door, pcb, size):
        # The title's prompt, no help, quit the game, the results' prompt.
        caller, pid, t0 = self.start_visit(door, pcb, size, b"\r\rQ\r\r")
        self.read_until(caller)  # to the hang-up
        self.finish(pid, None)
        t1 = now()
        caller.close()
        if os.path.getsize(os.path.join(door, "vorlane.usr")) != size + 44:
            raise RuntimeError("the visit did not add the caller")
        return t1 - t0

    def visit_peak_kb(self, door, pcb, size):
        """The door's peak memory in a visit, read while it waits at the
        results' prompt, after its first pass over vorlane.usr (the second
        uses the same buffer). A spawned child's ru_maxrss would count the
        spawning Python's pages."""
        caller, pid, _ = self.start_visit(door, pcb, size, b"\r\rQ\r")
        self.read_until(caller, mark=b"Try your luck again later.")
        with open(f"/proc/{pid}/status") as f:
            peak = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
        caller.sendall(b"\r")
        self.read_until(caller)
        self.finish(pid, None)
        caller.close()
        return peak

    def cat_file(self, path):
        pid, t0 = self.spawn([self.cat, path])
        os.waitpid(pid, 0)
        return now() - t0

    def fig_visit(self, n=1_000_000):
        usr = self.players_file(n)
        size = os.path.getsize(usr)
        d, p = self.board("visit", usr=usr)
        # cat reads the very file the door reads: how a file was written (one
        # big write, or a copy) changes what reading it costs.
        door_usr = os.path.join(d, "vorlane.usr")

        def cat_door_file():
            os.truncate(door_usr, size)
            return self.cat_file(door_usr)
        # A visit is short and the machine's noise large: more pairs.
        a, c = self.pairs(lambda: self.visit_door(d, p, size), cat_door_file, runs=max(self.runs, 15))
        self.add(f"whole visit, {n:,} players", a, c, "ms",
                 note=f"peak memory {self.visit_peak_kb(d, p, size)} KB", ref_label="cat of vorlane.usr")

    def startup_ref(self):
        exe = os.path.join(self.work, "startup_ref")
        if not os.path.exists(exe):
            subprocess.run(["cc", "-O2", "-o", exe, os.path.join(ROOT, "bench", "startup_ref.c")], check=True)
        return exe

    def first_byte_door(self, door, pcb):
        caller, door_side = self.socket_pair()
        pid, t0 = self.spawn_door(door, pcb, door_side)
        door_side.close()
        caller.settimeout(30)
        b = caller.recv(1)
        t1 = now()
        self.finish(pid)
        caller.close()
        if not b:
            raise RuntimeError("the door sent nothing")
        return t1 - t0

    def first_byte_ref(self, exe, door, pcb):
        caller, door_side = self.socket_pair()
        null = os.open(os.devnull, os.O_RDWR)
        fd = door_side.fileno()
        acts = [(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, null, 1),
                (os.POSIX_SPAWN_DUP2, null, 2), (os.POSIX_SPAWN_DUP2, fd, 3)]
        cwd = os.getcwd()
        os.chdir(door)
        shutil.copy(os.path.join(os.path.dirname(pcb), "PCBOARD.SYS"), os.path.join(pcb, "PCBOARD.SYS"))
        t0 = now()
        pid = os.posix_spawn(exe, [exe, "vorlane.cfg", pcb], {"PATH": "/usr/bin:/bin"}, file_actions=acts)
        os.chdir(cwd)
        os.close(null)
        door_side.close()
        caller.settimeout(30)
        b = caller.recv(1)
        t1 = now()
        os.waitpid(pid, 0)
        caller.close()
        if not b:
            raise RuntimeError("the reference sent nothing")
        return t1 - t0

    def fig_startup(self):
        exe = self.startup_ref()
        d, p = self.board("start")
        a, c = self.pairs(lambda: self.first_byte_door(d, p), lambda: self.first_byte_ref(exe, d, p),
                          runs=max(self.runs, 15))
        self.add("spawn to first byte", a, c, "ms", ref_label="C program reading the same files")

    # ---- doors finishing together, and the node picker -------------------

    def built(self, src, name, *flags):
        exe = os.path.join(self.work, name)
        if not os.path.exists(exe):
            subprocess.run(["cc", "-O2", *flags, "-o", exe, os.path.join(ROOT, "bench", src)] +
                           (["-ldl"] if "-shared" in flags else []), check=True)
        return exe

    def together_board(self, n, players):
        base = os.path.join(self.work, "together")
        door = os.path.join(base, "door")
        os.makedirs(door)
        for f in ("vorlane1.scr", "vorlane2.scr", "vorlane.hlp"):
            shutil.copy(os.path.join(ROOT, "sample", "door", f), door)
        with open(os.path.join(door, "vorlane.cfg"), "w", newline="") as f:
            f.write("H\r\nBench BBS\r\n\r\n\r\n\r\n1\r\nblt\r\n1000\r\n")
        for i in range(1, n + 1):
            node = os.path.join(base, "nodes", f"node{i}")
            os.makedirs(node)
            with open(os.path.join(node, "DOOR32.SYS"), "w", newline="") as f:
                f.write("\r\n".join(["2", "3", "0", "bench", str(i), f"BENCH {i}", f"BENCH {i}",
                                     "10", "30", "1", str(i)]) + "\r\n")
        os.makedirs(os.path.join(base, "mon"), mode=0o700)
        return base, door, self.players_file(players)

    @staticmethod
    def reset_door(door, usr):
        shutil.copy(usr, os.path.join(door, "vorlane.usr"))
        for f in ("blt", "bltg"):
            if os.path.exists(os.path.join(door, f)):
                os.unlink(os.path.join(door, f))

    @staticmethod
    def waits(log):
        """Each process's time in lock calls that waited, in ns."""
        per = {}
        with open(log) as f:
            for line in f:
                pid, ns = line.split()[:2]
                per[pid] = per.get(pid, 0) + int(ns)
        if os.environ.get("KEEP"):
            os.rename(log, log + f".{now()}")
        else:
            os.unlink(log)
        return list(per.values())

    @staticmethod
    def pss_kb(pid):
        kb = {}
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                part = line.split()
                if part[0] in ("Rss:", "Pss:"):
                    kb[part[0]] = int(part[1])
        return kb["Pss:"], kb["Rss:"]

    def together_doors(self, base, door, usr, n, shim, memory=None):
        self.reset_door(door, usr)
        log = os.path.join(base, "waits.log")
        env = {"PATH": "/usr/bin:/bin", "TAV_COM1": "fd:3", "TAV_CHARSET": "cp437", "TAV_CONSOLE": "none",
               "HOME": self.work, "TAV_MONITOR_DIR": os.path.join(base, "mon"), "LD_PRELOAD": shim,
               "LOCKWAIT_LOG": log}
        null = os.open(os.devnull, os.O_RDWR)
        doors = []
        for i in range(1, n + 1):
            caller, door_side = self.socket_pair()
            acts = [(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, null, 1),
                    (os.POSIX_SPAWN_DUP2, null, 2), (os.POSIX_SPAWN_DUP2, door_side.fileno(), 3)]
            cwd = os.getcwd()
            os.chdir(door)
            try:
                pid = os.posix_spawn(self.door, [self.door, "vorlane.cfg",
                                                 os.path.join(base, "nodes", f"node{i}", "DOOR32.SYS")],
                                     env, file_actions=acts)
            finally:
                os.chdir(cwd)
            door_side.close()
            doors.append((pid, caller))
        os.close(null)
        for pid, caller in doors:
            got, _ = self.read_until(caller, mark=b"Press (Enter) to continue:")
            if b"Press (Enter) to continue:" not in got:
                raise RuntimeError("a door did not reach its title prompt")
        if memory is not None:
            memory.extend(self.pss_kb(pid) for pid, _ in doors)
        if os.path.exists(log):
            os.unlink(log)  # the start's waits are not the end's
        t0 = now()
        for _, caller in doors:
            caller.sendall(b"\r\rQ\r\r")  # title, no help, give up, no more, the results
        for pid, _ in doors:
            os.waitpid(pid, 0)
        t1 = now()
        for _, caller in doors:
            caller.close()
        if os.path.getsize(os.path.join(door, "vorlane.usr")) != os.path.getsize(usr) + 44 * n:
            raise RuntimeError("not every visit reached the statistics")
        self.last_waits = self.waits(log) if os.path.exists(log) else [0]
        return t1 - t0

    def together_ref(self, base, door, usr, n, shim, ref):
        self.reset_door(door, usr)
        log = os.path.join(base, "waits.log")
        env = {"PATH": "/usr/bin:/bin", "LD_PRELOAD": shim, "LOCKWAIT_LOG": log}
        gate_r, gate_w = os.pipe()
        null = os.open(os.devnull, os.O_RDWR)
        acts = [(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, null, 1),
                (os.POSIX_SPAWN_DUP2, gate_r, 4)]
        cwd = os.getcwd()
        os.chdir(door)
        try:
            pids = [os.posix_spawn(ref, [ref, f"BENCH {i}", "blt"], env, file_actions=acts)
                    for i in range(1, n + 1)]
        finally:
            os.chdir(cwd)
        os.close(null)
        os.close(gate_r)
        time.sleep(0.3)  # all of them at the gate
        t0 = now()
        os.close(gate_w)
        for pid in pids:
            _, st = os.waitpid(pid, 0)
            if st:
                raise RuntimeError("stats_ref failed")
        t1 = now()
        if os.path.getsize(os.path.join(door, "vorlane.usr")) != os.path.getsize(usr) + 44 * n:
            raise RuntimeError("stats_ref lost a record")
        self.last_waits = self.waits(log) if os.path.exists(log) else [0]
        return t1 - t0

    def fig_together(self, n=200, players=1000):
        shim = self.built("lockwait.c", "lockwait.so", "-shared", "-fPIC")
        ref = self.built("stats_ref.c", "stats_ref")
        base, door, usr = self.together_board(n, players)
        memory = []
        door_waits, ref_waits = [], []

        def doors():
            t = self.together_doors(base, door, usr, n, shim, memory if not memory else None)
            door_waits.append(self.last_waits)
            return t

        def refs():
            t = self.together_ref(base, door, usr, n, shim, ref)
            ref_waits.append(self.last_waits)
            return t
        a, c = self.pairs(doors, refs, runs=min(self.runs, 7))
        del door_waits[0], ref_waits[0]  # the warm-up pair
        self.add(f"{n} doors finishing together [visits/s: door {n / (statistics.median(a) / 1e9):.0f}, "
                 f"C {n / (statistics.median(c) / 1e9):.0f}]", a, c, "ms",
                 ref_label="C program, same file work and locks")

        def pct(runs, q):
            # Each run's percentile of the processes' waits, in ns.
            out = []
            for w in runs:
                w = sorted(w)
                out.append(w[min(len(w) - 1, int(q * len(w)))])
            return out
        self.add("  lock wait p50 a door", pct(door_waits, 0.5), pct(ref_waits, 0.5), "ms", ratio=False,
                 ref_label="C program")
        self.add("  lock wait p99 a door", pct(door_waits, 0.99), pct(ref_waits, 0.99), "ms", ratio=False,
                 ref_label="C program")
        self.add(f"  memory a door at its prompt, Pss [Rss median {statistics.median(r for _, r in memory)} KB]",
                 [p for p, _ in memory], [], "KB", ratio=False)

    def pick_node(self, picker, fd, state, hint):
        with open(os.path.join(state, "callers"), "w") as f:
            f.write(f"0 {hint}\n")
        out_r, out_w = os.pipe()
        null = os.open(os.devnull, os.O_RDWR)
        acts = [(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, out_w, 1),
                (os.POSIX_SPAWN_DUP2, null, 2), (os.POSIX_SPAWN_DUP2, fd, 9)]
        t0 = now()
        pid = os.posix_spawn(picker, [picker, "9", "1000", state], {"PATH": "/usr/bin:/bin"}, file_actions=acts)
        os.close(out_w)
        got = os.read(out_r, 64)
        os.waitpid(pid, 0)
        t1 = now()
        os.close(out_r)
        os.close(null)
        if not got:
            raise RuntimeError("vorlane-node gave no node")
        return t1 - t0

    def fig_node_pick(self, busy=500):
        import fcntl
        picker = os.path.join(self.build, "vorlane-node")
        if not os.access(picker, os.X_OK):
            raise RuntimeError(f"{picker} is missing")
        state = os.path.join(self.work, "nodes")
        os.makedirs(state)
        lock = os.path.join(state, "nodes.lock")
        F_OFD_SETLK = 37
        held = []
        for i in range(busy):
            fd = os.open(lock, os.O_RDWR | os.O_CREAT, 0o600)
            fcntl.fcntl(fd, F_OFD_SETLK, struct.pack("hhqqi", fcntl.F_WRLCK, os.SEEK_SET, i, 1, 0))
            held.append(fd)
        # The empty board: a file of its own with nobody on it.
        empty = os.path.join(self.work, "nodes-empty")
        os.makedirs(empty)

        def one(where, hint):
            fd = os.open(os.path.join(where, "nodes.lock"), os.O_RDWR | os.O_CREAT, 0o600)
            try:
                return self.pick_node(picker, fd, where, hint)
            finally:
                os.close(fd)  # the visit ends at once
        runs = max(self.runs, 15)
        a, c = self.pairs(lambda: one(state, busy), lambda: one(empty, 0), runs=runs)
        self.add(f"node pick, {busy} of 1,000 busy", a, c, "ms", ref_label="none busy")
        a, c = self.pairs(lambda: one(state, 0), lambda: one(empty, 0), runs=runs)
        self.add(f"node pick, {busy} busy ahead of the last given", a, c, "ms", ref_label="none busy")
        for fd in held:
            os.close(fd)

    # ---- the table -------------------------------------------------------

    def table(self):
        def fmt(xs, unit):
            if not xs:
                return "-"
            k = 1e6 if unit == "ms" else 1
            m = statistics.median(xs) / k
            lo, hi = min(xs) / k, max(xs) / k
            p = 2 if unit == "ms" else (3 if unit == "%" else 1)
            return f"{m:.{p}f} ({lo:.{p}f}-{hi:.{p}f})"
        out = []
        head = ("figure", "door: median (min-max)", "reference: median (min-max)", "ratio: median (min-max)")
        for name, door, ref, unit, note, ratio, ref_label in self.rows:
            r = "-"
            if ratio and ref:
                rs = [x / y for x, y in zip(door, ref) if y > 0]
                if rs:
                    r = f"{statistics.median(rs):.2f}x ({min(rs):.2f}-{max(rs):.2f})"
            refs = fmt(ref, unit) + (f" {unit}" if ref else "") + (f" [{ref_label}]" if ref_label else "")
            out.append((name + (f" [{note}]" if note else ""), fmt(door, unit) + f" {unit}", refs, r))
        w = [max(len(r[i]) for r in out + [head]) for i in range(4)]
        lines = [" | ".join(h.ljust(w[i]) for i, h in enumerate(head)),
                 "-+-".join("-" * x for x in w)]
        for r in out:
            lines.append(" | ".join(c.ljust(w[i]) for i, c in enumerate(r)))
        return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.environ.get("BUILD", os.path.join(ROOT, "build")))
    # Pairs are cheap next to the idle figures' fixed seconds, and the VM's
    # speed wanders: 15 keep one slow stretch from moving a median.
    ap.add_argument("--runs", type=int, default=int(os.environ.get("RUNS", "15")))
    ap.add_argument("--only", default="")
    args = ap.parse_args()
    build = args.build if os.path.isabs(args.build) else os.path.join(ROOT, args.build)
    b = Bench(build, args.runs)
    figures = [("display", b.fig_display), ("screens", b.fig_screens), ("modes", b.fig_modes),
               ("charset", b.fig_charset), ("idle", b.fig_idle), ("visit", b.fig_visit), ("startup", b.fig_startup),
               ("monitor", b.fig_monitor), ("together", b.fig_together), ("node", b.fig_node_pick)]
    only = set(filter(None, args.only.split(",")))
    start = time.time()
    try:
        for name, fn in figures:
            if only and name not in only:
                continue
            print(f"... {name}", file=sys.stderr, flush=True)
            fn()
    finally:
        b.close()
    print(f"{time.strftime('%Y-%m-%d %H:%M')} on {os.uname().nodename}, {os.cpu_count()} processors, "
          f"{b.runs} pairs a figure{'' if b.runs >= 15 else ', at least 15 for the visit and start-up'} "
          "(A B A B ..., after a warm-up pair); "
          f"{time.time() - start:.0f} s")
    print(b.table())


if __name__ == "__main__":
    main()
