#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each in turn,
# one job at a time, for the given seconds (default 180).
#
#   scripts/fuzz.sh [seconds] [target ...]
#   targets: parse_index chapter_text decode_utf8 toc_link book_file_name
#
# New corpus entries stay in build-fuzz/corpus/; an input that breaks an
# invariant or crashes is written to build-fuzz/artifacts/<target>/.
set -euo pipefail
all=(parse_index chapter_text decode_utf8 toc_link book_file_name)
usage() {
  cat <<EOF
Usage: scripts/fuzz.sh [seconds] [target ...]

Builds the libFuzzer targets with clang into build-fuzz/ and runs each for the
given seconds (default 180).
  targets: ${all[*]} (default: all)
  --help, -h   this text
EOF
}
. "$(dirname "$0")/lib/args.sh"
seconds=180
targets=()
args_word seconds '^[0-9]+$'
args_words targets "^($(IFS='|'; echo "${all[*]}"))\$"
args_read "$@"
((${#targets[@]})) || targets=("${all[@]}")
cd "$(dirname "$0")/.."

scripts/setup.sh clang-14 libclang-rt-14-dev
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 -DQUENLOW_FUZZ=ON -DQUENLOW_TESTS=OFF -DQUENLOW_BENCH=OFF >/dev/null
cmake --build build-fuzz -j2 --target "${targets[@]/#/fuzz_}"

failed=()
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t" "build-fuzz/artifacts/$t"
  dict=()
  [ -f "fuzz/$t.dict" ] && dict=("-dict=fuzz/$t.dict")
  # The readers also start from the realistic pages of the unit tests.
  seeds=("fuzz/corpus/$t")
  case "$t" in parse_index | chapter_text) seeds+=(tests/fixtures) ;; esac
  echo "== fuzz_$t for ${seconds}s"
  if ! "build-fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/artifacts/$t/" "${dict[@]}" \
    "build-fuzz/corpus/$t" "${seeds[@]}" 2>"build-fuzz/fuzz_$t.log"; then
    failed+=("$t")
  fi
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)" "build-fuzz/fuzz_$t.log" || true
  grep -E "ERROR|invariant broken|SUMMARY" "build-fuzz/fuzz_$t.log" || true
done

if ((${#failed[@]})); then
  echo "Findings in: ${failed[*]} (inputs in build-fuzz/artifacts/, logs in build-fuzz/)"
  exit 1
fi
echo "No findings"
