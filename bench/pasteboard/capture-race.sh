#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Copies by owners that exit once read, while the panel is shown and hidden twice a second: each
# exit makes the program put its newest item back, and now and then that write races with the
# next owner. Every copy must still be recorded. Runs the built program on the display in
# DISPLAY (Xvfb with a window manager), in fresh XDG folders, for the given seconds (300 by
# default), then prints how many copies were made, recorded and missed, whether the last one was
# recorded, and how often the X server refused a write of the program.
# Usage: capture-race.sh PATH/TO/mopsel [seconds]; KEEP_LOG=FILE keeps the program's log
# there; PANEL=no leaves the panel alone.
set -eu
program=$1
seconds=${2:-300}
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
db=$home/data/Mopsel/mopsel.sqlite3
newest() { sqlite3 "$db" "SELECT content FROM items ORDER BY created_at DESC, id DESC LIMIT 1;" 2>/dev/null || true; }

# The panel, shown and hidden about twice a second.
(
    while [ "${PANEL:-yes}" = yes ] && kill -0 "$pid" 2>/dev/null; do
        xdotool key ctrl+alt+v
        sleep 0.25
        xdotool key Escape
        sleep 0.25
    done
) &
toggler=$!

made=0
missed=0
end=$(( $(date +%s) + seconds ))
while [ "$(date +%s)" -lt "$end" ]; do
    made=$((made + 1))
    text="race copy $made"
    # The owner serves one request, then exits; it gives up after 10 s when nobody reads.
    printf '%s' "$text" | timeout 10 xclip -quiet -selection clipboard -i -l 1 >/dev/null 2>&1 || true
    tries=0
    until [ "$(newest)" = "$text" ]; do
        tries=$((tries + 1))
        if [ "$tries" -ge 50 ]; then
            missed=$((missed + 1))
            echo "not recorded: $text"
            break
        fi
        sleep 0.1
    done
done
last="race copy $made"
sleep 1
recorded=$(sqlite3 "$db" "SELECT count(*) FROM items WHERE content LIKE 'race copy %';")
kill "$toggler" 2>/dev/null || true
wait "$toggler" 2>/dev/null || true
kill "$pid"
wait "$pid" 2>/dev/null || true
if [ "$(sqlite3 "$db" "SELECT count(*) FROM items WHERE content = '$last';")" = 1 ]; then
    lastRecorded=yes
else
    lastRecorded=no
fi
echo "$seconds s: $made copies made, $recorded recorded, $missed missed; last recorded: $lastRecorded"
echo "X server refused a write: $(grep -c 'Cannot set X11 selection owner' "$log" || true) times;" \
    "read as another program's copy: $(grep -c 'clipboard write refused: another program' "$log" || true);" \
    "tried again: $(grep -c 'clipboard write refused by the X server; trying again' "$log" || true)"
if [ -n "${KEEP_LOG:-}" ]; then
    cp "$log" "$KEEP_LOG"
fi
rm -rf "$home"
