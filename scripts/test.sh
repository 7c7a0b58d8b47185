#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the native build, the
# Windows build under Wine, the release packages, then the native suite again
# under ASan + UBSan. E2E_SHUFFLE=SEED (or "random") in the environment runs
# the cases of every end-to-end suite in an order drawn from the seed.
set -euo pipefail
usage() {
  cat <<'EOF'
Usage: scripts/test.sh

Builds and runs every test: native, Windows under Wine, the packages, then
the native suite under ASan + UBSan. E2E_SHUFFLE=SEED (or "random") in the
environment runs each end-to-end suite's cases in an order drawn from it.
  --help, -h   this text
EOF
}
. "$(dirname "$0")/lib/args.sh"
args_read "$@"
here="$(cd "$(dirname "$0")" && pwd)"
# fusefat and dosfstools: a FAT folder, which ignores case, for the book file tests.
"$here/setup.sh" fusefat dosfstools
# The Windows libraries' first build is mostly curl's configure checks, run one
# at a time: it goes on beside the native build and tests.
mkdir -p "$here/../build-windows"
deps_log="$here/../build-windows/deps.log"
set -m  # its own process group, so that a failure here stops all of it
"$here/build-windows.sh" --deps-only >"$deps_log" 2>&1 &
deps_pid=$!
set +m
trap 'kill -- -$deps_pid 2>/dev/null || true' EXIT
"$here/build.sh"
(cd "$here/../build" && ctest --output-on-failure -j "$(nproc)")
wait "$deps_pid" || { cat "$deps_log"; exit 1; }
trap - EXIT
cat "$deps_log"
"$here/test-windows.sh"
"$here/test-package.sh"
"$here/test-sanitize.sh"
