"""The processes that sessions start: the process table, the descendants of a process, and ending and reaping every
one of them by PID. Importing this makes this process the subreaper of its descendants, so that what a started process
leaves behind becomes our child (and is reaped here) instead of a zombie of PID 1."""

import ctypes
import os
import select
import signal
import subprocess
import time

_PR_SET_CHILD_SUBREAPER = 36
ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

_STARTED = set()  # pids of the processes that sessions started themselves, reaped through their Popen


def _proc_table():
    """pid -> (ppid, state) of every process now."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read().decode("latin-1")
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        table[int(entry)] = (int(fields[1]), fields[0])
    return table


def descendants(pids):
    """The given live pids and all their descendants."""
    table = _proc_table()
    children = {}
    for pid, (ppid, _) in table.items():
        children.setdefault(ppid, []).append(pid)
    found, todo = set(), [p for p in pids if p in table]
    while todo:
        pid = todo.pop()
        if pid not in found:
            found.add(pid)
            todo += children.get(pid, [])
    return found


def alive(pid):
    """True while the pid exists (a zombie counts: it has not been reaped)."""
    return os.path.exists(f"/proc/{pid}")


def processes_with_env(marker):
    """Live processes anywhere whose environment contains the text marker (such as the session's HOME)."""
    needle = marker.encode()
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) != os.getpid():
            try:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if needle in f.read():
                        found.append(int(entry))
            except OSError:
                pass
    return found


def tree(pids, marker):
    """The live pids, all their descendants, and those of the children handed to this process as their subreaper
    whose environment contains marker (what lost its parent among them)."""
    me, ours = os.getpid(), set(processes_with_env(marker))
    adopted = [pid for pid, (ppid, _) in _proc_table().items() if ppid == me and pid not in _STARTED and pid in ours]
    return descendants(list(pids) + adopted)


def track(proc):
    """Notes a process that a session started; end_process ends and reaps it."""
    _STARTED.add(proc.pid)


def end_process(proc, grace=5):
    """Ends a process that we started, with its process group, and reaps it."""
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            pass
    # What is left of its group (helpers of a process that already ended, or one that ignored SIGTERM).
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
    proc.wait()
    _STARTED.discard(proc.pid)


def reap(pids, timeout=10):
    """Kills and reaps left-over descendants (now our children, as their subreaper) by PID."""
    deadline = time.monotonic() + timeout
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            continue
    for pid in pids:
        while alive(pid) and time.monotonic() < deadline:
            try:
                if os.waitpid(pid, os.WNOHANG)[0] == pid:
                    break
            except ChildProcessError:
                pass  # not ours: its own parent reaps it
            time.sleep(0.05)


def orphans():
    """Zombie children of this process that no session started: descendants left to us as their subreaper.
    Tests start their own processes through Session.spawn, so none of theirs is taken for one."""
    me = os.getpid()
    return [pid for pid, (ppid, state) in _proc_table().items() if ppid == me and state == "Z" and pid not in _STARTED]


def first_line(stream, timeout, what):
    """The first line a started process prints, within timeout seconds."""
    deadline = time.monotonic() + timeout
    data = b""
    fd = stream.fileno()
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise AssertionError(f"{what} did not get ready within {timeout} s")
        chunk = os.read(fd, 4096)
        if not chunk:
            raise AssertionError(f"{what} ended before it got ready")
        data += chunk
    return data.split(b"\n", 1)[0].decode()
