#!/usr/bin/env bash
# Cross-builds is6cab.exe for 64-bit Windows with MinGW-w64, checks that it is one
# self-contained file, and runs it under Wine: every command on the sample set, compared with
# the native build's output (line ends and path separators aside), then the test suite.
# Installs the Debian packages it needs when missing. Stages, each timed:
#   setup, native (the Linux tool and make_sample), cross (is6cab.exe), imports, sample, tests
# Build directories: $WIN_BUILD_DIR (build-windows) and, inside it, native/ (or the native
# build in $WIN_NATIVE_DIR, when one is there already) and the Wine prefix wine/. Extra
# arguments go to the cross build's CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
win_dir=${WIN_BUILD_DIR:-build-windows}
mkdir -p "$win_dir"
win_dir=$(cd "$win_dir" && pwd)
native_dir=$win_dir/native

stage_start=0
stage() {
  local now
  now=$(date +%s)
  [ -n "${stage_name:-}" ] && echo "windows: stage $stage_name took $((now - stage_start)) s"
  stage_name=$1
  stage_start=$now
  [ "$stage_name" = done ] || echo "windows: stage $stage_name"
}

stage setup
have_command() { command -v "$1" >/dev/null 2>&1; }
missing=()
have_command x86_64-w64-mingw32-g++-posix || missing+=(g++-mingw-w64-x86-64-posix)
[ -f /usr/x86_64-w64-mingw32/include/windows.h ] || missing+=(mingw-w64-x86-64-dev)
[ -f /usr/x86_64-w64-mingw32/lib/libz.a ] || missing+=(libz-mingw-w64-dev)
wine=""
for candidate in wine64 wine /usr/lib/wine/wine64; do
  if have_command "$candidate"; then
    wine=$(command -v "$candidate")
    break
  fi
done
[ -n "$wine" ] || missing+=(wine64)
[ -d /usr/src/googletest/googletest ] || missing+=(googletest)
if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if have_command sudo; then
      as_root=(sudo)
    else
      echo "windows: missing packages: ${missing[*]} (as root: apt-get install ${missing[*]})" >&2
      exit 1
    fi
  fi
  echo "windows: installing ${missing[*]}"
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
  for candidate in wine64 wine /usr/lib/wine/wine64; do
    if have_command "$candidate"; then
      wine=$(command -v "$candidate")
      break
    fi
  done
fi
scripts/setup.sh sample

stage native
if [ -n "${WIN_NATIVE_DIR:-}" ]; then
  # A native build made before (CI's), whose tool and make_sample serve as they are.
  native_dir=$(cd "$WIN_NATIVE_DIR" && pwd)
else
  cmake -S . -B "$native_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIS6CAB_TESTS=OFF \
    -DIS6CAB_BENCH=OFF >/dev/null
fi
cmake --build "$native_dir" --target is6cab make_sample >/dev/null

stage cross
cmake -S . -B "$win_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DIS6CAB_LIBDEFLATE=OFF \
  -DIS6CAB_TESTS=${WIN_TESTS:-ON} -DIS6CAB_BENCH=OFF "$@" >/dev/null
cmake --build "$win_dir" >/dev/null
exe=$win_dir/is6cab.exe

stage imports
# The DLLs every Windows has; anything else would have to travel with the program.
accepted='^(KERNEL32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+|ADVAPI32|USER32|WS2_32|bcrypt)\.dll$'
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
echo "windows: is6cab.exe imports $(echo "$imports" | tr '\n' ' ')"
if echo "$imports" | grep -viE "$accepted" >/dev/null; then
  echo "windows: is6cab.exe needs DLLs beyond the system's:" \
    "$(echo "$imports" | grep -viE "$accepted" | tr '\n' ' ')" >&2
  exit 1
fi

export WINEPREFIX=$win_dir/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The prefix is made once, quietly.
[ -d "$WINEPREFIX" ] || "$wine" cmd /c exit >/dev/null 2>&1 || true

stage sample
WINE="$wine" scripts/windows_sample.sh "$native_dir" "$exe" "$win_dir/sample"

if [ "${WIN_TESTS:-ON}" = ON ]; then
  stage tests
  WINE="$wine" scripts/windows_tests.sh "$win_dir"
fi
stage done
