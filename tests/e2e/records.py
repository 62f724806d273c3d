"""The stand-ins' records: one JSON object a line, kind first."""

import json
import threading


class Records:
    """Appends JSON lines; each line is written whole and flushed, so a reader never sees half a record."""

    def __init__(self, path):
        self._file = open(path, "a", encoding="utf-8")
        self._lock = threading.Lock()

    def add(self, kind, **fields):
        line = json.dumps({"kind": kind, **fields}, ensure_ascii=False) + "\n"
        with self._lock:
            self._file.write(line)
            self._file.flush()
