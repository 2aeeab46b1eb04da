#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Mopsel's idle resident memory over a generated corpus, on the X server of $DISPLAY.

Run by hand, not by ./test.sh (under a private X server with a window manager):

    bench/peers/idle_rss.py --mopsel build/src/mopsel --items 100000 [--corpus notes] [--runs 3]
    bench/peers/idle_rss.py --mopsel build/src/mopsel --items 1000 --huge-mib 200 --open-panel

The corpus (corpora.py: "peers", "notes" of about 230 bytes per item, "pages" of about 2 KB) is
filled once into a fresh data folder, with one text of --huge-mib MiB on top when given; then the
program is launched --runs times. Each launch is measured --settle seconds after it logs that the
history is loaded (the background load finished), as VmRSS, beside the launch's peak (VmHWM).
With --open-panel the panel is then opened with its hot key (Ctrl+Alt+V, through xdotool) and,
--settle seconds after its first frame (its cards painted), the peak resident memory since the
hot key is read: the kernel's high-water mark (VmHWM), reset just before the key through
/proc/<pid>/clear_refs.
With --breakdown the first launch's mappings are summed at idle from /proc/<pid>/smaps: files
(libraries, fonts), the main heap, the allocator's thread arenas, thread stacks and the other
anonymous mappings (large allocations), with the largest of those listed.
"""

import argparse
import hashlib
import os
import sqlite3
import subprocess
import sys
import tempfile
import time

import corpora
import peers


def add_huge_text(program, mib):
    """One text of `mib` MiB, newer than every other item, as if copied last."""
    line = "2026-12-17 06:00:00 INFO worker[17] request served in 12 ms from the cache\n"
    text = line * (mib * 2**20 // len(line) + 1)
    con = sqlite3.connect(str(program.db))
    con.execute(
        "INSERT INTO items (type, hash, created_at, app_bundle_id, app_name, preview, content)"
        " VALUES ('text', ?, ?, 'org.example.Terminal', 'Terminal', ?, ?)",
        (hashlib.sha256(text.encode()).hexdigest(), time.time(), text[:500].strip(), text))
    con.commit()
    con.close()
    # The program makes the search text once, as it would have at the copy.
    program.start()
    program.stop()


def reset_peak(pid):
    with open("/proc/%d/clear_refs" % pid, "w") as f:
        f.write("5")


def mappings(pid):
    """(start, end, perms, path, rss KiB) of each mapping of /proc/<pid>/smaps."""
    found = []
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            fields = line.split()
            if "-" in fields[0] and len(fields) >= 5 and not fields[0].endswith(":"):
                start, end = (int(x, 16) for x in fields[0].split("-"))
                found.append([start, end, fields[1], " ".join(fields[5:]), 0])
            elif fields[0] == "Rss:":
                found[-1][4] = int(fields[1])
    return found


def breakdown(pid):
    """Resident KiB by kind of mapping, and the largest anonymous ones not otherwise named."""
    arena = 64 * 2**20  # glibc's reservation per thread arena (64-bit)
    found = mappings(pid)
    kinds = {}
    others = []
    for i, (start, end, perms, path, rss) in enumerate(found):
        if path.startswith("/"):
            kind = "files"
        elif path == "[heap]":
            kind = "main heap"
        elif path.startswith("["):
            kind = path
        elif start % arena == 0:  # an arena's used part starts at its aligned reservation
            kind = "thread arenas"
        elif i > 0 and found[i - 1][2] == "---p" and found[i - 1][1] == start \
                and found[i - 1][1] - found[i - 1][0] <= 64 * 1024:
            kind = "thread stacks"
        else:
            kind = "other anonymous"
            if rss:
                others.append((rss, end - start))
        kinds[kind] = kinds.get(kind, 0) + rss
    others.sort(reverse=True)
    return kinds, others[:8]


def print_breakdown(pid):
    kinds, others = breakdown(pid)
    print("resident by mapping (MiB): " + ", ".join(
        "%s %.1f" % (k, v / 1024) for k, v in sorted(kinds.items(), key=lambda kv: -kv[1])))
    print("largest other anonymous (resident / size, MiB): " + ", ".join(
        "%.1f/%.1f" % (rss / 1024, size / 2**20) for rss, size in others))
    sys.stdout.flush()


def open_panel(program, env, settle):
    start = len(program.log.lines)
    reset_peak(program.pid())
    subprocess.run(["xdotool", "key", "ctrl+alt+v"], env=env, check=True)
    _, shown = program.log.wait_for(
        lambda line: "panel first frame painted" in line, start_index=start, timeout=60)
    if shown is None:
        raise RuntimeError("the panel did not show")
    time.sleep(settle)
    peak = peers.rss_kib(program.pid(), "VmHWM") / 1024
    subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
    return peak


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mopsel", required=True, help="the built program")
    parser.add_argument("--items", type=int, default=100_000)
    parser.add_argument("--corpus", choices=corpora.NAMES, default="peers")
    parser.add_argument("--huge-mib", type=int, default=0)
    parser.add_argument("--open-panel", action="store_true")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--settle", type=float, default=4.0)
    parser.add_argument("--breakdown", action="store_true")
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="mopsel-idle-rss-")
    env = dict(os.environ, LANG="C.UTF-8")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    program = peers.Mopsel(root, env, args.mopsel)
    # Making the search texts of a large corpus at the first start takes minutes on a busy machine.
    program.start_timeout = 1800
    if args.open_panel:
        # The panel's first frame is logged at info level.
        program.env["MOPSEL_DEBUG"] = "1"
    try:
        program.fill(corpora.corpus(args.corpus, args.items))
        if args.huge_mib:
            add_huge_text(program, args.huge_mib)
        load_before = os.getloadavg()
        values = []
        launch_peaks = []
        peaks = []
        for _ in range(args.runs):
            program.start()
            _, loaded = program.log.wait_for(lambda line: "history loaded" in line, timeout=300)
            if loaded is None:
                raise RuntimeError("Mopsel did not finish loading its history")
            time.sleep(args.settle)
            values.append(peers.rss_kib(program.pid()) / 1024)
            launch_peaks.append(peers.rss_kib(program.pid(), "VmHWM") / 1024)
            if args.breakdown and len(values) == 1:
                print_breakdown(program.pid())
            if args.open_panel:
                peaks.append(open_panel(program, program.env, args.settle))
            program.stop()
        load_after = os.getloadavg()
    finally:
        program.stop(hard=True)
        subprocess.run(["rm", "-rf", root])
    what = "%d items of corpus %s%s" % (args.items, args.corpus,
                                        " and a text of %d MiB" % args.huge_mib
                                        if args.huge_mib else "")
    print("%s: idle VmRSS %s MiB (launch peak %s MiB)%s; load average %.1f / %.1f / %.1f "
          "before, %.1f / %.1f / %.1f after"
          % ((what, " ".join("%.1f" % v for v in values),
              " ".join("%.1f" % v for v in launch_peaks),
              "; peak on opening the panel %s MiB" % " ".join("%.1f" % v for v in peaks)
              if peaks else "") + load_before + load_after))


if __name__ == "__main__":
    sys.exit(main())
