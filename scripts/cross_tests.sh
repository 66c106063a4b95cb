#!/usr/bin/env bash
# Runs a cross build's test suite (scripts/cross.sh) under qemu through CTest, which starts
# each test through the build's emulator; the tests start the tool through it as well. The
# tests that need the machine itself are left out by tests/native_only.txt.
# Usage: scripts/cross_tests.sh <cross build dir>; $CROSS_JOBS tests at a time (the number of
# processors by default), and $CROSS_SHARD=I/N runs only every N-th test from the I-th on.
set -euo pipefail
dir=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
# GoogleTest's patterns (* for any characters) as one regular expression of whole names.
excluded=$({ grep -vE '^(#|$)' "$root/tests/native_only.txt" || true; } |
  sed -e 's/[][\.^$+?(){}|]/\\&/g' -e 's/\*/.*/g' -e 's/.*/^&$/' | paste -sd'|' -)
shard=()
if [ -n "${CROSS_SHARD:-}" ]; then
  shard=(-I "${CROSS_SHARD%/*},,${CROSS_SHARD#*/}")
fi
ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "${CROSS_JOBS:-$(nproc)}" \
  --timeout 600 ${excluded:+-E "$excluded"} "${shard[@]}"
