#!/usr/bin/env bash
# Installs what building and running need (not what the tests need: test.sh does), builds Mopsel
# in Release into build-release/ and starts it with this script's arguments.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh scripts/packages-build.txt
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMOPSEL_BUILD_TESTS=OFF \
      -DMOPSEL_BUILD_BENCHMARKS=OFF
cmake --build build-release
exec build-release/src/mopsel "$@"
