#!/usr/bin/env bash
# Installs the Debian packages that building and testing is6cab need, when missing.
set -euo pipefail
packages=(g++ cmake ninja-build zlib1g-dev libgtest-dev pkg-config clang-format)
# clang and its runtimes (libclang_rt.fuzzer, the sanitizers) for scripts/fuzz.sh.
packages+=(clang libclang-rt-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
