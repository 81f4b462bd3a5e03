#!/usr/bin/python3
"""Callers of the public examples at once, on loopback (run by hand; not
part of the test suite).

Starts the three ways in, as a sysop would, on one state directory (one
door directory, one set of nodes): the telnet door (examples/systemd under
systemd-socket-activate), the web door behind its gateway (examples/web:
vorlane-web and the web door's socket) and an sshd of its own on a loopback
port with its own host key and the SSH example's settings (examples/ssh),
never the machine's. Then CALLERS callers (telnet, web and SSH mixed), all
connected together, each play a game to the end of the visit. Checked: every
caller was shown the whole visit and hung up on, every caller is a player in
vorlane.usr with the game counted, each player once, and both bulletins are
whole. Every caller waits at the title until all are there, so all of them
hold a node at once, then all play and leave together.

With --kill K, K of the doors (found among this program's own children's
children) are killed with SIGKILL while the visits end, at random moments:
their callers are hung up on; every other caller still plays to the end,
vorlane.usr keeps whole records with each player once and at least every
finished caller, and both bulletins are whole.

Usage: bench/public_soak.py [--build DIR] [--callers N] [--web N] [--ssh N] [--kill K]
  defaults: 500 callers, of them 150 by the web and 100 by SSH, none killed
"""

import argparse
import base64
import os
import pwd
import random
import re
import signal
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ESC = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")
# What the caller answers, after what the door asks: the title, no help,
# give the game up, no second, the results.
VISIT = [(b"to continue", b"\r"), (b"need help", b"\r"), (b"Strike out", b"Q\r"),
         (b"play again", b"n\r"), (b"to continue", b"\r"), (b"Returning you back", None)]


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_port(port, seconds=20):
    until = time.time() + seconds
    while time.time() < until:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit(f"nothing listens on {port}")


class Telnet:
    """A caller on a telnet byte stream: options refused, IAC taken off."""

    def __init__(self):
        self.state = 0
        self.text = b""

    def feed(self, data, reply):
        out = bytearray()
        for c in data:
            if self.state == 0:
                if c == 255:
                    self.state = 1
                else:
                    out.append(c)
            elif self.state == 1:
                if c == 255:
                    out.append(c)
                    self.state = 0
                elif c in (251, 252, 253, 254):
                    self.state = c
                elif c == 250:
                    self.state = 3
                else:
                    self.state = 0
            elif self.state == 3:
                if c == 255:
                    self.state = 4
            elif self.state == 4:
                self.state = 0 if c == 240 else 3
            else:  # the option of WILL WONT DO DONT: refused
                if self.state == 253:
                    reply(bytes([255, 252, c]))
                elif self.state == 251:
                    reply(bytes([255, 254, c]))
                self.state = 0
        self.text += bytes(out)


class WebSocket:
    """The page's side of the gateway: binary frames, masked out."""

    def __init__(self, port):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=60)
        key = base64.b64encode(os.urandom(16)).decode()
        self.s.sendall((f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                        f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: binary\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            b = self.s.recv(4096)
            if not b:
                raise RuntimeError("the gateway closed before the WebSocket")
            head += b
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise RuntimeError("the gateway refused the WebSocket: " + head.split(b"\r\n")[0].decode())
        self.buf = head.split(b"\r\n\r\n", 1)[1]

    def send(self, data):
        mask = os.urandom(4)
        n = len(data)
        head = bytes([0x82]) + (bytes([0x80 | n]) if n < 126 else bytes([0x80 | 126]) + struct.pack(">H", n))
        self.s.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def recv(self):
        while True:
            if len(self.buf) >= 2:
                op, n = self.buf[0] & 0x0F, self.buf[1] & 0x7F
                at = 2
                if n == 126:
                    n, at = struct.unpack(">H", self.buf[2:4])[0], 4
                elif n == 127:
                    n, at = struct.unpack(">Q", self.buf[2:10])[0], 10
                if len(self.buf) >= at + n:
                    payload, self.buf = self.buf[at:at + n], self.buf[at + n:]
                    if op == 8:
                        return b""
                    if op in (0, 1, 2):
                        return payload
                    continue  # ping, pong
            b = self.s.recv(65536)
            if not b:
                return b""
            self.buf += b

    def close(self):
        self.s.close()


def play(kind, connect, together):
    """One caller's visit; an error text, or None. Every caller waits at the
    title for all the others to be there: then all of them are in the door
    at once."""
    try:
        io = connect()
        t = Telnet() if kind != "ssh" else None
        seen = b""
        step = 0
        deadline = time.time() + 300
        while step < len(VISIT):
            if time.time() > deadline:
                return f"{kind}: timed out waiting for {VISIT[step][0]!r}"
            data = io.recv()
            if not data:
                return f"{kind}: hung up before {VISIT[step][0]!r}: ...{ESC.sub(b'', seen)[-200:]!r}"
            if t:
                t.feed(data, io.send)
                seen, t.text = seen + t.text, b""
            else:
                seen += data
            plain = ESC.sub(b"", seen)
            while step < len(VISIT) and VISIT[step][0] in plain:
                plain = plain.split(VISIT[step][0], 1)[1]
                seen = plain  # what came after the prompt is looked at next
                if step == 0:
                    together.wait()
                if VISIT[step][1]:
                    io.send(VISIT[step][1])
                step += 1
        while io.recv():  # to the hang-up
            pass
        io.close()
        return None
    except Exception as e:  # noqa: BLE001 - every failure is a caller's result
        return f"{kind}: {e}"


class TelnetIO:
    def __init__(self, port):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=60)

    def send(self, b):
        self.s.sendall(b)

    def recv(self):
        return self.s.recv(65536)

    def close(self):
        self.s.close()


class SshIO:
    def __init__(self, argv, env):
        self.p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=env, bufsize=0)

    def send(self, b):
        self.p.stdin.write(b)

    def recv(self):
        return os.read(self.p.stdout.fileno(), 65536)

    def close(self):
        self.p.stdin.close()
        self.p.wait(timeout=30)


def doors_below(roots, door):
    """The door processes among the descendants of `roots`."""
    parent = {}
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open(f"/proc/{d}/stat") as f:
                    parent[int(d)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
    found = []
    for pid in parent:
        p, seen = pid, 0
        while p > 1 and p not in roots and seen < 64:
            p, seen = parent.get(p, 0), seen + 1
        if p in roots:
            try:
                if os.readlink(f"/proc/{pid}/exe") == door:
                    found.append(pid)
            except OSError:
                pass
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.environ.get("BUILD", os.path.join(ROOT, "build")))
    ap.add_argument("--callers", type=int, default=500)
    ap.add_argument("--web", type=int, default=150)
    ap.add_argument("--ssh", type=int, default=100)
    ap.add_argument("--kill", type=int, default=0)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    door = os.path.join(build, "vorlane")
    for x in (door, os.path.join(build, "vorlane-node"), "/usr/bin/systemd-socket-activate", "/usr/sbin/sshd",
              "/usr/bin/ssh", "/usr/bin/ssh-keygen"):
        if not os.access(x, os.X_OK):
            sys.exit(f"{x} is missing (make; Debian's systemd, openssh-server, openssh-client, websockify)")
    work = tempfile.mkdtemp(prefix="vorlane-soak-")
    home = os.path.join(work, "home")
    os.makedirs(home)
    procs = []
    ok = False
    # Room for every caller at once: the nodes, and this program's sockets.
    import resource
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, 8 * args.callers + 256)), hard))
    common = {"VORLANE_HOME": home, "VORLANE": door, "VORLANE_SAMPLE": os.path.join(ROOT, "sample", "door"),
              "VORLANE_NODES": "1000", "TAV_MONITOR_DIR": os.path.join(work, "monitor"), "PATH": "/usr/bin:/bin"}
    env_args = []
    for k, v in common.items():
        env_args += ["-E", f"{k}={v}"]
    try:
        log = open(os.path.join(work, "servers.log"), "w")
        telnet_port, web_door_port, web_port, ssh_port = free_port(), free_port(), free_port(), free_port()
        procs.append(subprocess.Popen(["/usr/bin/systemd-socket-activate", "-l", f"127.0.0.1:{telnet_port}",
                                       "--accept", *env_args, os.path.join(ROOT, "examples/systemd/vorlane-telnet")],
                                      stdout=log, stderr=log))
        procs.append(subprocess.Popen(["/usr/bin/systemd-socket-activate", "-l", f"127.0.0.1:{web_door_port}",
                                       "--accept", *env_args, os.path.join(ROOT, "examples/web/vorlane-web-door")],
                                      stdout=log, stderr=log))
        webdir = os.path.join(work, "web")
        os.makedirs(webdir)
        procs.append(subprocess.Popen(["/usr/bin/python3", os.path.join(ROOT, "examples/web/vorlane-web"),
                                       "--listen", f"127.0.0.1:{web_port}", "--door", f"127.0.0.1:{web_door_port}",
                                       "--web", webdir], stdout=log, stderr=log))
        # The SSH example's sshd, on loopback, with keys of its own; this
        # user stands for the play account and logs in by key.
        user = pwd.getpwuid(os.getuid()).pw_name
        for k in ("host_key", "client_key"):
            subprocess.run(["/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(work, k)],
                           check=True)
        shutil.copy(os.path.join(work, "client_key.pub"), os.path.join(work, "authorized_keys"))
        if os.getuid() == 0:
            os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
        c = open(os.path.join(ROOT, "examples/ssh/sshd_config")).read()
        subs = [(r"^Port .*$", f"Port {ssh_port}\nListenAddress 127.0.0.1"),
                (r"^HostKey .*$", f"HostKey {work}/host_key"), (r"^PidFile .*$", f"PidFile {work}/sshd.pid"),
                (r"^AllowUsers play$", f"AllowUsers {user}"), (r"^Match User play$", f"Match User {user}"),
                (r"^UsePAM yes$", "UsePAM no"), (r"^PasswordAuthentication yes$", "PasswordAuthentication no"),
                (r"^MaxStartups .*$", "MaxStartups 200:30:400"),
                (r"^PubkeyAuthentication no$",
                 f"PubkeyAuthentication yes\nAuthorizedKeysFile {work}/authorized_keys\nStrictModes no"),
                (r"^    ForceCommand .*$",
                 f"    ForceCommand {ROOT}/examples/ssh/vorlane-ssh\n    SetEnv " +
                 " ".join(f"{k}={v}" for k, v in common.items() if k != "PATH"))]
        if os.getuid() == 0:
            subs.append((r"^PermitRootLogin no$", "PermitRootLogin yes"))
        for pat, rep in subs:
            c = re.sub(pat, rep.replace("\\", "\\\\"), c, flags=re.M)
        with open(os.path.join(work, "sshd_config"), "w") as f:
            f.write(c)
        procs.append(subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", os.path.join(work, "sshd_config")],
                                      stdout=log, stderr=log))
        for p in (telnet_port, web_port, ssh_port):
            wait_port(p)

        ssh_argv = ["/usr/bin/ssh", "-tt", "-p", str(ssh_port), "-i", os.path.join(work, "client_key"),
                    "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes",
                    "-o", "LogLevel=ERROR", f"{user}@127.0.0.1"]
        ssh_env = {"PATH": "/usr/bin:/bin", "TERM": "syncterm", "HOME": work}
        kinds = ["ssh"] * args.ssh + ["web"] * args.web + ["telnet"] * (args.callers - args.ssh - args.web)
        # Spread the kinds over the crowd.
        kinds = [kinds[(i * 7919) % len(kinds)] for i in range(len(kinds))] if len(kinds) % 7919 else kinds
        results = [None] * len(kinds)
        # Connections are let in a few at a time (sshd's start-ups, the
        # listeners' backlogs); the visits then run side by side.
        opening = threading.Semaphore(24)

        def caller(i, kind):
            def connect():
                with opening:
                    if kind == "telnet":
                        return TelnetIO(telnet_port)
                    if kind == "web":
                        return WebSocket(web_port)
                    return SshIO(ssh_argv, ssh_env)
            results[i] = play(kind, connect, together)

        t0 = time.time()
        together_at = None

        killed = []

        def killer(doors):
            for pid in random.Random(25).sample(doors, min(args.kill, len(doors))):
                time.sleep(random.random() * 0.002)
                try:
                    os.kill(pid, signal.SIGKILL)
                    killed.append(pid)
                except ProcessLookupError:
                    pass

        def all_in():
            nonlocal together_at
            together_at = time.time()
            if args.kill:
                # Found before anyone goes on (the doors were started below
                # sshd and the two activators), killed while the visits end.
                doors = doors_below({p.pid for p in procs}, os.path.realpath(door))
                threading.Thread(target=killer, args=(doors,)).start()
        together = threading.Barrier(len(kinds), action=all_in, timeout=600)
        threads = [threading.Thread(target=caller, args=(i, k)) for i, k in enumerate(kinds)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        took = time.time() - t0
        time.sleep(0.5)  # the killer's last

        failed = [r for r in results if r]
        usr = open(os.path.join(home, "door", "vorlane.usr"), "rb").read()
        names = []
        for at in range(0, len(usr) - len(usr) % 44, 44):
            n = usr[at]
            played = struct.unpack("<i", usr[at + 25:at + 29])[0]
            if played > 0:
                names.append(usr[at + 1:at + 1 + n])
        head = b"\x1b[40m\x1b[2J\x1b[0m\r\n"
        bulletins_whole = all(
            b.startswith(head) and (b.endswith(b"%\r\n") or b.endswith(b"No Winners yet!!!!"))
            for b in (open(os.path.join(home, "door", f), "rb").read() for f in ("vorblt", "vorbltg")))
        print(f"{len(kinds)} callers ({args.callers - args.ssh - args.web} telnet, {args.web} web, {args.ssh} SSH), "
              f"all at the title together after {together_at - t0:.1f} s, all gone {took:.1f} s from the start: "
              f"{len(kinds) - len(failed)} played to the end" + (f", {len(killed)} doors killed" if args.kill else ""))
        for r in failed[:20 if not args.kill else 0]:
            print("  " + r)
        print(f"vorlane.usr: {len(usr) % 44 == 0 and 'whole records' or 'a torn record'}, "
              f"{len(names)} players with a game, {len(set(names))} different; "
              f"bulletins {'whole' if bulletins_whole else 'NOT whole'}")
        finished = len(kinds) - len(failed)
        ok = (len(failed) <= len(killed) and len(set(names)) == len(names) and finished <= len(names) <= len(kinds)
              and bulletins_whole and len(usr) % 44 == 0)
        print("all well" if ok else f"FAILED (kept {work})")
        return 0 if ok else 1
    finally:
        for p in procs:
            p.terminate()
        for p in procs:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
        if ok and not os.environ.get("KEEP"):
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
