#!/usr/bin/env bash
# Installs the Debian packages that a task needs, when missing. The task is the argument, and
# each takes the packages of the ones before it:
#   sample  building the tool and the sample set (scripts/sample.sh; the default)
#   test    the tests as well (scripts/test.sh)
#   fuzz    fuzzing the read path as well (scripts/fuzz.sh)
# Each package is looked for by what it brings (a command, a header or a library), so a machine
# that has everything never calls the package manager. When something is missing and neither
# root nor sudo can install it, the script names the packages and fails.
set -euo pipefail

task=${1:-sample}
case "$task" in
  sample) level=1 ;;
  test) level=2 ;;
  fuzz) level=3 ;;
  *)
    echo "usage: scripts/setup.sh [sample|test|fuzz]" >&2
    exit 2
    ;;
esac

have_command() { command -v "$1" >/dev/null 2>&1; }
have_header() { have_command g++ && echo "#include <$1>" | g++ -x c++ -E - >/dev/null 2>&1; }

missing=()
have_command g++ || missing+=(g++)
have_command cmake || missing+=(cmake)
have_command ninja || missing+=(ninja-build)
have_command pkg-config || missing+=(pkg-config)
have_header zlib.h || missing+=(zlib1g-dev)
have_header libdeflate.h || missing+=(libdeflate-dev)
if [ $level -ge 2 ]; then
  have_header gtest/gtest.h || missing+=(libgtest-dev)
  have_command clang-format || missing+=(clang-format)
  # groff checks the manual page; strace kills editing commands part-way in the tests of what
  # an interrupted edit leaves.
  have_command groff || missing+=(groff-base)
  have_command strace || missing+=(strace)
fi
if [ $level -ge 3 ]; then
  # clang and its runtimes (libclang_rt.fuzzer, the sanitizers).
  have_command clang++ || missing+=(clang)
  compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a' >/dev/null ||
    missing+=(libclang-rt-dev)
fi
[ ${#missing[@]} -eq 0 ] && exit 0

can_install=yes
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if have_command sudo; then as_root=(sudo); else can_install=no; fi
fi
have_command apt-get || can_install=no
if [ $can_install = no ]; then
  echo "setup: missing packages: ${missing[*]}" >&2
  echo "setup: install them (as root: apt-get install ${missing[*]}) and run this again" >&2
  exit 1
fi
echo "setup: installing ${missing[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
