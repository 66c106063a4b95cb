#!/usr/bin/env bash
# Runs every command on the sample set twice, with the native tool and with is6cab.exe under
# Wine, each in its own copy of the set, and compares exit codes, both output streams and the
# files they leave. Line ends (CR LF), path separators, the program's name and the system the
# banner names are the differences allowed. Edits compress with zlib alone in the Windows
# build, so after an edit the sets are compared by what they hold (the listing without its
# compressed sizes, the check, the extracted files), not byte by byte.
# Usage: scripts/windows_sample.sh <native build dir> <is6cab.exe> <work dir>; $WINE is Wine.
set -euo pipefail
native_dir=$(cd "$1" && pwd)
exe=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
work=$3
wine=${WINE:-wine}
rm -rf "$work"
mkdir -p "$work"
failures=0
cases=0

normalised() {
  tr -d '\r' <"$1" | sed -e 's|\\|/|g' -e 's|is6cab\.exe|is6cab|g' \
    -e 's|a rewrite for Windows systems|a rewrite for POSIX systems|'
}

# The listing's compressed sizes (fifth column of a file line) depend on the compressor.
without_compressed_sizes() {
  sed -E 's|^([0-9-]+ [0-9:]+ +[0-9]+ [A-Z_]{4}) +[0-9]+ |\1 ? |' |
    sed -E 's|^( +[0-9]+ +)[0-9]+ ( +[0-9]+ file)|\1? \2|'
}

fresh_sets() {
  rm -rf "$work/linux" "$work/windows"
  mkdir -p "$work/linux" "$work/windows"
  "$native_dir/make_sample" "$work/linux" >/dev/null
  cp -r "$work/linux/." "$work/windows/"
}

# One command in both copies; `filter` is applied to both outputs before they are compared.
compare() {
  local filter=$1
  shift
  cases=$((cases + 1))
  local l=$work/out.linux w=$work/out.windows code_l=0 code_w=0
  (cd "$work/linux" && "$native_dir/is6cab" "$@" >"$l.1" 2>"$l.2") || code_l=$?
  (cd "$work/windows" && "$wine" "$exe" "$@" >"$w.1" 2>"$w.2") || code_w=$?
  local same=yes
  [ "$code_l" = "$code_w" ] || same=no
  for stream in 1 2; do
    if ! diff <(normalised "$l.$stream" | $filter) <(normalised "$w.$stream" | $filter) \
      >"$work/diff.$stream"; then
      same=no
    fi
  done
  if [ $same = no ]; then
    failures=$((failures + 1))
    echo "windows sample: differs: is6cab $* (exit $code_l, under Wine $code_w)"
    cat "$work/diff.1" "$work/diff.2" | head -20
  fi
}

# The files below both copies: the same names (separators aside) and the same bytes.
compare_trees() {
  cases=$((cases + 1))
  if ! diff -r "$work/linux" "$work/windows" >"$work/diff.tree"; then
    failures=$((failures + 1))
    echo "windows sample: the files differ after: $*"
    head -20 "$work/diff.tree"
  fi
}

# What a set holds after an edit, asked of both copies.
compare_contents() {
  compare without_compressed_sizes l data1.hdr
  compare cat i data1.hdr
  rm -rf "$work/linux/check" "$work/windows/check"
  compare cat x data1.hdr '*' check/
  (cd "$work/linux" && find check -type f | sort >"$work/names.linux")
  (cd "$work/windows" && find check -type f | sort >"$work/names.windows")
  cases=$((cases + 1))
  if ! diff "$work/names.linux" "$work/names.windows" >/dev/null ||
    ! diff -r "$work/linux/check" "$work/windows/check" >/dev/null; then
    failures=$((failures + 1))
    echo "windows sample: the extracted files differ after: $*"
  fi
  rm -rf "$work/linux/check" "$work/windows/check"
}

fresh_sets
# Listings and checks.
compare cat
compare cat g data1.hdr
compare cat g -v data1.hdr
compare cat c data1.hdr
compare cat c -v data1.hdr
compare cat t data1.hdr
compare cat t -v data1.hdr
compare cat l data1.hdr
compare cat l -v data1.hdr
compare cat l -o data1.hdr
compare cat l -d data1.hdr
compare cat l -f data1.hdr 'Help Files/*'
compare cat l data1.hdr 'bin\*.dll'
compare cat l data1.hdr 3
compare cat i data1.hdr
compare cat l missing.hdr
compare cat q data1.hdr
# Extraction.
compare cat e data1.hdr '*' flat/
compare cat x data1.hdr '*' tree/
compare cat x -f data1.hdr '*' groups/
compare cat x -r data1.hdr '*.txt' texts/
compare cat e data1.hdr 1 single.exe
compare cat x data1.hdr 'docs/*' docs-only/
compare_trees extraction

# Edits, each on a fresh copy of the set.
printf 'new readme\r\n' >"$work/readme.new"
fresh_sets
cp "$work/readme.new" "$work/linux/readme.txt"
cp "$work/readme.new" "$work/windows/readme.txt"
compare cat r data1.hdr readme.txt readme.txt
compare_contents replace

fresh_sets
for side in linux windows; do
  mkdir -p "$work/$side/extra/sub"
  printf 'one\n' >"$work/$side/extra/one.txt"
  head -c 100000 /dev/zero | tr '\0' 'x' >"$work/$side/extra/sub/two.bin"
  touch -d '2003-04-05 06:07:08 UTC' "$work/$side/extra/one.txt" "$work/$side/extra/sub/two.bin"
done
compare cat a -r -g0 data1.hdr 'extra/*'
compare_contents add

fresh_sets
compare cat d data1.hdr 'docs\*'
compare_contents delete

fresh_sets
compare cat z data1.hdr 2
compare_contents zero

fresh_sets
compare cat s data1.hdr
compare_contents single-volume

echo "windows sample: $((cases - failures)) of $cases cases the same"
[ $failures -eq 0 ]
