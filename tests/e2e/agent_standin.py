#!/usr/bin/python3
"""A stand-in for the Pictavon agent on 127.0.0.1:8765, and the shipped archive that carries it.

In the test's own process it serves in one of these modes, switchable while it runs (`mode`):

    "healthy"   answers as a running agent, one answer per connection:
                    GET /api/stats           -> {"total": TOTAL}
                    GET /api/account/status  -> ACCOUNT (not signed in unless given)
    "cut"       sends the status line, the headers and half of the body, then ends the connection, as an agent that
                dies half-way through its answer
    "reset"     accepts and resets the connection at once, before it has read the request
    "silent"    accepts, reads the request and never answers; the connection stays open until the shell gives up

It counts the connections of each mode (`count`), the silent connections that the shell has given up (`ended`) and
the /api/stats requests (`stats_requests`), and keeps (path, time.monotonic()) of every request as it arrives
(`requests`).

    with AgentStandIn("silent") as agent:
        ...
        wait_until(lambda: agent.count("silent") >= 2)

As a program (the executable pictavon-agent/pictavon-agent inside the archive that `make_archive` builds, which holds
only this file, so it needs nothing beyond Python's own library) it appends one JSON line to the records file that
"standin.json" beside it names: its pid, arguments, working folder and environment. It then serves as a healthy agent
that holds 1234 items and is signed in as ana@example.org, until it is killed.

    with Session() as s, AgentStarts(s.dir) as starts:   # ends every recorded agent before the session ends
        make_archive(prefix / "lib/Corvale/agent/pictavon-agent.tar.gz", starts)
        ...
        [record] = starts.wait_count(1)
"""

import io
import json
import os
import signal
import socket
import struct
import sys
import tarfile
import threading
import time
from collections import Counter
from pathlib import Path

ADDRESS = ("127.0.0.1", 8765)
SIGNED_OUT = {"connected": False}
ARCHIVE_MTIME = 1_700_000_000  # a fixed modification time, so that the marker's text is known


class AgentStandIn:
    def __init__(self, mode="healthy", total=12, account=SIGNED_OUT):
        self.mode = mode
        self.answers = {"/api/stats": {"total": total}, "/api/account/status": account}
        self.connections = Counter()
        self.ended = 0
        self.stats_requests = 0
        self.requests = []
        self._lock = threading.Lock()
        self._open = []  # the silent mode's connections, closed with the agent
        self._sock = socket.socket()
        self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._sock.bind(ADDRESS)
        self._sock.listen(512)  # the shell may have a few hundred requests in flight
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def count(self, mode):
        with self._lock:
            return self.connections[mode]

    def serve_forever(self):
        self._thread.join()

    def _serve(self):
        while True:
            try:
                conn, _ = self._sock.accept()
            except OSError:
                return  # closed
            mode = self.mode
            with self._lock:
                self.connections[mode] += 1
            threading.Thread(target=self._answer, args=(conn, mode), daemon=True).start()

    @staticmethod
    def _read_request(conn):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = conn.recv(4096)
            if not chunk:
                break
            data += chunk
        return data

    def _answer(self, conn, mode):
        try:
            if mode == "reset":
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                conn.close()
                return
            words = self._read_request(conn).split(b"\r\n", 1)[0].split()
            path = words[1].decode("latin-1") if len(words) > 1 else ""
            with self._lock:
                self.requests.append((path, time.monotonic()))
                if path == "/api/stats":
                    self.stats_requests += 1
            if mode == "silent":
                with self._lock:
                    self._open.append(conn)
                while conn.recv(4096):
                    pass
                with self._lock:
                    self.ended += 1
                return
            answer = self.answers.get(path)
            status = "200 OK" if answer is not None else "404 Not Found"
            body = json.dumps(answer if answer is not None else {"error": "not found"}).encode()
            # HTTP/1.0: the connection ends after each answer.
            head = f"HTTP/1.0 {status}\r\nContent-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n"
            conn.sendall(head.encode() + (body[:len(body) // 2] if mode == "cut" else body))
            conn.close()
        except OSError:
            conn.close()

    def close(self):
        """Stops answering and ends the silent connections; the port is free afterwards. Safe to call twice."""
        # shutdown wakes the accepting thread; close alone would leave it waiting.
        try:
            self._sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._sock.close()
        self._thread.join()
        with self._lock:
            for conn in self._open:
                try:
                    conn.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                conn.close()
            self._open.clear()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
class AgentStarts:
    """The records of the stand-in agents that write into folder, one per start."""

    def __init__(self, folder):
        self.path = Path(folder) / "agent-starts.jsonl"
        self.go_path = Path(folder) / "agent-go"  # agents from a held archive answer once it exists

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill_all()
        return False

    def records(self):
        try:
            text = self.path.read_text(encoding="utf-8")
        except FileNotFoundError:
            return []
        return [json.loads(line) for line in text.split("\n")[:-1]]  # a last line without its end is unfinished

    def wait_count(self, count, timeout=60):
        """The records once there are at least count of them."""
        deadline = time.monotonic() + timeout
        while len(found := self.records()) < count:
            if time.monotonic() > deadline:
                raise AssertionError(f"the stand-in agent did not start {count} time(s) within {timeout} s")
            time.sleep(0.2)
        return found

    def let_answer(self):
        """Lets the agents of a held archive begin to answer."""
        self.go_path.touch()

    def kill_all(self):
        """Ends every recorded agent that still runs; the shell, their parent, reaps them."""
        for record in self.records():
            pid = record["pid"]
            try:
                # The pid may have ended and been reused; only a stand-in agent is killed.
                if b"pictavon-agent" in Path(f"/proc/{pid}/cmdline").read_bytes():
                    os.kill(pid, signal.SIGKILL)
            except (FileNotFoundError, ProcessLookupError):
                pass


def make_archive(path, starts, hold=False, folder="pictavon-agent"):
    """Writes the shipped archive: a gzip-compressed tar of the folder pictavon-agent holding this script as its
    executable and standin.json. With hold, a started agent answers only after starts.let_answer(); folder names
    the top folder in place of pictavon-agent."""
    path = Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    config = json.dumps({"records": str(starts.path), "go": str(starts.go_path) if hold else None}).encode()

    def entry(name, mode, data=None):
        info = tarfile.TarInfo(name)
        info.mode, info.mtime = mode, ARCHIVE_MTIME
        if data is None:
            info.type = tarfile.DIRTYPE
            return info, None
        info.size = len(data)
        return info, io.BytesIO(data)

    with tarfile.open(path, "w:gz") as tar:
        for info, data in (entry(folder, 0o755),
                           entry(f"{folder}/pictavon-agent", 0o755, Path(__file__).read_bytes()),
                           entry(f"{folder}/standin.json", 0o644, config)):
            tar.addfile(info, data)
    os.utime(path, (ARCHIVE_MTIME, ARCHIVE_MTIME))
    return path


def main():
    config = json.loads((Path(sys.argv[0]).resolve().parent / "standin.json").read_text())
    record = {"pid": os.getpid(), "argv": sys.argv, "cwd": os.getcwd(), "env": dict(os.environ)}
    with open(config["records"], "a", encoding="utf-8") as f:
        f.write(json.dumps(record) + "\n")
    while config["go"] and not os.path.exists(config["go"]):
        time.sleep(0.1)
    AgentStandIn(total=1234, account={"connected": True, "email": "ana@example.org"}).serve_forever()


if __name__ == "__main__":
    main()
