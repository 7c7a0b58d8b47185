#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the native build, then
# the Windows build under Wine.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/setup.sh"
"$here/build.sh"
(cd "$here/../build" && ctest --output-on-failure -j "$(nproc)")
"$here/test-windows.sh"
