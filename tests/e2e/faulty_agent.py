"""A photo agent on 127.0.0.1:8765 that fails the way a real one can, switchable while it runs:

    "healthy"   answers as a running agent ({"total": 12}; not signed in)
    "cut"       sends the status line, the headers and half of the body, then ends the connection, as an agent that
                dies half-way through its answer
    "reset"     accepts and resets the connection at once, before it has read the request
    "silent"    accepts, reads the request and never answers; the connection stays open until the shell gives up

It counts the connections of each mode, so that a test knows the shell has met the fault, and the silent connections
that the shell has given up (`ended`)."""

import socket
import struct
import threading
from collections import Counter

ADDRESS = ("127.0.0.1", 8765)
HEALTHY_BODY = b'{"total": 12}'
ACCOUNT_BODY = b'{"connected": false}'


class FaultyAgent:
    def __init__(self, mode="healthy"):
        self.mode = mode
        self.connections = Counter()
        self.ended = 0
        self._lock = threading.Lock()
        self._open = []  # the silent mode's connections, closed with the agent
        self._sock = socket.socket()
        self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._sock.bind(ADDRESS)
        self._sock.listen(512)
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def count(self, mode):
        with self._lock:
            return self.connections[mode]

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
            request = self._read_request(conn)
            if mode == "silent":
                with self._lock:
                    self._open.append(conn)
                while conn.recv(4096):
                    pass
                with self._lock:
                    self.ended += 1
                return
            body = ACCOUNT_BODY if b" /api/account/status " in request else HEALTHY_BODY
            head = b"HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n"
            conn.sendall(head + (body[:len(body) // 2] if mode == "cut" else body))
            conn.close()
        except OSError:
            conn.close()

    def close(self):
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
