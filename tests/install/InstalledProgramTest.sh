#!/usr/bin/env bash
# Installs the built tree into a temporary prefix and checks it as a desktop would see it.
# Usage: InstalledProgramTest.sh BUILD_DIR   (needs DISPLAY: the installed program is started)
set -euo pipefail
build_dir=$1
work=$(mktemp -d)
program_pid=
cleanup() {
    [[ -n "$program_pid" ]] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

prefix="$work/prefix"
cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" || {
    cat "$work/install.log" >&2; fail "cmake --install"; }

desktop="$prefix/share/applications/mopsel.desktop"
metainfo="$prefix/share/metainfo/mopsel.metainfo.xml"
[[ -f "$desktop" ]] || fail "no desktop entry at $desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
grep -qx 'Categories=Utility;' "$desktop" || fail "the desktop entry is not in Utility"
grep -qx 'Name\[zh_TW\]=摩貝' "$desktop" || fail "the desktop entry has no Traditional Chinese name"
grep -qxF "Exec=$prefix/bin/mopsel" "$desktop" || fail "the desktop entry starts another program"
grep -qx 'StartupWMClass=Mopsel' "$desktop" || fail "the desktop entry names another window class"
[[ -f "$metainfo" ]] || fail "no metainfo at $metainfo"
appstream-util validate-relax --nonet "$metainfo" || fail "appstream-util validate-relax $metainfo"

icons="$prefix/share/icons/hicolor"
for size in 16 22 24 32 48 64 128 256; do
    png="$icons/${size}x${size}/apps/mopsel.png"
    [[ -f "$png" ]] || fail "no ${size}x${size} icon"
    [[ "$(identify -format '%wx%h' "$png")" == "${size}x${size}" ]] || fail "$png is not ${size}x${size}"
done
[[ -f "$icons/scalable/apps/mopsel.svg" ]] || fail "no scalable icon"
[[ -f "$icons/symbolic/apps/mopsel-symbolic.svg" ]] || fail "no symbolic icon"

# The modules loaded at run time sit where the installed program looks for them.
compgen -G "$prefix/lib/mopsel/mopsel-*.so" >/dev/null || fail "no modules in $prefix/lib/mopsel"

# The installed program, in a home of its own, with onboarding done so that it goes straight
# to its hot keys. Its runtime folder is private, as a login's is.
home="$work/home"
mkdir -p "$home/config/Mopsel" "$home/data" "$home/runtime"
chmod 700 "$home/runtime"
printf '[General]\nhasCompletedOnboarding=true\nsoundEffects=false\ninterfaceAnimations=false\n' \
    >"$home/config/Mopsel/Mopsel.conf"
log="$work/program.log"
env -u MOPSEL_DEBUG HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=xcb MOPSEL_LOG=stderr \
    "$prefix/bin/mopsel" 2>"$log" &
program_pid=$!

# Waits for the program's own report, however slow the machine.
for _ in $(seq 1200); do
    grep -q 'hot keys registered' "$log" && break
    kill -0 "$program_pid" 2>/dev/null || { cat "$log" >&2; fail "the installed program ended"; }
    sleep 0.1
done
grep -q 'hot keys registered (0 failed)' "$log" || { cat "$log" >&2; fail "the hot keys were not all registered"; }
echo "installed program: entry, icons and metainfo valid; started and registered its hot keys"
