#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Mopsel's idle resident memory over peers.py's corpus, on the X server of $DISPLAY.

Run by hand, not by ./test.sh (under a private X server, e.g. /work/bin/with-x):

    bench/peers/idle_rss.py --mopsel build/src/mopsel --items 100000 [--runs 3]

The corpus is filled once into a fresh data folder, then the program is launched --runs times;
each launch is measured --settle seconds after it logs that the history is loaded (the
background load finished), as VmRSS, and stopped.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

import peers


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mopsel", required=True, help="the built program")
    parser.add_argument("--items", type=int, default=100_000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--settle", type=float, default=4.0)
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="mopsel-idle-rss-")
    env = dict(os.environ, LANG="C.UTF-8")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    program = peers.Mopsel(root, env, args.mopsel)
    try:
        program.fill(peers.corpus(args.items))
        load_before = os.getloadavg()
        values = []
        for _ in range(args.runs):
            program.start()
            _, loaded = program.log.wait_for(lambda line: "history loaded" in line, timeout=300)
            if loaded is None:
                raise RuntimeError("Mopsel did not finish loading its history")
            time.sleep(args.settle)
            values.append(peers.rss_kib(program.pid()) / 1024)
            program.stop()
        load_after = os.getloadavg()
    finally:
        program.stop(hard=True)
        subprocess.run(["rm", "-rf", root])
    print("%d items: idle VmRSS %s MiB; load average %.1f / %.1f / %.1f before, "
          "%.1f / %.1f / %.1f after" % ((args.items, " ".join("%.1f" % v for v in values))
                                        + load_before + load_after))


if __name__ == "__main__":
    sys.exit(main())
