#!/usr/bin/env bash
# Installs what is missing, builds the suite under sanitizers and runs it:
# first every test but the window's under ThreadSanitizer, then every fuzz
# target for QC_FUZZ_SECONDS (default 6; 0 skips them), then every test under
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

# The whole suite but the window's (Qt itself is not instrumented) runs
# under ThreadSanitizer: any test may start a thread through the engine.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DQC_SANITIZE=thread -DQC_WERROR=ON \
  -DQC_BUILD_WINDOW=OFF -DQC_TSAN_ALL_TESTS=ON >/dev/null
cmake --build build-tsan -j"$jobs"
(cd build-tsan && ctest -j"$jobs" --output-on-failure --no-tests=ignore)

fuzz_seconds=${QC_FUZZ_SECONDS:-6}
if [[ $fuzz_seconds -gt 0 ]]; then
  bash scripts/fuzz.sh "$fuzz_seconds"
fi

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DQC_SANITIZE=address -DQC_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
cd build-asan && ctest -j"$jobs" --output-on-failure

