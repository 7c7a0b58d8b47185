#!/usr/bin/env bash
# Builds the release packages for the local test site with scripts/package.sh
# (into build-package-test/) and tests them: package.sh refuses the placeholder
# host; the .deb unpacks and its program runs a whole book; the zip unpacks and
# its quenlow.exe, whose version resource and manifest are read back, runs a
# book under Wine.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/setup.sh" wine64 libgnutls30 python3-pefile
cd "$here/.."
# The Windows tests' prefix when they have run; one of its own otherwise.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="$PWD/build-windows/wine-prefix"
if [ ! -d "$WINEPREFIX" ]; then
  WINEPREFIX="$PWD/build-package-test/wine-prefix"
  mkdir -p build-package-test
  wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
  [ -d "$WINEPREFIX" ] || "$wine" wineboot --init >/dev/null 2>&1
fi
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
start=$SECONDS
/usr/bin/python3 -B tests/package/package_test.py --source . --work build-package-test \
  --wine-prefix "$WINEPREFIX"
echo "Package tests took $((SECONDS - start)) s"
