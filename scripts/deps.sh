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
  libwrap0
  libcap2 libgnutls30 libnettle8 libseccomp2
)

# The peers that `make bench` measures against (deps.sh --bench).
bench_packages=(busybox dash tcsh tftp-hpa libwrap0 libcap2 libgnutls30 libnettle8 libseccomp2)
if [ "${1:-}" = "--bench" ]; then packages=("${bench_packages[@]}"); fi

# Servers the tests and benchmarks start themselves: installing their packages would
# start a service, so they are unpacked under build-peers/<package>/ instead.
unpacked=(tftpd-hpa chrony)
peers="$(cd "$(dirname "$0")/.." && pwd)/build-peers"

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "deps: missing packages: ${missing[*]} (run as root, or install them)" >&2
    exit 1
  fi
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
fi

for p in "${unpacked[@]}"; do
  [ -f "$peers/$p/.unpacked" ] && continue
  echo "deps: unpacking $p into $peers/$p"
  work=$(mktemp -d)
  chown _apt "$work" 2>/dev/null || true   # apt fetches as its own user
  (cd "$work" && apt-get download -qq "$p")
  rm -rf "$peers/$p"
  mkdir -p "$peers/$p"
  dpkg-deb -x "$work"/"$p"_*.deb "$peers/$p"
  rm -rf "$work"
  touch "$peers/$p/.unpacked"
done
