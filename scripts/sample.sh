#!/usr/bin/env bash
# Sets up, builds, makes the sample set in sample/ and shows is6cab at work on it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh -DIS6CAB_TESTS=OFF -DIS6CAB_BENCH=OFF
build_dir=${BUILD_DIR:-build}
rm -rf sample
mkdir -p sample
"$build_dir/make_sample" sample
tool=$(pwd)/$build_dir/is6cab
cd sample
run() { echo; echo "\$ is6cab $*"; "$tool" "$@"; }
run g data1.hdr
run c data1.hdr
run l data1.hdr
run x data1.hdr '*' out/
echo
echo "\$ find out -type f | sort"
find out -type f | sort
