#!/usr/bin/env bash
# Sets up, builds with the tests and benchmarks on, and runs every test; fails when no test ran.
# Extra CMake arguments are passed through, e.g. -DIS6CAB_SANITIZE=ON (BUILD_DIR picks the folder).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
# Said every time: the folder may have been configured without them (scripts/sample.sh does so).
scripts/build.sh -DIS6CAB_TESTS=ON -DIS6CAB_BENCH=ON "$@"
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --no-tests=error -j "$(nproc)"
