#!/usr/bin/env python3
"""Key-to-screen time of a loopback TCP caller, on the real door binary.

A telnet caller on 127.0.0.1 plays to the game's prompt, then types R Enter
(redisplay: the whole board comes back, several kilobytes in many writes)
and a digit with Backspace (one short echo each) again and again. Each figure
is the time from the key leaving the caller to the last byte of the answer
(the prompt's own end), as the caller sees it. Nothing passes or fails.

  handed over  the caller's socket is accepted here and handed to the door
               as descriptor 3, as boards do (DOOR32.SYS comm type 2, or
               TAV_COM1=telnet:fd:3 with --pcboard); the socket is left as
               accepted, Nagle on, as a board leaves it
  reference    the door accepts the same caller itself
               (TAV_COM1=telnet:listen:PORT)

Before the door set TCP_NODELAY on sockets it is handed, the handed-over
redisplay took about 40 ms longer than the reference (Nagle's wait for the
caller's delayed ACK). --door OLD_BINARY --pcboard measures an older build
the same way.

Usage: bench/key_to_screen.py [--build DIR] [--door BINARY] [--pcboard] [--rounds N]
"""

import argparse
import os
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROMPT_END = b"[Q]uit  "


class Caller:
    def __init__(self, sock):
        self.s = sock
        self.buf = b""

    def wait_for(self, needle, timeout=20.0, since=0):
        end = time.monotonic() + timeout
        while self.buf.find(needle, since) < 0:
            left = end - time.monotonic()
            if left <= 0:
                raise RuntimeError(f"timed out waiting for {needle!r}; got {self.buf[-300:]!r}")
            r, _, _ = select.select([self.s], [], [], left)
            if r:
                d = self.s.recv(65536)
                if not d:
                    raise RuntimeError(f"door hung up waiting for {needle!r}")
                self.buf += d
        return self.buf.find(needle, since)

    def timed(self, keys, needle):
        """Seconds from sending keys to the needle arriving after them."""
        mark = len(self.buf)
        t0 = time.perf_counter()
        self.s.sendall(keys)
        self.wait_for(needle, since=mark)
        return time.perf_counter() - t0


def board(work, hostsim, drop):
    door = os.path.join(work, "door")
    node = os.path.join(work, "node")
    os.makedirs(door)
    os.makedirs(node)
    for f in ("vorlane1.scr", "vorlane2.scr", "vorlane.hlp"):
        shutil.copy(os.path.join(ROOT, "sample", "door", f), door)
    with open(os.path.join(door, "vorlane.cfg"), "w", newline="") as f:
        f.write(f"B\r\nBench BBS\r\n\r\n\r\n\r\n1\r\n{os.path.join(work, 'blt')}\r\n1000\r\n")
    desc = ["--set", "pcboard.sys.name=BENCH CALLER", "--set", "pcboard.sys.graphics=Y",
            "--set", "pcboard.sys.time_allowed=999"]
    if drop:
        desc += ["--set", "drop.format=door32", "--set", "drop.handle=3"]
    subprocess.run([hostsim, "write", node] + desc, check=True, stdout=subprocess.DEVNULL)
    return door, node


def run_once(binary, door, node, handed_over, rounds):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TAV_CONSOLE": "none",
           "TAV_CHARSET": "cp437", "HOME": door}
    ls = socket.socket()
    ls.bind(("127.0.0.1", 0))
    ls.listen(1)
    port = ls.getsockname()[1]
    pass_fds = ()
    if handed_over:
        caller_sock = socket.create_connection(("127.0.0.1", port))
        door_sock, _ = ls.accept()
        ls.close()
        os.dup2(door_sock.fileno(), 3, inheritable=True)
        door_sock.close()
        pass_fds = (3,)
        if not os.path.exists(os.path.join(node, "DOOR32.SYS")):
            env["TAV_COM1"] = "telnet:fd:3"
    else:
        ls.close()  # the door binds the port itself
        env["TAV_COM1"] = f"telnet:listen:{port}"
    err = open(os.path.join(door, "door.err"), "ab")
    p = subprocess.Popen([binary, "vorlane.cfg", node], cwd=door, env=env, pass_fds=pass_fds,
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
    if handed_over:
        os.close(3)
    else:
        for _ in range(200):
            try:
                caller_sock = socket.create_connection(("127.0.0.1", port))
                break
            except OSError:
                time.sleep(0.02)
    # A caller's client: Nagle off on its own side, delayed ACKs as the kernel does them.
    caller_sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    c = Caller(caller_sock)
    try:
        c.wait_for(b"Press (Enter) to continue:")
        c.s.sendall(b"\r")
        c.wait_for(b"(y/N)")
        c.s.sendall(b"\r")
        c.wait_for(PROMPT_END)
        redisplay, echo = [], []
        for _ in range(rounds):
            redisplay.append(c.timed(b"R\r", PROMPT_END))
            echo.append(c.timed(b"1", b"1"))
            c.timed(b"\b", b"\b \b")
        return redisplay, echo
    finally:
        caller_sock.close()
        try:
            p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
        err.close()


def ms(v):
    return f"{statistics.median(v) * 1000:7.2f} ms (min {min(v) * 1000:.2f}, max {max(v) * 1000:.2f})"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.environ.get("BUILD", os.path.join(ROOT, "build")))
    ap.add_argument("--door", help="door binary (default BUILD/vorlane)")
    ap.add_argument("--pcboard", action="store_true", help="a PCBoard start instead of DOOR32.SYS")
    ap.add_argument("--rounds", type=int, default=30)
    a = ap.parse_args()
    binary = a.door or os.path.join(a.build, "vorlane")
    hostsim = os.path.join(a.build, "tools", "hostsim", "hostsim")
    for x in (binary, hostsim):
        if not os.access(x, os.X_OK):
            sys.exit(f"{x} is missing: run make first")
    print(f"key to screen, loopback telnet caller, {a.rounds} rounds each, {binary}")
    results = {}
    for name, handed in (("handed over", True), ("reference", False)):
        work = tempfile.mkdtemp(prefix="vorlane-k2s-")
        try:
            door, node = board(work, hostsim, drop=handed and not a.pcboard)
            results[name] = run_once(binary, door, node, handed, a.rounds)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    for what, i in (("R Enter (redisplay)", 0), ("one key echo", 1)):
        print(f"  {what}")
        for name in ("handed over", "reference"):
            print(f"    {name:12} {ms(results[name][i])}")


if __name__ == "__main__":
    main()
