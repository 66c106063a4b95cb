#!/usr/bin/env bash
# Runs the Windows build's test suite (is6cab_tests.exe, with is6cab.exe beside it) under
# Wine, once on one data thread and once on several. The test sources that only POSIX has are
# left out of that build by tests/posix_only.txt.
# Usage: scripts/windows_tests.sh <Windows build dir>; $WINE is Wine, $WINEPREFIX its prefix.
set -euo pipefail
dir=$(cd "$1" && pwd)
wine=${WINE:-wine}
export WINEDEBUG=${WINEDEBUG:--all}
# The test names of tests/posix_only.txt (its source lines are left out of the build).
root=$(cd "$(dirname "$0")/.." && pwd)
excluded=$(grep -vE '^(#|tests/|$)' "$root/tests/posix_only.txt" | paste -sd: -)
filter=${excluded:+-$excluded}
status=0
for threads in 1 4; do
  echo "windows tests: IS6CAB_THREADS=$threads"
  (cd "$dir" && IS6CAB_THREADS=$threads "$wine" ./is6cab_tests.exe --gtest_brief=1 \
    ${filter:+--gtest_filter=$filter}) || status=1
done
exit $status
