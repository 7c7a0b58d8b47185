#!/usr/bin/env bash
# Cross-builds quenlow.exe and its unit tests (scripts/build-windows.sh) and runs
# the tests under Wine: unit tests, the libcurl session and quenlow.exe end to
# end against the local test site (installs Wine from Debian's packages if missing).
# Extra arguments go to cmake. E2E_SHUFFLE=SEED (or "random") in the
# environment runs the cases of every end-to-end suite in an order drawn from it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
usage() {
  cat <<'EOF'
Usage: scripts/test-windows.sh [-DNAME=VALUE ...]

Cross-builds quenlow.exe and its tests (scripts/build-windows.sh) and runs them
under Wine. E2E_SHUFFLE=SEED (or "random") in the environment runs each
end-to-end suite's cases in an order drawn from it.
  -DNAME=VALUE   a cmake option
  --help, -h     this text
EOF
}
. "$here/lib/args.sh"
args_cmake
args_read "$@"
"$here/setup.sh" wine64 libgnutls30
"$here/build-windows.sh" "${cmake_args[@]}"
cd "$here/.."

# A prefix of its own, made once and kept with the build; no display needed.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="$PWD/build-windows/wine-prefix"
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
[ -d "$WINEPREFIX" ] || "$wine" wineboot --init >/dev/null 2>&1
# The prefix's proxy settings: a direct connection (see the file); the proxy
# tests set theirs and give these back.
"$wine" reg import tests/e2e/wine_direct_connection.reg >/dev/null 2>&1
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
# Killed and waited for, so that the next command's Wine never meets a server
# of this prefix on its way out.
trap '{ "$wineserver" -k; "$wineserver" -w; } >/dev/null 2>&1 || true' EXIT
cd build-windows
ctest --output-on-failure
