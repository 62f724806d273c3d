"""Waiting for a condition in the end-to-end tests: an outcome within a generous deadline, never a timing."""

import time

DEFAULT_TIMEOUT = 60


def wait_until(probe, timeout=DEFAULT_TIMEOUT, interval=0.2, message="condition"):
    """Calls probe until it answers something truthy and returns that; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {message}")
        time.sleep(interval)
