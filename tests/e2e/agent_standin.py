#!/usr/bin/python3
"""A stand-in for the Pictavon agent, and the shipped archive that carries it.

As a program (the executable pictavon-agent/pictavon-agent inside the archive that `make_archive` builds) it
appends one JSON line to the records file that "standin.json" beside it names: its pid, arguments, working folder
and environment. It then serves 127.0.0.1:8765 as the agent does, one answer per connection, until it is killed:

    GET /api/stats           -> {"total": 1234}
    GET /api/account/status  -> {"connected": true, "email": "ana@example.org"}

    with Session() as s, AgentStarts(s.dir) as starts:   # ends every recorded agent before the session ends
        make_archive(prefix / "lib/Corvale/agent/pictavon-agent.tar.gz", starts)
        ...
        [record] = starts.wait_count(1)
"""

import http.server
import io
import json
import os
import signal
import socketserver
import sys
import tarfile
import time
from pathlib import Path

ADDRESS = ("127.0.0.1", 8765)
ANSWERS = {
    "/api/stats": {"total": 1234},
    "/api/account/status": {"connected": True, "email": "ana@example.org"},
}
ARCHIVE_MTIME = 1_700_000_000  # a fixed modification time, so that the marker's text is known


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


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"  # the connection closes after each answer

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        answer = ANSWERS.get(self.path)
        body = json.dumps(answer if answer is not None else {"error": "not found"}).encode()
        self.send_response(200 if answer is not None else 404)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    config = json.loads((Path(sys.argv[0]).resolve().parent / "standin.json").read_text())
    record = {"pid": os.getpid(), "argv": sys.argv, "cwd": os.getcwd(), "env": dict(os.environ)}
    with open(config["records"], "a", encoding="utf-8") as f:
        f.write(json.dumps(record) + "\n")
    while config["go"] and not os.path.exists(config["go"]):
        time.sleep(0.1)
    _Server(ADDRESS, _Handler).serve_forever()


if __name__ == "__main__":
    main()
