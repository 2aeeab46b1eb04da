#!/usr/bin/env bash
# Installs what is missing, builds Mopsel in Release and starts it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh scripts/packages-build.txt scripts/packages-test.txt
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMOPSEL_BUILD_TESTS=OFF \
      -DMOPSEL_BUILD_BENCHMARKS=OFF
cmake --build build-release
exec build-release/src/mopsel "$@"
