#!/usr/bin/env bash
# Configures and builds into build/ (or the directory in $BUILD_DIR).
# Extra CMake arguments are passed through, e.g. -DIS6CAB_SANITIZE=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
cmake --build "$build_dir"
