#!/usr/bin/env bash
# Builds the programs into build/ (RelWithDebInfo): build/quillcast and
# build/quillcast-cli. `build.sh cli` builds build/quillcast-cli alone, with
# only the packages it needs (no Qt): what run.sh does without a display.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ ${1:-} == cli ]]; then
  bash scripts/install-deps.sh console
  # A new build/ leaves the window out; one configured with it keeps it.
  window=()
  [[ -f build/CMakeCache.txt ]] || window=(-DQC_BUILD_WINDOW=OFF)
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQC_BUILD_TESTS=OFF "${window[@]}" >/dev/null
  cmake --build build -j"$(nproc)" --target quillcast-cli
else
  bash scripts/install-deps.sh console window
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQC_BUILD_TESTS=OFF -DQC_BUILD_WINDOW=ON >/dev/null
  cmake --build build -j"$(nproc)"
fi
