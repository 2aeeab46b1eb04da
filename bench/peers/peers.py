#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Mopsel beside two clipboard managers from Debian (CopyQ and GPaste), in one run on one private
X server, over one generated corpus.

Run by hand, not by ./test.sh:

    bench/peers/peers.py --mopsel build/src/mopsel --items 5000 [--display :150]

Needs Xvfb, openbox, xclip, sqlite3's Python module, copyq and gpaste-2 (scripts/packages-test.txt).
Every program gets a fresh home under a temporary folder, a private session bus and the same
corpus, and the script prints, per program, one row per measurement and the ratio Mopsel / peer.

What is measured, and how each program is asked:
- start-up to the first answer: Mopsel until it logs that its hot keys are registered; CopyQ until
  `copyq size` answers, GPaste until its D-Bus GetHistorySize answers (minus the client's own round
  trip, timed on the warm program).
- resident memory (VmRSS) 3 s after start-up (idle) and after the copies and searches (loaded).
- copy -> stored: 30 copies made with xclip; Mopsel's row is seen committed in its database,
  CopyQ's item seen first in its list by a script running inside it, GPaste's by its D-Bus signal.
- search: five queries (a rare word, a common word, two characters, one CJK character, no match).
  CopyQ: its scripting's ItemSelection().select(), timed inside CopyQ; GPaste: its D-Bus Search
  (minus a no-op call's round trip). Mopsel has no outside query interface: its row comes from
  the history search benchmark (--mopsel-search-bench), the in-process path of the panel's search.
- copies lost after kill -9 sent 50 ms after each of 10 copies, counted after a restart.

CopyQ holds at most 10,000 items and GPaste 65,535: with a larger corpus each gets its newest
items up to its limit (said in the table).
"""

import argparse
import hashlib
import json
import os
import random
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import uuid
from pathlib import Path
from xml.sax.saxutils import escape

COPYQ_MAX = 10_000
GPASTE_MAX = 65_535

LATIN = ("alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november "
         "oscar papa quebec romeo sierra tango uniform victor whiskey xray yankee zulu meeting "
         "budget invoice draft summary contract schedule server deploy branch commit review "
         "customer order shipping account password address number kitchen garden window").split()
CJK = ("今天天氣很好我們去公園散步吧這是一個測試的句子請在會議之前準備報告資料剪貼簿管理工具"
       "搜尋歷史記錄中文字元繁體簡體轉換東京台北香港上海北京學習工作生活朋友家庭")
COMMON = "report"        # in about 56 % of the items
RARE = "zyzzogeton"      # in exactly one item
QUERIES = [("rare word", RARE), ("common word", COMMON), ("two characters", "qu"),
           ("one CJK character", "會"), ("no match", "xqjzvkwp")]


def corpus(count, seed=19):
    rnd = random.Random(seed)
    texts = []
    for i in range(count):
        kind = rnd.random()
        if kind < 0.7:
            words = [rnd.choice(LATIN) for _ in range(rnd.randint(4, 30))]
        elif kind < 0.9:
            words = ["".join(rnd.choice(CJK) for _ in range(rnd.randint(6, 40)))]
        else:
            words = ["https://www.example.org/%s/%s?id=%d" % (rnd.choice(LATIN), rnd.choice(LATIN),
                                                               rnd.randint(1, 10**6))]
        if rnd.random() < 0.56:
            words.insert(rnd.randint(0, len(words)), COMMON)
        words.append("#%d" % i)
        texts.append(" ".join(words))
    texts[count // 2] += " " + RARE
    return texts


def now():
    return time.monotonic()


def rss_kib(pid, field="VmRSS"):
    try:
        for line in Path("/proc/%d/status" % pid).read_text().splitlines():
            if line.startswith(field + ":"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def percentile(values, p):
    if not values:
        return float("nan")
    ordered = sorted(values)
    k = (len(ordered) - 1) * p / 100.0
    lo = int(k)
    hi = min(lo + 1, len(ordered) - 1)
    return ordered[lo] + (ordered[hi] - ordered[lo]) * (k - lo)


def copy_with_xclip(env, text):
    """Returns when xclip owns the clipboard (its foreground process has ended)."""
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode(), env=env,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return now()


class LineReader:
    """Collects the lines of a stream with the time each arrived."""

    def __init__(self, stream):
        self.lines = []
        self.cond = threading.Condition()
        self.thread = threading.Thread(target=self._run, args=(stream,), daemon=True)
        self.thread.start()

    def _run(self, stream):
        for raw in stream:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self.cond:
                self.lines.append((now(), line))
                self.cond.notify_all()

    def wait_for(self, predicate, start_index=0, timeout=60):
        deadline = now() + timeout
        with self.cond:
            while True:
                for i in range(start_index, len(self.lines)):
                    if predicate(self.lines[i][1]):
                        return i, self.lines[i][0]
                left = deadline - now()
                if left <= 0:
                    return None, None
                self.cond.wait(left)


class Program:
    name = "?"
    holds = None

    def __init__(self, root, env):
        self.root = Path(root) / self.name
        self.root.mkdir(parents=True)
        for folder in ("data", "config", "runtime"):
            (self.root / folder).mkdir()
        (self.root / "runtime").chmod(0o700)
        self.env = dict(env, XDG_DATA_HOME=str(self.root / "data"),
                        XDG_CONFIG_HOME=str(self.root / "config"),
                        XDG_RUNTIME_DIR=str(self.root / "runtime"), HOME=str(self.root))
        self.proc = None

    def stop(self, hard=False):
        if not self.proc:
            return
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL if hard else signal.SIGTERM)
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None

    def pid(self):
        return self.proc.pid


class Mopsel(Program):
    name = "mopsel"
    # The first start over a filled corpus makes every item's search text first.
    start_timeout = 120

    def __init__(self, root, env, binary):
        super().__init__(root, env)
        self.binary = binary
        self.env["MOPSEL_LOG"] = "stderr"
        conf = self.root / "config" / "Mopsel"
        conf.mkdir(parents=True)
        (conf / "Mopsel.conf").write_text(
            "[General]\nhasCompletedOnboarding=true\nmaxHistoryItems=100000\n")
        self.db = self.root / "data" / "Mopsel" / "mopsel.sqlite3"

    def start(self):
        t0 = now()
        self.proc = subprocess.Popen([self.binary], env=self.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
        self.log = LineReader(self.proc.stderr)
        _, t = self.log.wait_for(lambda line: "hot keys registered" in line,
                                 timeout=self.start_timeout)
        if t is None:
            raise RuntimeError("Mopsel did not register its hot keys")
        self.log.wait_for(lambda line: "launch finished" in line, timeout=self.start_timeout)
        return t - t0

    def fill(self, texts):
        self.start()
        self.stop()
        con = sqlite3.connect(str(self.db))
        base = time.time() - len(texts)
        # The search texts are left for the program to make when it opens the database next.
        con.executemany(
            "INSERT INTO items (type, hash, created_at, app_bundle_id, app_name, preview, content)"
            " VALUES ('text', ?, ?, 'org.example.Editor', 'Editor', ?, ?)",
            ((hashlib.sha256(t.encode()).hexdigest(), base + i, t, t)
             for i, t in enumerate(texts)))
        con.commit()
        con.close()
        self.start()
        self.stop()

    def _count(self):
        con = sqlite3.connect("file:%s?mode=ro" % self.db, uri=True, timeout=5)
        try:
            return con.execute("SELECT max(id) FROM items").fetchone()[0] or 0
        finally:
            con.close()

    def copy_latency(self, text):
        con = sqlite3.connect("file:%s?mode=ro" % self.db, uri=True, timeout=5)
        before = con.execute("SELECT max(id) FROM items").fetchone()[0] or 0
        t0 = copy_with_xclip(self.env, text)
        deadline = t0 + 10
        while now() < deadline:
            row = con.execute("SELECT content FROM items WHERE id > ? ORDER BY id DESC LIMIT 1",
                              (before,)).fetchone()
            if row and row[0] == text:
                con.close()
                return now() - t0
            time.sleep(0.0005)
        con.close()
        return None

    def search(self, query):
        return None

    def has(self, text):
        con = sqlite3.connect("file:%s?mode=ro" % self.db, uri=True, timeout=5)
        try:
            return con.execute("SELECT 1 FROM items WHERE content = ?", (text,)).fetchone() is not None
        finally:
            con.close()


class CopyQ(Program):
    name = "copyq"
    holds = COPYQ_MAX

    def _cli(self, *args, check=True, timeout=60):
        return subprocess.run(["copyq", *args], env=self.env, capture_output=True,
                              timeout=timeout, check=check)

    def _eval(self, script, timeout=600):
        return self._cli("eval", script, timeout=timeout).stdout.decode()

    def start(self):
        t0 = now()
        self.proc = subprocess.Popen(["copyq"], env=self.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        while now() - t0 < 120:
            if self._cli("size", check=False, timeout=30).returncode == 0:
                return now() - t0 - self.round_trip()
            time.sleep(0.01)
        raise RuntimeError("CopyQ did not answer")

    def round_trip(self):
        times = []
        for _ in range(5):
            t = now()
            self._cli("size")
            times.append(now() - t)
        return statistics.median(times)

    def fill(self, texts):
        self.start()
        self._cli("config", "maxitems", str(COPYQ_MAX))
        kept = texts[-COPYQ_MAX:]
        path = self.root / "corpus.json"
        path.write_text(json.dumps(kept, ensure_ascii=False))
        self._eval("var f = new File(%s); f.openReadOnly(); var items = JSON.parse(str(f.readAll())); "
                   "for (var i = 0; i < items.length; i += 500) add.apply(this, items.slice(i, i + 500).reverse());"
                   % json.dumps(str(path)))
        self.stop()

    def start_watch(self):
        nl = "String.fromCharCode(10)"
        script = ("var last = str(read(0)); print('ready' + %s); "
                  "while (true) { var c = str(read(0)); if (c != last) { last = c; print(c + %s); } sleep(1); }"
                  % (nl, nl))
        self.watch = subprocess.Popen(["copyq", "eval", script], env=self.env,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.watch_lines = LineReader(self.watch.stdout)
        self.watch_lines.wait_for(lambda line: line == "ready")

    def stop_watch(self):
        self.watch.kill()
        self.watch.wait()

    def copy_latency(self, text):
        start = len(self.watch_lines.lines)
        t0 = copy_with_xclip(self.env, text)
        _, t = self.watch_lines.wait_for(lambda line: line == text, start, timeout=10)
        return None if t is None else t - t0

    def search(self, query):
        pattern = json.dumps(query)
        times = []
        for _ in range(5):
            out = self._eval("var t = Date.now(); var s = ItemSelection().select(new RegExp(%s, 'i'));"
                             " var n = s.length; print((Date.now() - t) + ' ' + n);" % pattern)
            times.append(float(out.split()[0]) / 1000.0)
        return statistics.median(times)

    def has(self, text):
        return self._eval("var n = 0; for (var i = 0; i < Math.min(size(), 50); ++i)"
                          " if (str(read(i)) == %s) n = 1; print(n);" % json.dumps(text)).strip() == "1"


class GPaste(Program):
    name = "gpaste"
    holds = GPASTE_MAX
    DEST = ["--session", "--dest", "org.gnome.GPaste", "--object-path", "/org/gnome/GPaste"]

    def __init__(self, root, env):
        super().__init__(root, env)
        settings = self.root / "config" / "glib-2.0" / "settings"
        settings.mkdir(parents=True)
        (settings / "keyfile").write_text(
            "[org/gnome/GPaste]\nmax-history-size=uint64 %d\nmax-memory-usage=uint64 16383\n"
            "max-displayed-history-size=uint64 100\n" % GPASTE_MAX)
        self.env["GSETTINGS_BACKEND"] = "keyfile"
        # A bus that starts no services: a call made before the daemon owns its name must fail,
        # not start a second daemon.
        bus = self.root / "runtime" / "bus"
        config = self.root / "bus.conf"
        config.write_text(
            "<busconfig><type>session</type><listen>unix:path=%s</listen>"
            "<auth>EXTERNAL</auth><policy context='default'><allow send_destination='*'"
            " eavesdrop='true'/><allow eavesdrop='true'/><allow own='*'/></policy></busconfig>"
            % bus)
        self.bus = subprocess.Popen(["dbus-daemon", "--nofork", "--config-file=%s" % config],
                                    env=self.env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=%s" % bus
        while not bus.exists():
            time.sleep(0.01)

    def _call(self, method, *args, check=True):
        return subprocess.run(["gdbus", "call", *self.DEST, "--method",
                               "org.gnome.GPaste2." + method, *args], env=self.env,
                              capture_output=True, timeout=120, check=check)

    def start(self):
        t0 = now()
        self.proc = subprocess.Popen(["/usr/libexec/gpaste/gpaste-daemon"], env=self.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while now() - t0 < 180 and self.proc.poll() is None:
            if self._call("GetHistorySize", "history", check=False).returncode == 0:
                return now() - t0 - self.round_trip()
            time.sleep(0.01)
        raise RuntimeError("GPaste did not answer within 180 s (exit status %s)" % self.proc.poll())

    def round_trip(self):
        times = []
        for _ in range(5):
            t = now()
            self._call("GetHistoryName")
            times.append(now() - t)
        return statistics.median(times)

    def fill(self, texts):
        # Adding 65,535 items through one D-Bus call each would take most of an hour; the daemon's
        # own history file is written instead and checked through D-Bus once it is loaded.
        kept = texts[-GPASTE_MAX:]
        folder = self.root / "data" / "gpaste"
        folder.mkdir(parents=True)
        with open(folder / "history.xml", "w", encoding="utf-8") as out:
            out.write('<?xml version="1.0" encoding="UTF-8"?>\n<history version="2.0">\n')
            for text in reversed(kept):
                out.write('  <item kind="Text" uuid="%s">\n    <value><![CDATA[%s]]></value>\n'
                          '  </item>\n' % (uuid.uuid4(), text.replace("]]>", "]]]]><![CDATA[>")))
            out.write("</history>\n")
        self.start()
        size = self._call("GetHistorySize", "history").stdout.decode()
        print("gpaste loaded %s" % size.strip(), file=sys.stderr)
        self.stop()

    def start_watch(self):
        self.watch = subprocess.Popen(["gdbus", "monitor", *self.DEST], env=self.env,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.watch_lines = LineReader(self.watch.stdout)
        time.sleep(0.5)

    def stop_watch(self):
        self.watch.kill()
        self.watch.wait()

    def copy_latency(self, text):
        start = len(self.watch_lines.lines)
        t0 = copy_with_xclip(self.env, text)
        _, t = self.watch_lines.wait_for(lambda line: "Update" in line, start, timeout=10)
        return None if t is None else t - t0

    def search(self, query):
        base = self.round_trip()
        times = []
        for _ in range(5):
            t = now()
            self._call("Search", query)
            times.append(now() - t)
        return max(0.0, statistics.median(times) - base)

    def has(self, text):
        out = self._call("Search", text).stdout.decode()
        return "'" in out


def mopsel_search_from_bench(bench):
    """The history search benchmark's cold figures per query kind, in seconds."""
    if not bench:
        return {}
    names = {"rare word": "BM_Filtered5CharCold", "common word": "BM_FilteredCommonWordCold",
             "two characters": "BM_Filtered2CharCold", "one CJK character": "BM_Filtered1CharCJKCold",
             "no match": "BM_FilteredNoMatchCold"}
    out = subprocess.run([bench, "--benchmark_format=json", "--benchmark_filter=" +
                          "|".join(names.values())], capture_output=True, check=True)
    data = json.loads(out.stdout)
    by_name = {b["name"]: b["real_time"] / 1000.0 for b in data["benchmarks"]}
    return {kind: by_name.get(name) for kind, name in names.items()}


def measure(program, texts, copies, kills, with_search=True):
    result = {}
    starts = []
    for _ in range(3):
        starts.append(program.start())
        program.stop()
    result["start-up to first answer (ms)"] = statistics.median(starts) * 1000
    program.start()
    time.sleep(3)
    result["idle RSS (MiB)"] = rss_kib(program.pid()) / 1024
    if hasattr(program, "start_watch"):
        program.start_watch()
    latencies = []
    for i in range(copies):
        latency = program.copy_latency("peers copy %s %d %s" % (program.name, i, uuid.uuid4()))
        if latency is not None:
            latencies.append(latency)
        time.sleep(0.3)
    if hasattr(program, "stop_watch"):
        program.stop_watch()
    result["copy -> stored p50 (ms)"] = percentile(latencies, 50) * 1000
    result["copy -> stored p90 (ms)"] = percentile(latencies, 90) * 1000
    result["copies not seen stored"] = copies - len(latencies)
    if with_search:
        for kind, query in QUERIES:
            seconds = program.search(query)
            result["search: %s (ms)" % kind] = None if seconds is None else seconds * 1000
    result["loaded RSS (MiB)"] = rss_kib(program.pid()) / 1024
    result["peak RSS (MiB)"] = rss_kib(program.pid(), "VmHWM") / 1024
    program.stop()
    lost = 0
    for i in range(kills):
        program.start()
        time.sleep(1)
        text = "peers kill %s %d %s" % (program.name, i, uuid.uuid4())
        copy_with_xclip(program.env, text)
        time.sleep(0.05)
        program.stop(hard=True)
        program.start()
        time.sleep(0.5)
        lost += 0 if program.has(text) else 1
        program.stop()
    result["copies lost after kill -9 (of %d)" % kills] = lost
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mopsel", required=True, help="the built program")
    parser.add_argument("--items", type=int, default=5000)
    parser.add_argument("--display", default=":150")
    parser.add_argument("--copies", type=int, default=30)
    parser.add_argument("--kills", type=int, default=10)
    parser.add_argument("--mopsel-search-bench", default="",
                        help="the built history search benchmark, for Mopsel's search rows")
    parser.add_argument("--only", default="mopsel,copyq,gpaste")
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="mopsel-peers-")
    env = dict(os.environ, DISPLAY=args.display, LANG="C.UTF-8")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    xvfb = subprocess.Popen(["Xvfb", args.display, "-screen", "0", "1920x1080x24", "-nolisten",
                             "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    wm = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    load_before = os.getloadavg()
    texts = corpus(args.items)
    results = {}
    failures = []
    programs = []
    try:
        wanted = args.only.split(",")
        if "mopsel" in wanted:
            programs.append(Mopsel(root, env, args.mopsel))
        if "copyq" in wanted:
            programs.append(CopyQ(root, env))
        if "gpaste" in wanted:
            programs.append(GPaste(root, env))
        for program in programs:
            try:
                print("filling %s ..." % program.name, file=sys.stderr)
                program.fill(texts)
                print("measuring %s ..." % program.name, file=sys.stderr)
                results[program.name] = measure(program, texts, args.copies, args.kills)
            except (RuntimeError, subprocess.SubprocessError, OSError) as error:
                # One program that cannot take the corpus leaves the others' rows standing.
                print("%s: %s" % (program.name, error), file=sys.stderr)
                failures.append("%s: %s" % (program.name, error))
                program.stop(hard=True)
        if "mopsel" in results:
            for kind, seconds in mopsel_search_from_bench(args.mopsel_search_bench).items():
                if seconds is not None:
                    results["mopsel"]["search: %s (ms)" % kind] = seconds * 1000
    finally:
        for program in programs:
            program.stop()
            if isinstance(program, GPaste):
                program.bus.terminate()
                program.bus.wait()
        wm.terminate()
        wm.wait()
        xvfb.terminate()
        xvfb.wait()
        subprocess.run(["rm", "-rf", root])

    load_after = os.getloadavg()
    for failure in failures:
        print("not measured: " + failure)
    if not results:
        return
    names = list(results)
    rows = list(next(iter(results.values())).keys()) if results else []
    print("\n%d items (CopyQ holds at most %d, GPaste %d); load average %.1f / %.1f / %.1f before, "
          "%.1f / %.1f / %.1f after, %d cores" % ((args.items, COPYQ_MAX, GPASTE_MAX) + load_before
                                                  + load_after + (os.cpu_count(),)))
    header = "| measurement | " + " | ".join(names)
    peers = [n for n in names if n != "mopsel"] if "mopsel" in names else []
    header += "".join(" | mopsel / %s" % p for p in peers) + " |"
    print(header)
    print("|---" * (1 + len(names) + len(peers)) + "|")

    def cell(value):
        if value is None:
            return "-"
        return "%.1f" % value if isinstance(value, float) else str(value)

    for row in rows:
        values = [results[n].get(row) for n in names]
        line = "| %s | %s" % (row, " | ".join(cell(v) for v in values))
        for p in peers:
            a, b = results["mopsel"].get(row), results[p].get(row)
            ratio = "%.2f" % (a / b) if isinstance(a, (int, float)) and isinstance(b, (int, float)) and b else "-"
            line += " | " + ratio
        print(line + " |")


if __name__ == "__main__":
    main()
