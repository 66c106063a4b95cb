#!/usr/bin/env bash
# Cross-builds a static is6cab and the test suite for Linux on another processor with Debian's
# cross compiler, and runs the suite under qemu in user mode: the tests themselves and every
# start of the tool go through qemu-<cpu>-static (no binfmt_misc is needed). s390x is
# big-endian; aarch64 (arm64) is the 64-bit ARM; ppc64el, riscv64, armhf and i386 are set up
# the same way.
# Usage: scripts/cross.sh ARCH [CMake arguments]
# Installs the Debian packages it needs when missing: the cross compiler, qemu-user-static,
# GoogleTest's sources and the target's zlib and libdeflate development packages; where
# multiarch cannot install the latter beside the host's libraries, they are downloaded and
# unpacked into a folder of the build's own (sysroot/). Stages, each timed:
#   setup, cross (is6cab and is6cab_tests), tests
# Build directory: $CROSS_BUILD_DIR (build-ARCH). The tests run $CROSS_JOBS at a time (twice
# the processors: most of a test's time is spent waiting on the tool); $CROSS_SHARD=I/N runs
# only the I-th of N equal parts of them (1/2, 2/2), for machines that share the work.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [ $# -lt 1 ]; then
  echo "usage: scripts/cross.sh ARCH [CMake arguments]   (ARCH: s390x, aarch64, ...)" >&2
  exit 2
fi
arch=$1
shift
# The Debian architecture, the GNU triplet of its compilers and qemu's name of its processor.
case "$arch" in
  s390x) deb=s390x triplet=s390x-linux-gnu cpu=s390x ;;
  aarch64 | arm64) deb=arm64 triplet=aarch64-linux-gnu cpu=aarch64 ;;
  ppc64el) deb=ppc64el triplet=powerpc64le-linux-gnu cpu=ppc64le ;;
  riscv64) deb=riscv64 triplet=riscv64-linux-gnu cpu=riscv64 ;;
  armhf) deb=armhf triplet=arm-linux-gnueabihf cpu=arm ;;
  i386) deb=i386 triplet=i686-linux-gnu cpu=i386 ;;
  *)
    echo "cross: unknown architecture $arch (s390x, aarch64, ppc64el, riscv64, armhf, i386)" >&2
    exit 2
    ;;
esac

cross_dir=${CROSS_BUILD_DIR:-build-$arch}
mkdir -p "$cross_dir"
cross_dir=$(cd "$cross_dir" && pwd)

stage_start=0
stage() {
  local now
  now=$(date +%s)
  [ -n "${stage_name:-}" ] && echo "cross $arch: stage $stage_name took $((now - stage_start)) s"
  stage_name=$1
  stage_start=$now
  [ "$stage_name" = done ] || echo "cross $arch: stage $stage_name"
}

stage setup
have_command() { command -v "$1" >/dev/null 2>&1; }
as_root=()
if [ "$(id -u)" -ne 0 ] && have_command sudo; then as_root=(sudo); fi
install_packages() {
  if [ "$(id -u)" -ne 0 ] && [ ${#as_root[@]} -eq 0 ]; then
    echo "cross $arch: missing packages: $* (as root: apt-get install $*)" >&2
    exit 1
  fi
  echo "cross $arch: installing $*"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends "$@" >/dev/null
}
scripts/setup.sh test
emulator=/usr/bin/qemu-$cpu-static
missing=()
have_command "$triplet-g++" || missing+=("g++-$triplet")
[ -x "$emulator" ] || missing+=(qemu-user-static)
[ -d /usr/src/googletest/googletest ] || missing+=(googletest)
if [ ${#missing[@]} -gt 0 ]; then
  "${as_root[@]}" apt-get update -qq
  install_packages "${missing[@]}"
fi

# The target's zlib and libdeflate, linked into the program: installed for the target beside
# the host's own (multiarch) when that is possible, unpacked into sysroot/ otherwise.
target_libs=(zlib1g-dev:"$deb" libdeflate-dev:"$deb")
have_target_libs() { [ -f "$1/usr/lib/$triplet/libz.a" ] && [ -f "$1/usr/lib/$triplet/libdeflate.a" ]; }
sysroot=$cross_dir/sysroot
if ! have_target_libs "$sysroot" && ! have_target_libs ""; then
  if ! dpkg --print-foreign-architectures | grep -qx "$deb"; then
    [ ${#as_root[@]} -gt 0 ] || [ "$(id -u)" -eq 0 ] || {
      echo "cross $arch: the Debian architecture $deb is not set up (as root:" \
        "dpkg --add-architecture $deb && apt-get update)" >&2
      exit 1
    }
    "${as_root[@]}" dpkg --add-architecture "$deb"
    "${as_root[@]}" apt-get update -qq
  fi
  if apt-get install -s -qq "${target_libs[@]}" >/dev/null 2>&1; then
    install_packages "${target_libs[@]}"
  else
    # Their libc6 would have to be of the host's version, which the archive may no longer
    # have; the static libraries and headers need none of it.
    echo "cross $arch: multiarch cannot install ${target_libs[*]}; unpacking them into $sysroot"
    debs=$cross_dir/debs
    rm -rf "$debs" "$sysroot"
    mkdir -p "$debs" "$sysroot"
    # apt's download user writes into the folder too.
    chmod 777 "$debs"
    (cd "$debs" && apt-get download -qq "${target_libs[@]}" 2>/dev/null)
    for package in "$debs"/*.deb; do dpkg-deb -x "$package" "$sysroot"; done
  fi
fi
have_target_libs "$sysroot" || sysroot=""
# libdeflate's own pkg-config file names the wrong library folder; this one names the right.
mkdir -p "$cross_dir/pkgconfig"
cat >"$cross_dir/pkgconfig/libdeflate.pc" <<EOF
Name: libdeflate
Description: libdeflate for $triplet
Version: 1
Libs: -L$sysroot/usr/lib/$triplet -ldeflate
Cflags: -I$sysroot/usr/include
EOF

stage cross
PKG_CONFIG_LIBDIR=$cross_dir/pkgconfig cmake -S . -B "$cross_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="$root/cmake/linux-cross.cmake" \
  -DIS6CAB_CROSS_TRIPLET="$triplet" -DIS6CAB_CROSS_SYSROOT="${sysroot:-/}" \
  -DIS6CAB_CROSS_EMULATOR="$emulator" -DZLIB_INCLUDE_DIR="$sysroot/usr/include" \
  -DZLIB_LIBRARY="$sysroot/usr/lib/$triplet/libz.a" -DIS6CAB_BENCH=OFF "$@" \
  >"$cross_dir/configure.log" 2>&1 || {
  cat "$cross_dir/configure.log" >&2
  exit 1
}
cmake --build "$cross_dir" >"$cross_dir/build.log" 2>&1 || {
  grep -v '^\[' "$cross_dir/build.log" | tail -40 >&2
  exit 1
}
exe=$cross_dir/is6cab
# One program that needs no library of the target: nothing to install beside it.
if "$triplet-readelf" -d "$exe" | grep -q NEEDED; then
  echo "cross $arch: is6cab needs shared libraries:" \
    "$("$triplet-readelf" -d "$exe" | sed -n 's/.*Shared library: //p' | tr '\n' ' ')" >&2
  exit 1
fi
echo "cross $arch: is6cab is $("$triplet-readelf" -h "$exe" |
  sed -n 's/^ *\(Class\|Data\|Machine\): *//p' | paste -sd, - | sed 's/, */, /g')"
"$emulator" "$exe" >/dev/null 2>&1 && status=0 || status=$?
if [ "$status" -ne 100 ]; then
  echo "cross $arch: is6cab under $emulator did not give its usage (exit code $status)" >&2
  exit 1
fi

stage tests
CROSS_JOBS=${CROSS_JOBS:-$(($(nproc) * 2))} scripts/cross_tests.sh "$cross_dir"
stage done
