"""Reads the main-loop stall probe (tests/support/stall_probe.c) that a session preloads into the shell.

    probe = StallProbe(session.dir / "stall")
    shell = session.start_shell(env_overrides=probe.env())
    probe.reset()          # after start-up, before the part to measure
    ...
    longest = probe.longest_us()
"""

import os
import time
from pathlib import Path

from waits import wait_until

# The probe rewrites its file every 50 ms.
WRITE_INTERVAL = 0.05


def library():
    """The probe library: CORVALE_STALL_PROBE (set by ctest), else the e2e build's."""
    path = os.environ.get("CORVALE_STALL_PROBE")
    if not path:
        path = str(Path(__file__).resolve().parents[2] / "build-e2e" / "tests" / "libcorvale_stall_probe.so")
    if not Path(path).is_file():
        raise AssertionError(f"no stall probe library at {path} (build the target corvale_stall_probe)")
    return path


class StallProbe:
    def __init__(self, path):
        self.path = Path(path)

    def env(self, preload=None):
        """Environment entries that load the probe into the program started with them."""
        return {"LD_PRELOAD": preload or library(), "CORVALE_STALL_PROBE_OUT": str(self.path)}

    def _read(self):
        try:
            text = self.path.read_text()
        except FileNotFoundError:
            return None
        return int(text) if text.endswith("\n") else None  # empty or half written: not yet

    def longest_us(self, settle=True):
        """The longest stall since start-up or the last reset, in microseconds; waits for the probe's next write
        first (settle) so that the last moments count."""
        if settle:
            time.sleep(2 * WRITE_INTERVAL)
        return wait_until(lambda: (v := self._read()) is not None and (v,), timeout=10,
                          message=f"the stall probe's file {self.path}")[0]

    def reset(self):
        """Starts a new measurement: removes the file and waits until the probe has written it again."""
        self.path.unlink(missing_ok=True)
        self.longest_us(settle=False)
