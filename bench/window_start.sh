#!/usr/bin/env bash
# Start-up of the window program: from process start to the main window
# shown (it ends right after, --exit-when-shown), on the offscreen platform,
# repeated with hyperfine; prints the median. Optimised build in build-bench/.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-40}
bash scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQC_BUILD_BENCH=ON -DQC_BUILD_TESTS=ON \
  -DQC_BUILD_WINDOW=ON >/dev/null
cmake --build build-bench -j"$(nproc)" --target quillcast
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
export QT_QPA_PLATFORM=offscreen
# The first start writes the settings file; the timed starts find it there.
build-bench/quillcast --dir "$run" --exit-when-shown 2>/dev/null
hyperfine -N --warmup 3 --runs "$runs" --export-json "$run/start.json" \
  "build-bench/quillcast --dir $run --exit-when-shown"
python3 - "$run/start.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"][0]
print(f"window start to shown: median {r['median'] * 1000:.1f} ms over {len(r['times'])} starts")
PY
