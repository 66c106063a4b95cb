#!/usr/bin/env bash
# Sets up, builds, makes the sample set in sample/ and shows is6cab at work on it. Each command is
# echoed as it can be pasted into a shell in sample/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh sample
scripts/build.sh -DIS6CAB_TESTS=OFF -DIS6CAB_BENCH=OFF
build_dir=${BUILD_DIR:-build}
rm -rf sample
mkdir -p sample
"$build_dir/make_sample" sample
tool=$(pwd)/$build_dir/is6cab
cd sample

# A word as the shell needs it: as it is when it holds nothing the shell would change.
quoted() {
  if [[ $1 =~ ^[A-Za-z0-9_./:=,+-]+$ ]]; then
    printf '%s' "$1"
  else
    printf "'%s'" "${1//\'/\'\\\'\'}"
  fi
}
run() {
  local line='$ is6cab' word
  for word in "$@"; do line+=" $(quoted "$word")"; done
  echo
  echo "$line"
  "$tool" "$@"
}
run g data1.hdr
run c data1.hdr
run l data1.hdr
run l -f data1.hdr 'Help Files/*'
run x data1.hdr '*' out/
echo
echo "\$ find out -type f | sort"
find out -type f | sort
