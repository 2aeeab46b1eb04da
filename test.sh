#!/usr/bin/env bash
# Installs what is missing, builds Mopsel with its tests and runs every test. The display tests
# run on a private X server (Xvfb) with a window manager (openbox), started and stopped here.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh scripts/packages-build.txt scripts/packages-test.txt

build_dir=${MOPSEL_BUILD_DIR:-build}
werror=OFF
[[ "${CI:-}" == "true" ]] && werror=ON
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DMOPSEL_WARNINGS_AS_ERRORS=$werror "${launcher[@]}"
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
