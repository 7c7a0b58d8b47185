#!/usr/bin/env bash
# Kill-and-rerun soak, not part of the tests: the program is killed with SIGKILL
# at random points of a 1,500-chapter book on the local test site (random
# faults at a few percent) and run again, many times; after every kill the old
# book must be unchanged and the partial file whole chapters. Builds into
# build-soak/. Ends with one summary line; exit status 1 on any mismatch.
#
#   scripts/soak.sh [cycles] [fault percent] [seed]     (default 200, 2, from the clock)
set -euo pipefail
usage() {
  cat <<'EOF'
Usage: scripts/soak.sh [cycles] [fault percent] [seed]

Kills the program at random points of a book and runs it again, checking the
files after every kill (default 200 cycles, 2 % faults, a seed from the clock).
  --help, -h   this text
EOF
}
. "$(dirname "$0")/lib/args.sh"
cycles=200
faults=2
seed=""
args_word cycles '^[0-9]+$'
args_word faults '^[0-9]+(\.[0-9]+)?$'
args_word seed '^[0-9]+$'
args_read "$@"
cd "$(dirname "$0")/.."
scripts/setup.sh
args=(--cycles "$cycles" --faults "$faults")
[ -z "$seed" ] || args+=(--seed "$seed")
exec /usr/bin/python3 -B tests/e2e/soak.py --source . --work build-soak "${args[@]}"
