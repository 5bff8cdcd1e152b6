#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs each for SECONDS
# (default 60), one after another.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]     e.g. scripts/fuzz.sh 600 memory_module
#
# TARGET is the <name> of fuzz/fuzz_<name>.cpp; all of them by default. Each
# starts from its seed corpus tests/fuzz_corpus/<name>/, copied into a
# scratch corpus in build-fuzz/corpus/<name>/ (new inputs go there, never
# into tests/). A finding (crash, leak, timeout, out-of-memory) leaves its
# reproducer in build-fuzz/findings/<name>/ and makes the exit status 1;
# reproduce it with build-fuzz/fuzz/fuzz_<name> FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

seconds=60
if [[ $# -gt 0 && $1 =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for source in fuzz/fuzz_*.cpp; do
    name=$(basename "$source" .cpp)
    targets+=("${name#fuzz_}")
  done
fi

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQC_BUILD_FUZZ=ON \
  -DQC_BUILD_TESTS=OFF -DQC_BUILD_WINDOW=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

status=0
for name in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$name
  findings=build-fuzz/findings/$name
  log=build-fuzz/fuzz_$name.log
  rm -rf "$corpus" "$findings"
  mkdir -p "$corpus" "$findings"
  if [[ -d tests/fuzz_corpus/$name ]]; then
    cp -r "tests/fuzz_corpus/$name/." "$corpus/"
  fi
  options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$findings/")
  if [[ -f fuzz/fuzz_$name.dict ]]; then
    options+=(-dict="fuzz/fuzz_$name.dict")
  fi

  start=$(date +%s)
  rc=0
  "build-fuzz/fuzz/fuzz_$name" "${options[@]}" "$corpus" >"$log" 2>&1 || rc=$?
  elapsed=$(($(date +%s) - start))

  # The final statistics are missing after a crash; the last status line then
  # holds the count.
  runs=$(grep -oP 'stat::number_of_executed_units:\s*\K[0-9]+' "$log" | tail -n 1 || true)
  [[ -n $runs ]] || runs=$(grep -oP '^#\K[0-9]+' "$log" | tail -n 1 || true)
  found=$(find "$findings" -type f | wc -l)
  echo "fuzz_$name: ${elapsed} s, ${runs:-0} executions, $found findings (log: $log)"
  if [[ $rc -ne 0 || $found -ne 0 ]]; then
    status=1
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" | head -n 20 || true
  fi
done
exit $status
