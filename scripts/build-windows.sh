#!/usr/bin/env bash
# Cross-builds quenlow.exe with mingw-w64 (installed from Debian's packages if
# missing), by default into build-windows/; the result is <dir>/quenlow.exe.
#
#   scripts/build-windows.sh [--build-dir DIR] [cmake args]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../build-windows"
if [ "${1:-}" = "--build-dir" ]; then
  build="$2"
  shift 2
fi
"$here/setup.sh" g++-mingw-w64-x86-64
cmake -S "$here/.." -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/../cmake/mingw-w64.cmake" \
      -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build" -j 2
