#!/usr/bin/env bash
# Installs what is missing, builds Mopsel with its tests and runs every test (scripts/run-tests.sh:
# the display tests on private X servers). Arguments go to every ctest run (e.g. -R Storage).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh scripts/packages-build.txt scripts/packages-test.txt

build_dir=${MOPSEL_BUILD_DIR:-build}
# Test code is built lean (-O0, line tables): it compiles in well under half the time.
options=(-DMOPSEL_LEAN_TEST_BUILD=ON -DMOPSEL_WARNINGS_AS_ERRORS=OFF)
# CI builds what the tests need and treats warnings as errors; benchmarks and fuzzers are run
# by hand, so a developer's build keeps the benchmarks and CI's leaves them out. CI also compiles
# the test code and the program's libraries in batches (one parse of the Qt and GoogleTest headers
# per eight files) and the libraries with line tables only (-g1); a developer's build does
# neither, since there a change to one file would recompile its batch, and a debugger wants
# the full debug information.
[[ "${CI:-}" == "true" ]] && options+=(-DMOPSEL_WARNINGS_AS_ERRORS=ON -DMOPSEL_BUILD_BENCHMARKS=OFF
                                       -DMOPSEL_BUILD_FUZZERS=OFF -DMOPSEL_UNITY_TEST_BUILD=ON
                                       -DMOPSEL_UNITY_LIBRARY_BUILD=ON
                                       -DMOPSEL_LEAN_LIBRARY_DEBUG_INFO=ON)
if command -v ccache >/dev/null; then
    options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    # Paths below the checkout are hashed relative to it, so a clone in another folder finds the
    # objects of an earlier build in the same cache (ccache's own folder, kept between runs).
    export CCACHE_BASEDIR=$PWD
    export CCACHE_NOHASHDIR=true
fi
jobs=$(nproc)

# CI also builds the fuzz targets, so that they cannot rot unseen, with clang and the address and
# undefined-behaviour sanitizers in a folder of their own, and the tests replay every corpus
# through them (tests/fuzzcorpus). Only the fuzzers and the sources they compile in are built,
# at -O1 with line tables: the sanitizers' reports still name the lines.
if [[ "${CI:-}" == "true" ]]; then
    fuzz_dir=${MOPSEL_FUZZ_BUILD_DIR:-$build_dir-fuzz}
    [[ $fuzz_dir == /* ]] || fuzz_dir="$PWD/$fuzz_dir"
    fuzz_options=()
    command -v ccache >/dev/null && fuzz_options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    CC=clang CXX=clang++ cmake -S . -B "$fuzz_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DMOPSEL_BUILD_FUZZERS=ON \
        -DMOPSEL_SANITIZE=address,undefined -DMOPSEL_BUILD_TESTS=OFF \
        -DMOPSEL_BUILD_BENCHMARKS=OFF "${fuzz_options[@]}"
    cmake --build "$fuzz_dir" -j "$jobs" --target mopsel_fuzzers
    options+=(-DMOPSEL_FUZZERS_DIR="$fuzz_dir/fuzz")
fi

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
cmake --build "$build_dir" -j "$jobs"

exec scripts/run-tests.sh "$build_dir" "$@"
