#!/usr/bin/env bash
# Installs what is missing, builds the suite under sanitizers and runs it:
# first the tests whose code starts threads (the engine's, the console's,
# the HTTP layer's and every thread test) under ThreadSanitizer, then every
# fuzz target for QC_FUZZ_SECONDS (default 6; 0 skips them), then the
# Debian package, built and checked (QC_PACKAGE=0 skips it), then every
# test under AddressSanitizer + UndefinedBehaviorSanitizer (its ctest
# summary closes the output). Each phase's time is printed as it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
export QT_QPA_PLATFORM=offscreen

phase_started=$SECONDS
phase_done() {
  echo "== $1: $((SECONDS - phase_started)) s"
  phase_started=$SECONDS
}

# Qt itself is not instrumented: the window's tests stay out. Set
# QC_TSAN_ALL_TESTS=ON in build-tsan to run every other test there too.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DQC_SANITIZE=thread -DQC_WERROR=ON \
  -DQC_BUILD_WINDOW=OFF >/dev/null
cmake --build build-tsan -j"$jobs"
(cd build-tsan && ctest -j"$jobs" --output-on-failure --no-tests=ignore)
phase_done "ThreadSanitizer"

fuzz_seconds=${QC_FUZZ_SECONDS:-6}
if [[ $fuzz_seconds -gt 0 ]]; then
  bash scripts/fuzz.sh "$fuzz_seconds"
  phase_done "fuzz targets"
fi

if [[ ${QC_PACKAGE:-1} != 0 ]]; then
  bash scripts/check-package.sh
  phase_done "package"
fi

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DQC_SANITIZE=address -DQC_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
phase_done "AddressSanitizer build"
cd build-asan && ctest -j"$jobs" --output-on-failure
