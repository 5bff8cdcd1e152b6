#!/usr/bin/env bash
# Installs what is missing, builds the suite under sanitizers and runs it:
# first the thread tests under ThreadSanitizer (with QC_TSAN_ALL=1 every
# test but the window's, a few minutes more), then every fuzz target for
# QC_FUZZ_SECONDS (default 10; 0 skips them), then every test under
# AddressSanitizer + UndefinedBehaviorSanitizer (its ctest summary closes
# the output).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
export QT_QPA_PLATFORM=offscreen

tsan_all=${QC_TSAN_ALL:-0}
tsan_dir=build-tsan
tsan_label=(-L thread)
if [[ $tsan_all == 1 ]]; then
  tsan_dir=build-tsan-all
  tsan_label=()
fi
cmake -S . -B "$tsan_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DQC_SANITIZE=thread -DQC_WERROR=ON \
  -DQC_BUILD_WINDOW=OFF -DQC_TSAN_ALL_TESTS="$([[ $tsan_all == 1 ]] && echo ON || echo OFF)" >/dev/null
cmake --build "$tsan_dir" -j"$jobs"
(cd "$tsan_dir" && ctest "${tsan_label[@]}" -j"$jobs" --output-on-failure --no-tests=ignore)

fuzz_seconds=${QC_FUZZ_SECONDS:-10}
if [[ $fuzz_seconds -gt 0 ]]; then
  bash scripts/fuzz.sh "$fuzz_seconds"
fi

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DQC_SANITIZE=address -DQC_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
cd build-asan && ctest -j"$jobs" --output-on-failure

