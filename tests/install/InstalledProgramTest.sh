#!/usr/bin/env bash
# Installs the built tree into a temporary prefix and checks it as a desktop would see it; then
# builds the Debian packages and runs the main package's program unpacked alone.
# Usage: InstalledProgramTest.sh BUILD_DIR APP_ID MODULE_DIR VERSION PACKAGED_TEST HARDENED
#   (needs DISPLAY: the installed program is started; HARDENED is ON when the build has Debian's
#   hardening flags)
set -euo pipefail
# Pipelines end in a grep that reads all its input (its output to /dev/null, not -q): with
# pipefail, a writer cut off by an early-ending grep -q would fail the pipeline.
build_dir=$1
app_id=$2
module_dir=$3
version=$4
packaged_test=$5
hardened=$6
work=$(mktemp -d)
program_pid=
cleanup() {
    [[ -n "$program_pid" ]] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

# The release's date comes from the build: SOURCE_DATE_EPOCH when the builder sets it.
prefix="$work/prefix"
SOURCE_DATE_EPOCH=1700000000 cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" || {
    cat "$work/install.log" >&2; fail "cmake --install"; }

desktop="$prefix/share/applications/$app_id.desktop"
metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"
[[ -f "$desktop" ]] || fail "no desktop entry at $desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
grep -qx 'Categories=Utility;' "$desktop" || fail "the desktop entry is not in Utility"
grep -qx 'Name\[zh_TW\]=摩貝' "$desktop" || fail "the desktop entry has no Traditional Chinese name"
grep -qxF "Exec=$prefix/bin/mopsel" "$desktop" || fail "the desktop entry starts another program"
grep -qx 'StartupWMClass=Mopsel' "$desktop" || fail "the desktop entry names another window class"
grep -qxF "Icon=$app_id" "$desktop" || fail "the desktop entry names another icon"
[[ -f "$metainfo" ]] || fail "no metainfo at $metainfo"
# Strict: a warning fails as an error does; only pedantic hints pass.
appstreamcli validate --no-net --strict --pedantic "$metainfo" || fail "appstreamcli validate $metainfo"
grep -qF "<id>$app_id</id>" "$metainfo" || fail "the metainfo has another id"
grep -qF "<release version=\"$version\" date=\"2023-11-14\"/>" "$metainfo" ||
    fail "the metainfo's release is not the build's version and date"

icons="$prefix/share/icons/hicolor"
for size in 16 22 24 32 48 64 128 256; do
    png="$icons/${size}x${size}/apps/$app_id.png"
    [[ -f "$png" ]] || fail "no ${size}x${size} icon"
    [[ "$(identify -format '%wx%h' "$png")" == "${size}x${size}" ]] || fail "$png is not ${size}x${size}"
done
[[ -f "$icons/scalable/apps/$app_id.svg" ]] || fail "no scalable icon"
[[ -f "$icons/symbolic/apps/$app_id-symbolic.svg" ]] || fail "no symbolic icon"

# The manual page, compressed as Debian wants it, without a warning from man.
manual="$prefix/share/man/man1/mopsel.1.gz"
[[ -f "$manual" ]] || fail "no manual page at $manual"
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$manual" 2>&1 >/dev/null)
[[ -z "$warnings" ]] || fail "the manual page has warnings: $warnings"
zcat "$manual" | grep '^\.SH OPTIONS' >/dev/null || fail "the manual page has no options"

# Every package's copyright and changelog.
for package in mopsel mopsel-web mopsel-recognition mopsel-cutout; do
    doc="$prefix/share/doc/$package"
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
        "$doc/copyright" || fail "no machine-readable copyright in $doc"
    zcat "$doc/changelog.gz" | sed -n 1p | grep -F "mopsel ($version)" >/dev/null ||
        fail "no changelog of $version in $doc"
done

# The modules loaded at run time sit where the installed program looks for them.
for module in web recognition cutout; do
    [[ -f "$prefix/$module_dir/mopsel-$module.so" ]] || fail "no $module module in $prefix/$module_dir"
done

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
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true
program_pid=
echo "installed program: entry, icons, metainfo and manual page valid; started and registered its hot keys"

# The Debian packages, as `cmake --build BUILD_DIR --target package` makes them.
packages="$work/packages"
(cd "$build_dir" && cpack -B "$packages" >"$work/cpack.log" 2>&1) || {
    cat "$work/cpack.log" >&2; fail "cpack"; }
arch=$(dpkg --print-architecture)
deb() { echo "$packages/$1_${version}_$arch.deb"; }
for package in mopsel mopsel-web mopsel-recognition mopsel-cutout; do
    [[ -f "$(deb "$package")" ]] || fail "no package $package"
done
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
# A list field's package names, one a line, without versions.
names() { field "$1" "$2" | tr ',' '\n' | sed 's/(.*)//; s/|.*//; s/ //g' | sed '/^$/d'; }
has() { names "$1" "$2" | grep -x "$3" >/dev/null; }

# The main package: Qt's image formats, no optional module's library and nothing that calls
# ldconfig; the modules and Qt's translations (only a Chinese interface uses them) recommended.
has mopsel Depends qt6-image-formats-plugins || fail "mopsel does not depend on qt6-image-formats-plugins"
has mopsel Recommends qt6-translations-l10n || fail "mopsel does not recommend qt6-translations-l10n"
names mopsel Depends | grep -x qt6-translations-l10n >/dev/null &&
    fail "mopsel depends on qt6-translations-l10n"
has mopsel Depends libqt6gui6 || fail "mopsel does not depend on libqt6gui6 (the X11 plugin)"
for heavy in qt6-qpa-plugins 'libqt6webengine.*' 'libopencv.*' 'libtesseract.*' 'libzxing.*'; do
    names mopsel Depends | grep -x "$heavy" >/dev/null && fail "mopsel depends on $heavy"
done
for module in mopsel-web mopsel-recognition mopsel-cutout; do
    has mopsel Recommends "$module" || fail "mopsel does not recommend $module"
done
# Each module package: the same version of the program, and its own libraries.
declare -A own=([mopsel-web]='libqt6webenginewidgets6' [mopsel-recognition]='libtesseract5'
                [mopsel-cutout]='libopencv-imgproc406')
for module in mopsel-web mopsel-recognition mopsel-cutout; do
    field "$module" Depends | grep -F "mopsel (= $version)" >/dev/null ||
        fail "$module does not depend on mopsel (= $version)"
    has "$module" Depends "${own[$module]}" || fail "$module does not depend on ${own[$module]}"
done
for package in mopsel mopsel-web mopsel-recognition mopsel-cutout; do
    dpkg-deb --ctrl-tarfile "$(deb "$package")" | tar -t | grep -E 'postinst|postrm' >/dev/null &&
        fail "$package has maintainer scripts"
    field "$package" Description | awk 'length > 80 { exit 1 }' ||
        fail "$package has description lines past 80 columns"
done

# Debian's own checks of the packages: no error and no warning.
lintian --fail-on error,warning "$packages"/*.deb >"$work/lintian.log" 2>&1 || {
    cat "$work/lintian.log" >&2; fail "lintian"; }

# Hardened as hardening-check sees it: a position-independent program, read-only relocations
# bound at load, the stack protector, and the program's libc calls checked where they can be.
if [[ "$hardened" == "ON" ]]; then
    root="$work/all"
    for package in mopsel mopsel-web mopsel-recognition mopsel-cutout; do
        dpkg-deb -x "$(deb "$package")" "$root"
    done
    for binary in "$root/usr/bin/mopsel" "$root/usr/$module_dir"/mopsel-*.so; do
        dynamic=$(readelf -d "$binary")
        readelf -lW "$binary" | grep GNU_RELRO >/dev/null || fail "$binary has no RELRO"
        grep -qE 'BIND_NOW|Flags: NOW' <<<"$dynamic" || fail "$binary is not bound at load"
        readelf --dyn-syms -W "$binary" | grep '__stack_chk_fail' >/dev/null ||
            fail "$binary has no stack protector"
    done
    grep -q 'Flags:.*PIE' <<<"$(readelf -d "$root/usr/bin/mopsel")" || fail "mopsel is no PIE"
    readelf --dyn-syms -W "$root/usr/bin/mopsel" | grep -E '__[a-z_]+_chk@' >/dev/null ||
        fail "mopsel calls no checked libc function"
fi

# The main package alone, unpacked: the program captures and pastes, and the modules' features
# say that they are not available.
root="$work/main"
dpkg-deb -x "$(deb mopsel)" "$root"
compgen -G "$root/usr/lib/*/mopsel/*" >/dev/null && fail "the main package holds a module"
MOPSEL_PACKAGED_PROGRAM="$root/usr/bin/mopsel" "$packaged_test" || fail "the packaged program's run"
echo "packages: fields valid; the main package's program alone captured, pasted and named its missing modules"
