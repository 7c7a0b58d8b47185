#!/usr/bin/env bash
# Builds the release packages for the local test site with scripts/package.sh
# (into build-package-test/) and tests them: package.sh refuses the placeholder
# host; the .deb unpacks, lintian reads its copyright file, and its program runs
# a whole book; the zip unpacks, its licence and third-party notices are read
# back, and its quenlow.exe, whose version resource and manifest are read back,
# runs a book under Wine. Also checks that scripts/build-windows.sh takes
# Debian's archive from the machine's apt configuration (nothing downloaded).
#
#   scripts/test-package.sh                  the tests above
#   scripts/test-package.sh --reproducible   builds the last commit twice, in two
#                                            clones, and compares every byte
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
usage() {
  cat <<'EOF'
Usage: scripts/test-package.sh [--reproducible] [test names ...]

Builds the release packages for the local test site and tests them; with
--reproducible, builds the last commit twice and compares every byte.
  test names     unittest names of the cases to run (default: all)
  --help, -h     this text
EOF
}
. "$here/lib/args.sh"
reproducible=false
names=()
args_flag --reproducible reproducible
args_words names '^[A-Za-z_][A-Za-z0-9_.]*$'
args_read "$@"
cd "$here/.."
start=$SECONDS
if $reproducible; then
  "$here/setup.sh" git dpkg-dev lintian g++-mingw-w64-x86-64
  /usr/bin/python3 -B tests/package/reproducible_test.py --source . \
    --work build-package-test/reproducible "${names[@]}"
  echo "Reproducibility test took $((SECONDS - start)) s"
  exit 0
fi
"$here/setup.sh" git wine64 libgnutls30 python3-pefile unzip
/usr/bin/python3 -B tests/package/apt_sources_test.py --source .
# The Windows tests' prefix when they have run; one of its own otherwise.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="$PWD/build-windows/wine-prefix"
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
if [ ! -d "$WINEPREFIX" ]; then
  WINEPREFIX="$PWD/build-package-test/wine-prefix"
  mkdir -p build-package-test
  [ -d "$WINEPREFIX" ] || "$wine" wineboot --init >/dev/null 2>&1
fi
# A direct connection, whatever an earlier test left in the prefix (see the file).
"$wine" reg import tests/e2e/wine_direct_connection.reg >/dev/null 2>&1
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
# Killed and waited for, so that the next command's Wine never meets a server
# of this prefix on its way out.
trap '{ "$wineserver" -k; "$wineserver" -w; } >/dev/null 2>&1 || true' EXIT
/usr/bin/python3 -B tests/package/package_test.py --source . --work build-package-test \
  --wine-prefix "$WINEPREFIX" "${names[@]}"
echo "Package tests took $((SECONDS - start)) s"
