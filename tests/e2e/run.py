#!/usr/bin/env python3
"""Runs end-to-end test modules inside the harness's private namespaces.

    python3 tests/e2e/run.py MODULE [MODULE...] [-k PATTERN] [-v]

Exit status: 0 when every test ran and passed, 1 on a failure, 77 when the environment cannot
run the harness or any test skipped (CTest then shows the entry as skipped, never as passed;
the reasons are printed). The last line reads "N passed, N failed, N skipped"."""

import argparse
import os
import signal
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from harness import procs, sandbox  # noqa: E402

SKIP = 77


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("modules", nargs="+")
    parser.add_argument("-k", dest="patterns", action="append", default=[])
    parser.add_argument("-q", dest="quiet", action="store_true")
    args = parser.parse_args(argv)

    if not sandbox.inside():
        try:
            sandbox.check_environment()
        except sandbox.Unavailable as e:
            print(f"SKIP: the end-to-end harness cannot run here: {e}", flush=True)
            return SKIP
        sandbox.enter([sys.executable, os.path.abspath(__file__), *argv])

    # Inside we are pid 1 of the namespace: a signal has no effect without a handler.
    def stop(signum, frame):
        raise SystemExit(128 + signum)
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGHUP, stop)
    try:
        sandbox.setup()
    except sandbox.Unavailable as e:
        print(f"SKIP: the end-to-end harness cannot run here: {e}", flush=True)
        return SKIP

    loader = unittest.TestLoader()
    if args.patterns:
        loader.testNamePatterns = [p if "*" in p else f"*{p}*" for p in args.patterns]
    suite = unittest.TestSuite(loader.loadTestsFromName(m) for m in args.modules)
    result = unittest.TextTestRunner(stream=sys.stdout, verbosity=1 if args.quiet else 2).run(suite)
    procs.end_all()

    failed = len(result.failures) + len(result.errors) + len(result.unexpectedSuccesses)
    skipped = len(result.skipped)
    passed = result.testsRun - failed - skipped
    print(f"{passed} passed, {failed} failed, {skipped} skipped", flush=True)
    if failed:
        return 1
    if skipped:
        for test, reason in result.skipped:
            print(f"SKIP: {test.id()}: {reason}")
        return SKIP
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
