#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""One huge text in the history, acted on through the built program on a private X server.

Run by hand, not by ./test.sh:

    bench/app/huge_text.py --mopsel build/src/mopsel \
        --helper build/tests/x11input/mopsel_input_helper [--mib 200] [--display :151]

Needs Xvfb, openbox, xdotool, xclip and sqlite3's Python module (scripts/packages-test.txt).
The text (lines of a log with Chinese in them) is written into a fresh history, the program
started over it, and the keyboard tests' receiving window started as the program to paste into.
Each step is run twice: once undisturbed, for its time and the program's peak memory (VmHWM, reset
through /proc/PID/clear_refs before the step) over its idle memory; once with the panel's hot key
pressed every 300 ms while the step goes on (at most ten times), each press timed to the
program's log line that answers it ("panel shown" or "panel hidden"). The steps:

- preview: Space on the card, until the light preview's note on what it leaves out is logged;
- paste: Return on the card, until the receiver reports the text, whose bytes are checked; then
  xclip, which reads by increments, reads the clipboard, and its bytes are checked too; a copy
  made by another program while the paste is under way must reach the history;
- editor: Ctrl+E on the card, until an editor window shows or the program logs that the text is
  too long to edit.
"""

import argparse
import hashlib
import os
import signal
import sqlite3
import subprocess
import tempfile
import threading
import time
from pathlib import Path

HOT_KEY = ["keydown", "ctrl", "keydown", "alt", "keydown", "v", "keyup", "v", "keyup", "alt",
           "keyup", "ctrl"]
STEP_LIMIT = 120


def now():
    return time.monotonic()


def status_kib(pid, field):
    try:
        for line in Path("/proc/%d/status" % pid).read_text().splitlines():
            if line.startswith(field + ":"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def reset_peak(pid):
    # Sets VmHWM back to the current resident size (Linux 4.0 and later).
    Path("/proc/%d/clear_refs" % pid).write_text("5")


def percentile(values, p):
    if not values:
        return float("nan")
    ordered = sorted(values)
    k = (len(ordered) - 1) * p / 100.0
    lo = int(k)
    hi = min(lo + 1, len(ordered) - 1)
    return ordered[lo] + (ordered[hi] - ordered[lo]) * (k - lo)


def long_text(mib):
    lines = []
    size = 0
    n = 0
    while size < mib * 1024 * 1024:
        n += 1
        line = "第 %d 行：日誌 line of a log, nothing more\n" % n
        lines.append(line)
        size += len(line.encode())
    return "".join(lines) + "THE END"


class LineReader:
    """Collects the lines of a stream with the time each arrived."""

    def __init__(self, stream):
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self._run, args=(stream,), daemon=True).start()

    def _run(self, stream):
        for raw in stream:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self.cond:
                self.lines.append((now(), line))
                self.cond.notify_all()

    def mark(self):
        with self.cond:
            return len(self.lines)

    def wait_for(self, predicate, start=0, timeout=STEP_LIMIT):
        deadline = now() + timeout
        with self.cond:
            while True:
                for i in range(start, len(self.lines)):
                    if predicate(self.lines[i][1]):
                        return i, self.lines[i][0]
                left = deadline - now()
                if left <= 0:
                    return None, None
                self.cond.wait(left)


class Run:
    def __init__(self, args, root):
        self.args = args
        self.root = Path(root)
        for folder in ("data", "config/Mopsel", "runtime"):
            (self.root / folder).mkdir(parents=True)
        (self.root / "runtime").chmod(0o700)
        (self.root / "config" / "Mopsel" / "Mopsel.conf").write_text(
            "[General]\nhasCompletedOnboarding=true\ninterfaceAnimations=false\n"
            "soundEffects=false\nappLanguage=en\n")
        self.env = dict(os.environ, DISPLAY=args.display, XDG_DATA_HOME=str(self.root / "data"),
                        XDG_CONFIG_HOME=str(self.root / "config"),
                        XDG_RUNTIME_DIR=str(self.root / "runtime"), QT_QPA_PLATFORM="xcb",
                        MOPSEL_LOG="stderr", MOPSEL_DEBUG="1")
        self.db = self.root / "data" / "Mopsel" / "mopsel.sqlite3"
        self.proc = None
        self.receiver = None

    def tool(self, *args, **kwargs):
        return subprocess.run(list(args), env=self.env, capture_output=True, **kwargs)

    def start(self):
        self.proc = subprocess.Popen([self.args.mopsel], env=self.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
        self.log = LineReader(self.proc.stderr)
        if self.log.wait_for(lambda line: "launch finished" in line)[0] is None:
            raise RuntimeError("the program did not finish its launch")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None

    def seed(self, text):
        self.start()
        self.stop()
        con = sqlite3.connect(str(self.db))
        con.execute("INSERT INTO items (type, hash, created_at, preview, content, search_blob)"
                    " VALUES ('text', ?, ?, ?, ?, ?)",
                    (hashlib.sha256(text.encode()).hexdigest(), time.time(), text[:499], text,
                     text[:1000000]))
        con.commit()
        con.close()

    def start_receiver(self):
        self.receiver = subprocess.Popen([self.args.helper, "receive", "--digest"], env=self.env,
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.received = LineReader(self.receiver.stdout)
        if self.received.wait_for(lambda line: line == "ready", timeout=20)[0] is None:
            raise RuntimeError("the receiver did not start")
        self.receiver_id = self.tool("xdotool", "search", "--name",
                                     "^Paste receiver$").stdout.decode().split()[0]

    def keys(self, *names):
        self.tool("xdotool", "key", *names)

    def open_panel(self):
        self.tool("xdotool", "windowactivate", "--sync", self.receiver_id)
        mark = self.log.mark()
        self.tool("xdotool", *HOT_KEY)
        # Keys sent before the panel holds the keyboard go to the window behind it.
        for line in ("panel first frame painted", "panel holds the keyboard|panel takes the focus"):
            found = self.log.wait_for(lambda text: any(part in text for part in line.split("|")),
                                      mark, 20)[0]
            if found is None:
                raise RuntimeError("the panel did not open")

    def close_everything(self):
        # Whatever a step left open: the panel, its preview, an editor.
        for _ in range(3):
            self.keys("Escape")
            time.sleep(0.3)
        for window in self.tool("xdotool", "search", "--onlyvisible", "--name",
                                "^Edit Text$").stdout.decode().split():
            self.tool("xdotool", "windowclose", window)
        time.sleep(0.5)
        if any("panel shown" in line for _, line in self.log.lines[-5:]):
            self.tool("xdotool", *HOT_KEY)
            time.sleep(0.5)

    def probe(self, until, presses=10, limit=STEP_LIMIT):
        """Presses the hot key every 300 ms until `until()`, at most `presses` times or until the
        limit; each press's time to the log line that answers it. A press that shows the panel
        stops a paste still under way, and one that hides it closes a preview: the presses after
        the first time what the step left behind."""
        latencies = []
        end = now() + limit
        while now() < end and len(latencies) < presses and not until():
            mark = self.log.mark()
            sent = now()
            self.tool("xdotool", *HOT_KEY)
            _, at = self.log.wait_for(
                lambda line: "panel shown" in line or "panel hidden" in line, mark,
                max(1.0, end - now()))
            if at is None:
                latencies.append(end - sent)
                break
            latencies.append(at - sent)
            time.sleep(0.3)
        return latencies


def measure(run, name, idle, prepare, act, done, check=None):
    rows = {}
    prepare()
    reset_peak(run.proc.pid)
    t0 = now()
    act()
    ok = done(t0)
    rows["seconds"] = now() - t0 if ok else float("nan")
    rows["peak over idle MiB"] = (status_kib(run.proc.pid, "VmHWM") - idle) / 1024.0
    if check:
        rows.update(check())
    run.close_everything()
    prepare()
    act()
    latencies = run.probe(lambda: done(None, poll=True))
    rows["hot key presses"] = len(latencies)
    rows["hot key p95 ms"] = percentile([1000 * x for x in latencies], 95)
    rows["hot key max ms"] = max([1000 * x for x in latencies], default=float("nan"))
    run.close_everything()
    print("%-8s " % name + "  ".join("%s %.2f" % (k, v) if isinstance(v, float) else
                                      "%s %s" % (k, v) for k, v in rows.items()), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mopsel", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--mib", type=int, default=200)
    parser.add_argument("--display")
    args = parser.parse_args()

    helpers = []
    if not args.display:
        args.display = ":151"
        helpers.append(subprocess.Popen(["Xvfb", args.display, "-screen", "0", "1280x1024x24",
                                         "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL))
        time.sleep(1)
        helpers.append(subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=args.display),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(1)
    text = long_text(args.mib)
    data = text.encode()
    digest = "%d %s" % (len(data), hashlib.sha256(data).hexdigest())
    with tempfile.TemporaryDirectory() as root:
        run = Run(args, root)
        try:
            run.seed(text)
            run.start_receiver()
            run.start()
            time.sleep(3)
            idle = status_kib(run.proc.pid, "VmRSS")
            print("text %d bytes; idle VmRSS %.1f MiB" % (len(data), idle / 1024.0), flush=True)

            def preview_done(t0, poll=False):
                found = run.log.wait_for(lambda line: "light preview leaves out" in line,
                                         preview_mark[0], 0 if poll else STEP_LIMIT)[0]
                return found is not None

            preview_mark = [0]

            def preview_prepare():
                run.open_panel()
                preview_mark[0] = run.log.mark()

            measure(run, "preview", idle, preview_prepare, lambda: run.keys("space"), preview_done)

            paste_mark = [0]

            def paste_prepare():
                run.open_panel()
                paste_mark[0] = run.received.mark()

            def paste_done(t0, poll=False):
                found = run.received.wait_for(lambda line: line.startswith("pasted-digest:"),
                                              paste_mark[0], 0 if poll else STEP_LIMIT)[0]
                return found is not None

            def paste_check():
                got = [line for _, line in run.received.lines[paste_mark[0]:]
                       if line.startswith("pasted-digest:")]
                result = {"receiver got every byte": bool(got) and got[-1][14:] == digest}
                t0 = now()
                out = run.tool("xclip", "-selection", "clipboard", "-o", timeout=STEP_LIMIT).stdout
                result["xclip -o seconds"] = now() - t0
                result["xclip got every byte"] = (
                    "%d %s" % (len(out), hashlib.sha256(out).hexdigest())) == digest
                # A copy by another program after the paste reaches the history.
                marker = "copied while pasting %f" % time.time()
                # xclip stays behind to serve its copy: nothing of it is waited for.
                subprocess.run(["xclip", "-selection", "clipboard", "-i"], env=run.env,
                               input=marker.encode(), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, check=True)
                con = sqlite3.connect("file:%s?mode=ro" % run.db, uri=True, timeout=5)
                seen = False
                end = now() + 20
                while now() < end and not seen:
                    seen = con.execute("SELECT 1 FROM items WHERE content = ?",
                                       (marker,)).fetchone() is not None
                    time.sleep(0.05)
                con.close()
                result["a copy meanwhile captured"] = seen
                return result

            measure(run, "paste", idle, paste_prepare, lambda: run.keys("Return"), paste_done,
                    paste_check)

            edit_mark = [0]

            def edit_prepare():
                run.open_panel()
                edit_mark[0] = run.log.mark()

            def edit_done(t0, poll=False):
                end = now() + (0 if poll else STEP_LIMIT)
                while True:
                    if run.log.wait_for(lambda line: "too long to edit" in line, edit_mark[0],
                                        0)[0] is not None:
                        return True
                    if run.tool("xdotool", "search", "--onlyvisible", "--name",
                                "^Edit Text$").stdout.strip():
                        return True
                    if now() >= end:
                        return False
                    time.sleep(0.05)

            measure(run, "editor", idle, edit_prepare, lambda: run.keys("ctrl+e"), edit_done)
        finally:
            run.stop()
            if run.receiver:
                run.receiver.terminate()
                run.receiver.wait()
            for helper in reversed(helpers):
                helper.terminate()
                helper.wait()


if __name__ == "__main__":
    main()
