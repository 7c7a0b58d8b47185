#!/usr/bin/env bash
# Kill-and-rerun soak, not part of the tests: the program is killed with SIGKILL
# at random points of a 1,500-chapter book on the local test site (random
# faults at a few percent) and run again, many times; after every kill the old
# book must be unchanged and the partial file whole chapters. Builds into
# build-soak/. Ends with one summary line; exit status 1 on any mismatch.
#
#   scripts/soak.sh [cycles] [fault percent] [seed]     (default 200, 2, from the clock)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
args=(--cycles "${1:-200}" --faults "${2:-2}")
[ -z "${3:-}" ] || args+=(--seed "$3")
exec /usr/bin/python3 -B tests/e2e/soak.py --source . --work build-soak "${args[@]}"
