#!/usr/bin/env bash
# Runs the Windows build's test suite (is6cab_tests.exe, with is6cab.exe beside it) under
# Wine, once on one data thread and once on several, the two runs side by side. The test
# sources that only POSIX has are left out of that build by tests/posix_only.txt; the run on
# several threads leaves out the tests of tests/own_threads.txt too, which set the number of
# threads themselves and so do the same in both runs.
# Usage: scripts/windows_tests.sh <Windows build dir>; $WINE is Wine, $WINEPREFIX its prefix.
set -euo pipefail
dir=$(cd "$1" && pwd)
wine=${WINE:-wine}
export WINEDEBUG=${WINEDEBUG:--all}
root=$(cd "$(dirname "$0")/.." && pwd)
# Test names (GoogleTest's patterns) of a list, joined for --gtest_filter.
names_of() { { grep -vE '^(#|tests/|$)' "$1" || true; } | paste -sd: -; }
posix_only=$(names_of "$root/tests/posix_only.txt")
own_threads=$(names_of "$root/tests/own_threads.txt")
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
pids=()
for threads in 1 4; do
  excluded=$posix_only
  [ "$threads" -eq 1 ] || excluded=${excluded:+$excluded:}$own_threads
  (cd "$dir" && IS6CAB_THREADS=$threads "$wine" ./is6cab_tests.exe --gtest_brief=1 \
    ${excluded:+--gtest_filter=-$excluded}) >"$logs/$threads" 2>&1 &
  pids+=($!)
done
status=0
for i in 0 1; do
  threads=$([ "$i" -eq 0 ] && echo 1 || echo 4)
  wait "${pids[$i]}" || status=1
  echo "windows tests: IS6CAB_THREADS=$threads"
  cat "$logs/$threads"
done
exit $status
