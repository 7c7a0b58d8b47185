#!/usr/bin/env bash
# Installs what is missing from Debian's packages:
#
#   scripts/setup.sh [PACKAGE...]               what the build and the tests need
#   scripts/setup.sh --build-only [PACKAGE...]  what building the program needs, no more
#
# A reader's PC that only builds the program gets no test tools and no service:
# the tests' HTTP proxy comes as tinyproxy-bin, the program alone, never the
# tinyproxy package, which enables a system service.
set -euo pipefail
# Everything below is apt's and dpkg's: on a system without them, one line.
if ! command -v apt-get >/dev/null || ! command -v dpkg-query >/dev/null; then
  echo "setup.sh: the scripts install with apt-get and dpkg, which this system lacks" \
       "($(. /etc/os-release 2>/dev/null && echo "${PRETTY_NAME:-}")); tried on Debian 12." >&2
  exit 1
fi

build_packages=(g++ cmake ninja-build pkg-config libcurl4-openssl-dev ca-certificates openssl
                python3)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev python3-brotli tmux tinyproxy-bin
               microsocks)

packages=("${build_packages[@]}")
if [ "${1:-}" = "--build-only" ]; then
  shift
else
  packages+=("${test_packages[@]}")
fi
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq || true
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
fi
