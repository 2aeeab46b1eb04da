#!/usr/bin/env bash
# Installs what is missing, builds Mopsel with its tests and runs every test. The display tests
# run on a private X server (Xvfb) with a window manager (openbox), started and stopped here.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh scripts/packages-build.txt scripts/packages-test.txt

build_dir=${MOPSEL_BUILD_DIR:-build}
options=(-DMOPSEL_WARNINGS_AS_ERRORS=OFF)
# CI builds what the tests need and treats warnings as errors; benchmarks and fuzzers are run
# by hand, so a developer's build keeps the benchmarks and CI's leaves them out.
[[ "${CI:-}" == "true" ]] && options=(-DMOPSEL_WARNINGS_AS_ERRORS=ON -DMOPSEL_BUILD_BENCHMARKS=OFF
                                      -DMOPSEL_BUILD_FUZZERS=OFF)
if command -v ccache >/dev/null; then
    options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    # Paths below the checkout are hashed relative to it, so a clone in another folder finds the
    # objects of an earlier build in the same cache (ccache's own folder, kept between runs).
    export CCACHE_BASEDIR=$PWD
    export CCACHE_NOHASHDIR=true
fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
cmake --build "$build_dir"

runtime_dir=$(mktemp -d)
chmod 700 "$runtime_dir"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$runtime_dir"
}
trap cleanup EXIT

# A free display number: the first one without a lock file.
display=99
while [[ -e /tmp/.X${display}-lock || -e /tmp/.X11-unix/X${display} ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >"$runtime_dir/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    xdpyinfo -display ":$display" >/dev/null 2>&1 && break
    sleep 0.1
done
export DISPLAY=":$display"
export XDG_RUNTIME_DIR="$runtime_dir"
export QTWEBENGINE_DISABLE_SANDBOX=1
openbox >"$runtime_dir/openbox.log" 2>&1 &
pids+=($!)

jobs=$(nproc)
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" "$@"
