# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""A stray or hostile client of a running kiv's single-instance socket.

    instance.py close SOCKET               connect and close at once
    instance.py line SOCKET TEXT           send TEXT and a line end, then print what comes
                                           back before the server closes (at most 10 s)
    instance.py flood SOCKET BYTES         send BYTES bytes without a line end (at most 10 s)
    instance.py hold SOCKET SECONDS COUNT [READY]
                                           COUNT connections at once, silent for SECONDS;
                                           READY is written once all are made
    instance.py backlog SOCKET             print how many connections wait on the listening
                                           SOCKET for the server to accept them
    instance.py listen SOCKET LOG [LOCK]   another program posing as kiv: listens on SOCKET,
                                           answers "ok" to every line and notes each
                                           connection in LOG; holds an flock on LOCK; runs
                                           until killed

Each prints one line saying what the server did. The status is 1 when a connection could
not be made: the server must take every one of them, whatever it does with them then.
"""

import os
import socket
import struct
import sys
import time


def connect(path, timeout=5.0):
    """A connection to PATH; while the listener's queue is full (EAGAIN), tried again until
    TIMEOUT."""
    end = time.monotonic() + timeout
    while True:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(timeout)
        try:
            s.connect(path)
            return s
        except BlockingIOError:
            s.close()
            if time.monotonic() >= end:
                raise
            time.sleep(0.001)


def read_until_closed(s, seconds):
    """What the server sends before it closes, and whether it did close in time."""
    data = b""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        s.settimeout(max(0.05, end - time.monotonic()))
        try:
            chunk = s.recv(4096)
        except socket.timeout:
            break
        except (ConnectionResetError, BrokenPipeError):
            return data, True
        if not chunk:
            return data, True
        data += chunk
    return data, False


def cmd_close(path):
    connect(path).close()
    print("connected and closed")


def cmd_line(path, text):
    s = connect(path)
    start = time.monotonic()
    s.sendall(text.encode() + b"\n")
    data, closed = read_until_closed(s, 10)
    s.close()
    print("answer %r; %s" % (data, "closed by the server after %.1f s" % (time.monotonic() - start)
                             if closed else "still open after 10 s"))


def cmd_flood(path, count):
    s = connect(path)
    s.settimeout(10)
    block = b"x" * 65536
    sent = 0
    start = time.monotonic()
    how = "all sent"
    try:
        while sent < count:
            sent += s.send(block[: min(len(block), count - sent)])
    except (BrokenPipeError, ConnectionResetError):
        how = "dropped by the server"
    except socket.timeout:
        how = "the server stopped reading"
    if how == "all sent":
        _, closed = read_until_closed(s, 10)
        how += ", then " + ("closed by the server" if closed else "still open after 10 s")
    s.close()
    print("%s after %d bytes, %.1f s" % (how, sent, time.monotonic() - start))


def cmd_hold(path, seconds, count, ready=None):
    # As many descriptors as the connections need (root may raise the hard limit too).
    import resource
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = count + 64
    if soft < want:
        try:
            resource.setrlimit(resource.RLIMIT_NOFILE, (want, max(hard, want)))
        except (ValueError, OSError):
            resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    held = []
    for _ in range(count):
        try:
            held.append(connect(path))
        except OSError as error:
            print("only %d of %d connections were taken: %s" % (len(held), count, error))
            for s in held:
                s.close()
            return 1
    if ready:
        # Renamed into place, so that a reader never sees it half written.
        with open(ready + ".tmp", "w") as f:
            f.write("%d\n" % count)
        os.replace(ready + ".tmp", ready)
    start = time.monotonic()
    closed_after = []
    open_ones = list(held)
    while open_ones and time.monotonic() - start < seconds:
        still = []
        for s in open_ones:
            s.settimeout(0.01)
            try:
                chunk = s.recv(4096)
            except socket.timeout:
                still.append(s)
                continue
            except (ConnectionResetError, BrokenPipeError):
                chunk = b""
            if chunk:
                still.append(s)
            else:
                closed_after.append(time.monotonic() - start)
        open_ones = still
        time.sleep(max(0.0, min(0.1, seconds - (time.monotonic() - start))))
    for s in held:
        s.close()
    if closed_after:
        print("held %d connections for %g s; the server closed %d of them after %.1f-%.1f s"
              % (count, seconds, len(closed_after), min(closed_after), max(closed_after)))
    else:
        print("held %d connections for %g s; the server closed none" % (count, seconds))
    return 0


def backlog(path):
    """Connections not yet accepted on the listening socket at PATH (None: no such listener).

    Asked of the kernel's socket diagnostics over netlink, the way ss(8) does. The listener is
    found by the file's inode, not by its name: Qt binds in a temporary folder and renames."""
    st = os.stat(path)
    major, minor = os.major(st.st_dev), os.minor(st.st_dev)
    # The device as the kernel keeps it inside (MKDEV), which is how sock_diag reports it.
    want = (st.st_ino, (major << 20) | minor)
    nl = socket.socket(socket.AF_NETLINK, socket.SOCK_DGRAM, 4)  # NETLINK_SOCK_DIAG
    try:
        # unix_diag_req: listening sockets (1 << TCP_LISTEN), with file and queue lengths.
        req = struct.pack("=BBHIIIII", socket.AF_UNIX, 0, 0, 1 << 10, 0, 0x02 | 0x10, 0, 0)
        # nlmsghdr: SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST | NLM_F_DUMP.
        nl.send(struct.pack("=IHHII", 16 + len(req), 20, 0x301, 1, 0) + req)
        while True:
            data = nl.recv(1 << 16)
            off = 0
            while off + 16 <= len(data):
                length, kind = struct.unpack_from("=IH", data, off)
                if kind == 3:  # NLMSG_DONE
                    return None
                if kind == 2:  # NLMSG_ERROR
                    raise OSError(-struct.unpack_from("=i", data, off + 16)[0], "sock_diag")
                vfs = rqlen = None
                # The attributes follow the 16 bytes of nlmsghdr and 16 of unix_diag_msg.
                a = off + 32
                while a + 4 <= off + length:
                    alen, atype = struct.unpack_from("=HH", data, a)
                    if atype == 1:  # UNIX_DIAG_VFS: inode and device of the bound file
                        vfs = struct.unpack_from("=II", data, a + 4)
                    elif atype == 4:  # UNIX_DIAG_RQLEN: a listener's pending connections
                        rqlen = struct.unpack_from("=I", data, a + 4)[0]
                    a += (alen + 3) & ~3
                if vfs == want:
                    return rqlen
                off += (length + 3) & ~3
    finally:
        nl.close()


def cmd_backlog(path):
    n = backlog(path)
    if n is None:
        print("no listening socket at %s" % path)
        return 1
    print(n)
    return 0


def cmd_listen(path, log, lock=None):
    import fcntl
    held = None
    if lock:
        held = open(lock, "a")
        fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(path)
    os.chmod(path, 0o777)
    s.listen(16)
    with open(log, "a") as f:
        f.write("listening\n")
    while True:
        c, _ = s.accept()
        with open(log, "a") as f:
            f.write("connection\n")
        c.settimeout(2)
        try:
            if c.recv(64):
                c.sendall(b"ok\n")
        except OSError:
            pass
        c.close()


def main(argv):
    try:
        if len(argv) == 3 and argv[1] == "close":
            cmd_close(argv[2])
            return 0
        if len(argv) == 4 and argv[1] == "line":
            cmd_line(argv[2], argv[3])
            return 0
        if len(argv) == 4 and argv[1] == "flood":
            cmd_flood(argv[2], int(argv[3]))
            return 0
        if len(argv) in (5, 6) and argv[1] == "hold":
            return cmd_hold(argv[2], float(argv[3]), int(argv[4]), *argv[5:])
        if len(argv) in (4, 5) and argv[1] == "listen":
            return cmd_listen(*argv[2:])
        if len(argv) == 3 and argv[1] == "backlog":
            return cmd_backlog(argv[2])
    except OSError as error:
        print("cannot talk to %s: %s" % (argv[2], error))
        return 1
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
