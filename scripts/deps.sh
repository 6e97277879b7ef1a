#!/usr/bin/env bash
# Installs, on a Debian machine, whatever the build and the tests need and is missing.
set -euo pipefail

# clang's sanitizer and libFuzzer runtimes are only a Recommends of clang, which
# --no-install-recommends skips; llvm gives the sanitizers' reports their symbols.
packages=(
  g++ clang libclang-rt-14-dev llvm make cmake ninja-build binutils
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libncurses-dev
  python3 xxd procps util-linux iproute2 tmux wamerican
  binutils-mips-linux-gnu gcc-mips-linux-gnu
)

# The peers that `make bench` measures against (deps.sh --bench).
bench_packages=(busybox dash tcsh)
if [ "${1:-}" = "--bench" ]; then packages=("${bench_packages[@]}"); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "deps: missing packages: ${missing[*]} (run as root, or install them)" >&2
  exit 1
fi
echo "deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=900 update -qq
apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
