#!/usr/bin/env bash
# Runs the tests of a build: run-tests.sh BUILD_DIR [ctest arguments...]. The display tests run
# on private X servers (Xvfb) with a window manager (openbox), started and stopped here;
# MOPSEL_TEST_DISPLAYS sets how many (two by default).
set -euo pipefail
build_dir=$1
shift
jobs=$(nproc)

# The tests on a real X server share its clipboard, keyboard and window manager, so they run one
# at a time on a display; they run on several private displays side by side, each with its own
# Xvfb, openbox, home and runtime folder. Most of their time is spent waiting for the program,
# so two displays halve it even on two cores. The other tests run beside them, `jobs` at once.
# Two by default: more displays at once starve the programs under test of the processor on a
# loaded machine, and their keys then reach windows before the windows are ready for them.
displays=${MOPSEL_TEST_DISPLAYS:-2}
# The other tests take the cores the displays leave.
other_jobs=$(( jobs - displays ))
(( other_jobs < 1 )) && other_jobs=1

work_dir=$(mktemp -d)
chmod 700 "$work_dir"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work_dir"
}
trap cleanup EXIT

export QTWEBENGINE_DISABLE_SANDBOX=1
# No session bus of the caller's: a test that needs one starts its own.
unset DBUS_SESSION_BUS_ADDRESS XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME

# Starts display `n` and writes the environment of its tests to $work_dir/n/env.
start_display() {
    local n=$1 dir="$work_dir/$1"
    mkdir -p "$dir/runtime" "$dir/home"
    chmod 700 "$dir/runtime"
    # Xvfb picks a free display number itself and reports it.
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$dir/number" >"$dir/xvfb.log" 2>&1 &
    pids+=($!)
    local i
    for i in $(seq 200); do [[ -s "$dir/number" ]] && break; sleep 0.05; done
    [[ -s "$dir/number" ]] || { echo "Xvfb did not start:" >&2; cat "$dir/xvfb.log" >&2; exit 1; }
    local display=":$(head -1 "$dir/number")"
    for i in $(seq 100); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
    printf 'export DISPLAY=%q HOME=%q XDG_RUNTIME_DIR=%q\n' \
        "$display" "$dir/home" "$dir/runtime" >"$dir/env"
    (source "$dir/env" && exec openbox >"$dir/openbox.log" 2>&1) &
    pids+=($!)
}
for n in $(seq "$displays"); do start_display "$n"; done
# The first display also serves the test listing and the tests without one of their own.
source "$work_dir/1/env"

# Lists the tests once, so the runs below do not all discover them at the same moment.
ctest --test-dir "$build_dir" -N "$@" >/dev/null

# Typing through an input method (Fcitx's Pinyin) gives the program nothing to wait on: the
# daemon composes on its own time. Those tests run alone at the end, with the machine to
# themselves, instead of beside the others.
alone='Pinyin'

# Each display takes every `displays`-th test, by number, of the X tests.
runs=()
for n in $(seq "$displays"); do
    (source "$work_dir/$n/env" &&
     exec ctest --test-dir "$build_dir" --output-on-failure -L x11 -I "$n,,$displays" \
          -E "$alone" "$@") \
        >"$work_dir/x11-$n.log" 2>&1 &
    runs+=($!)
done
set +e
ctest --test-dir "$build_dir" --output-on-failure -LE x11 -j "$other_jobs" "$@" 2>&1 |
    tee "$work_dir/other.log"
failed_runs=$(( PIPESTATUS[0] != 0 ))
set -e
for n in $(seq "$displays"); do
    wait "${runs[$n - 1]}" || failed_runs=$((failed_runs + 1))
    echo
    echo "=== Tests on X display $n of $displays ==="
    cat "$work_dir/x11-$n.log"
done

set +e
(source "$work_dir/1/env" &&
 exec ctest --test-dir "$build_dir" --output-on-failure --no-tests=ignore -L x11 -R "$alone" "$@") \
    >"$work_dir/x11-alone.log" 2>&1
failed_runs=$(( failed_runs + ($? != 0) ))
set -e
echo
echo "=== Tests on X display 1, alone ==="
cat "$work_dir/x11-alone.log"

# One closing summary over all runs, in ctest's words.
passed=0 failed=0 total=0
for log in "$work_dir"/other.log "$work_dir"/x11-*.log; do
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
    [[ -z "$line" ]] && continue
    f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    t=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    failed=$((failed + f)) total=$((total + t))
done
passed=$((total - failed))
echo
echo "=== All tests ==="
grep -hE '^[[:space:]]+[0-9]+ - .* \((Failed|Timeout|Not Run|SEGFAULT|Subprocess aborted|Exception|Child aborted|Disabled)\)' \
    "$work_dir"/other.log "$work_dir"/x11-*.log || true
percent=100
(( total > 0 )) && percent=$(( passed * 100 / total ))
echo "${percent}% tests passed, ${failed} tests failed out of ${total}"
echo "${passed} passed, ${failed} failed"
(( failed_runs == 0 && failed == 0 ))
