#!/usr/bin/env bash
# Configures and builds into build/ (-DNAME=VALUE arguments go to cmake).
set -euo pipefail
usage() {
  cat <<'EOF'
Usage: scripts/build.sh [-DNAME=VALUE ...]

Configures and builds the program and its tests into build/ (RelWithDebInfo).
  -DNAME=VALUE   a cmake option
  --help, -h     this text
EOF
}
. "$(dirname "$0")/lib/args.sh"
args_cmake
args_read "$@"
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cmake_args[@]}" >/dev/null
cmake --build build
