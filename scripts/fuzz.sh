#!/usr/bin/env bash
# Fuzzes for the given seconds (default 300), shared evenly by the targets named after them
# (default both): `read` (fuzz_read_path: l -v, g -v, c -v, t -v, x, x -f) and `edit`
# (fuzz_edit_path: d, z, r, a and s, each on a fresh copy, checked against what the set read
# back before). Builds with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# into build-fuzz/ (or $FUZZ_BUILD_DIR), writes the seed sets there, and runs each target on
# the seeds plus its work corpus fuzz/corpus/<target>/ (git-ignored; new inputs are kept there)
# and fuzz/regressions/ (inputs that once found a fault, run again every time). $FUZZ_SEED
# fixes libFuzzer's random seed (0, the default, picks one). A finding is saved in
# <build>/findings/<target>-... and fails the run, after the other targets had their time.
#
#     scripts/fuzz.sh 600 edit     # the edit path alone, ten minutes
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(read edit)
for target in "${targets[@]}"; do
    case $target in
        read | edit) ;;
        *) echo "fuzz.sh: unknown target $target (read, edit)" >&2; exit 100 ;;
    esac
done
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
scripts/setup.sh fuzz
BUILD_DIR=$build_dir scripts/build.sh -DCMAKE_CXX_COMPILER=clang++ -DIS6CAB_FUZZ=ON \
    -DIS6CAB_WERROR=ON -DIS6CAB_TESTS=OFF -DIS6CAB_BENCH=OFF
seeds=$build_dir/fuzz-seeds
rm -rf "$seeds"
mkdir -p "$seeds" "$build_dir/findings"
"$build_dir/fuzz/fuzz_seeds" "$seeds"
share=$((seconds / ${#targets[@]}))
[ "$share" -gt 0 ] || share=1
status=0
for target in "${targets[@]}"; do
    mkdir -p "fuzz/corpus/$target"
    # An edit input runs some forty commands; `s` on a set that names volume 65535 looks up
    # each volume's file, which takes seconds under the sanitizers.
    timeout=10
    [ "$target" = edit ] && timeout=30
    # -close_fd_mask=3 sends the tool's own output to /dev/null; libFuzzer and the sanitizers
    # still report on standard error.
    "$build_dir/fuzz/fuzz_${target}_path" "fuzz/corpus/$target" "$seeds" fuzz/regressions \
        -max_total_time="$share" -seed="${FUZZ_SEED:-0}" -timeout="$timeout" -rss_limit_mb=2048 \
        -close_fd_mask=3 -artifact_prefix="$build_dir/findings/$target-" \
        -print_final_stats=1 || status=1
done
exit $status
