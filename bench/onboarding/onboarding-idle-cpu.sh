#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The CPU the built program uses while its onboarding window rests on the welcome page for 10 s,
# with the moving background and, with "reduced" as second argument, with the desktop asking for
# less motion (a KDE desktop with no animations). Runs on the display in DISPLAY (Xvfb with a
# window manager), in fresh XDG folders. Usage: onboarding-idle-cpu.sh PATH/TO/mopsel [reduced]
set -eu
program=$1
mode=${2:-moving}
home=$(mktemp -d)
mkdir -p "$home/data" "$home/config" "$home/runtime"
chmod 700 "$home/runtime"
desktop=${XDG_CURRENT_DESKTOP:-}
if [ "$mode" = reduced ]; then
    printf '[KDE]\nAnimationDurationFactor=0\n' > "$home/config/kdeglobals"
    desktop=KDE
fi
XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/runtime \
    XDG_CURRENT_DESKTOP=$desktop QT_QPA_PLATFORM=xcb "$program" 2>/dev/null &
pid=$!
sleep 4
xdotool key Return
sleep 2
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep 10
after=$(ticks)
kill "$pid"
wait "$pid" 2>/dev/null || true
rm -rf "$home"
echo "$mode: $((after - before)) ticks of $hz per second in 10 s" \
    "($(( (after - before) * 1000 / (hz * 10) )) per mille of one core)"
