#!/usr/bin/env bash
# Peak memory (and time) of whole runs of quillcast-cli against the hostile
# sites of bench/hostile_site.py, measured with /usr/bin/time -v:
#   bash bench/hostile_rss.sh [MODE...]   # default: links1 links12 hugepage batch40 slowmaps longurls
# Uses QC_BUILD_DIR (default build-h-rel), configured RelWithDebInfo; or
# QC_CLI, a quillcast-cli built before (a baseline, say), as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QC_BUILD_DIR:-build-h-rel}
source scripts/loopback_servers.sh
require_tools python3 cmake /usr/bin/time
cli=${QC_CLI:-}
if [[ -z $cli ]]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQC_BUILD_WINDOW=OFF -DQC_BUILD_TESTS=OFF \
    "${launcher[@]}" >/dev/null
  cmake --build "$build" --target quillcast-cli -j2 >/dev/null
  cli=$PWD/$build/quillcast-cli
fi

modes=("$@")
[[ ${#modes[@]} -eq 0 ]] && modes=(links1 links12 hugepage batch40 slowmaps longurls)
for mode in "${modes[@]}"; do
  rm -f "$work/ports"
  start_servers "$work/ports" python3 bench/hostile_site.py "$mode" "$work/ports"
  dir=$work/$mode
  mkdir -p "$dir"
  printf '[Endpoints]\r\nPushApi=http://127.0.0.1:%s\r\nSearch=http://127.0.0.1:1\r\n' "$push_port" >"$dir/Bd_Config.ini"
  args=(--depth 1 --quota 1000)
  [[ $mode == batch40 ]] && args+=(--batch)
  [[ $mode == slowmaps ]] && args+=(--sitemap)
  # 54,006 URLs of 1 KB, all of them pushed (in batches) and written as a sitemap.
  [[ $mode == longurls ]] && args=(--depth 1 --quota 100000 --batch --write-sitemap "$dir/sitemap.xml")
  /usr/bin/time -v "$cli" --dir "$dir" --site "http://127.0.0.1:$site_port/" --token bench-token --no-filter-indexed \
    --quiet "${args[@]}" >"$dir.out" 2>"$dir.time" || true
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$dir.time")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { print $2 }' "$dir.time")
  printf '%-9s peak RSS %6d MB, %s\n' "$mode" $((rss / 1024)) "$wall"
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
done
