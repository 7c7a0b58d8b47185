#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/
# and runs the whole test suite there.
set -euo pipefail
usage() {
  cat <<'EOF'
Usage: scripts/test-sanitize.sh

Builds with ASan + UBSan into build-asan/ and runs the whole test suite there.
  --help, -h   this text
EOF
}
. "$(dirname "$0")/lib/args.sh"
args_read "$@"
cd "$(dirname "$0")/.."
scripts/setup.sh
start=$SECONDS
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUENLOW_SANITIZE=ON \
  -DQUENLOW_BENCH=OFF >/dev/null
cmake --build build-asan -j2
cd build-asan
# Leaks count as failures; a finding stops the test at once.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --output-on-failure -j2
echo "Sanitizer build and tests took $((SECONDS - start)) s"
