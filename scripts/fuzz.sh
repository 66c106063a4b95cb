#!/usr/bin/env bash
# Fuzzes the read path (l -v, g -v, c -v, t -v, x, x -f) for the given seconds (default 300):
# builds fuzz_read_path with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# into build-fuzz/ (or $FUZZ_BUILD_DIR), writes the seed sets there, and runs on the seeds plus
# the work corpus fuzz/corpus/ (git-ignored; new inputs are kept there) and fuzz/regressions/
# (inputs that once found a fault, run again every time). $FUZZ_SEED fixes
# libFuzzer's random seed (0, the default, picks one). A finding is saved in
# <build>/findings/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
scripts/setup.sh fuzz
BUILD_DIR=$build_dir scripts/build.sh -DCMAKE_CXX_COMPILER=clang++ -DIS6CAB_FUZZ=ON \
    -DIS6CAB_WERROR=ON -DIS6CAB_TESTS=OFF -DIS6CAB_BENCH=OFF
seeds=$build_dir/fuzz-seeds
rm -rf "$seeds"
mkdir -p "$seeds" fuzz/corpus "$build_dir/findings"
"$build_dir/fuzz/fuzz_seeds" "$seeds"
# -close_fd_mask=3 sends the tool's own output to /dev/null; libFuzzer and the sanitizers
# still report on standard error.
"$build_dir/fuzz/fuzz_read_path" fuzz/corpus "$seeds" fuzz/regressions -max_total_time="$seconds" \
    -seed="${FUZZ_SEED:-0}" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 \
    -artifact_prefix="$build_dir/findings/" -print_final_stats=1
