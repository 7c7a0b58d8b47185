#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the native build, the
# Windows build under Wine, the release packages, then the native suite again
# under ASan + UBSan.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/setup.sh"
"$here/build.sh"
(cd "$here/../build" && ctest --output-on-failure -j "$(nproc)")
"$here/test-windows.sh"
"$here/test-package.sh"
"$here/test-sanitize.sh"
