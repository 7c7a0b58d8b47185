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
usage() {
  cat <<'EOF'
Usage: scripts/setup.sh [--build-only] [PACKAGE ...]

Installs what is missing from Debian's packages, with apt-get (with sudo when
not root): what the build and the tests need, or with --build-only what
building the program needs, and the packages named.
  --build-only   no test tools
  --help, -h     this text
EOF
}
. "$(dirname "$0")/lib/args.sh"
build_only=false
extra=()
args_flag --build-only build_only
args_words extra '^[a-z0-9][a-z0-9+.-]+$'
args_read "$@"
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
$build_only || packages+=("${test_packages[@]}")
packages+=("${extra[@]}")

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
