#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The resident memory of the built program before and after another program copies one large
# text (20 MiB by default): at rest after launch, at its peak, and at rest again 10 s after the
# copy was stored. Runs on the display in DISPLAY (Xvfb with a window manager), in fresh XDG
# folders. Usage: large-copy-rss.sh PATH/TO/mopsel [MiB]
set -eu
program=$1
mib=${2:-20}
home=$(mktemp -d)
mkdir -p "$home/data" "$home/config/Mopsel" "$home/runtime"
chmod 700 "$home/runtime"
printf '[General]\nhasCompletedOnboarding=true\ninterfaceAnimations=false\nsoundEffects=false\ngenerateLinkPreviews=false\n' \
    > "$home/config/Mopsel/Mopsel.conf"
log=$home/log
XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/runtime \
    QT_QPA_PLATFORM=xcb MOPSEL_LOG=stderr MOPSEL_DEBUG=1 "$program" 2>"$log" &
pid=$!
waited=0
until grep -q "launch finished" "$log"; do
    sleep 0.2
    waited=$((waited + 1))
    [ "$waited" -lt 150 ] || { echo "the program did not start"; kill "$pid"; exit 1; }
done
rss() { awk '/^VmRSS:/ { printf "%d", $2 / 1024 }' "/proc/$pid/status"; }
peak() { awk '/^VmHWM:/ { printf "%d", $2 / 1024 }' "/proc/$pid/status"; }
sleep 5
atRest=$(rss)
db=$home/data/Mopsel/mopsel.sqlite3
# Lines of printable text, as a log or a dump would be.
if [ "${SHAPE:-lines}" = oneline ]; then head -c $((mib * 1024 * 1024)) /dev/zero | tr "\\0" a > "$home/text"; else head -c $((mib * 1024 * 1024 * 3 / 4)) /dev/urandom | base64 > "$home/text"; fi
xclip -quiet -selection clipboard -i < "$home/text" >/dev/null 2>&1 &
owner=$!
waited=0
until [ "$(sqlite3 "$db" "SELECT count(*) FROM items;" 2>/dev/null || echo 0)" = 1 ]; do
    sleep 0.2
    waited=$((waited + 1))
    [ "$waited" -lt 300 ] || { echo "the copy was not stored"; break; }
done
if [ "${PANEL:-no}" = yes ]; then
    # The panel shown with the new card on top, and hidden again.
    xdotool key ctrl+alt+v
    sleep 3
    xdotool key Escape
fi
sleep 10
after=$(rss)
top=$(peak)
kill "$owner" 2>/dev/null || true
kill "$pid"
wait "$pid" 2>/dev/null || true
echo "$(stat -c %s "$home/text") bytes copied: resident $atRest MiB at rest, peak $top MiB," \
    "$after MiB 10 s after the copy was stored"
rm -rf "$home"
