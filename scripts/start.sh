#!/usr/bin/env bash
# Installs what is missing, builds and starts the program in the current directory.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/setup.sh"
"$here/build.sh" "$@"
exec "$here/../build/quenlow"
