"""One knob for slow machines: MV_E2E_TIMEOUT_SCALE multiplies every bounded wait."""

import os
import time

SCALE = float(os.environ.get("MV_E2E_TIMEOUT_SCALE", "1") or "1")


def scaled(seconds):
    return seconds * SCALE


def wait_until(predicate, timeout, what, interval=0.05):
    """Polls `predicate` until it answers something true and returns that;
    TimeoutError naming `what` after `timeout` seconds."""
    deadline = time.monotonic() + scaled(timeout)
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"{what}: not within {timeout}s")
        time.sleep(interval)
