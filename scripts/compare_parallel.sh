#!/usr/bin/env bash
# Runs quillcast-cli on scripts/sample_site.py one request at a time and
# with the default number at a time, and compares what each run shows and
# stores: the log without its clock and the interface's remaining count
# (it falls from run to run), the daily success log, the URLs pushed.
#   bash scripts/compare_parallel.sh     # builds quillcast-cli in build-bench/
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QC_BUILD_DIR:-build-bench}
source scripts/loopback_servers.sh
require_tools python3 cmake
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQC_BUILD_WINDOW=OFF >/dev/null
cmake --build "$build" --target quillcast-cli -j2 >/dev/null
cli=$PWD/$build/quillcast-cli

start_servers "$work/ports" python3 scripts/sample_site.py "$work/ports" "$work/pushed.txt"

# The run directory's name (one/ or many/) is not part of what is compared.
strip() { sed -E -e 's/^[AP]M,[0-9:]+//' -e "s#$work/(one|many)/#RUN/#g" "$1" | grep -v '^所剩配额数量'; }
for mode in one many; do
  mkdir "$work/$mode"
  printf '[Endpoints]\r\nPushApi=http://127.0.0.1:%s\r\nSearch=http://127.0.0.1:1\r\n' "$push_port" >"$work/$mode/Bd_Config.ini"
  args=()
  [[ $mode == one ]] && args=(--parallel 1 --parallel-pushes 1)
  : >"$work/pushed.txt"
  start=$EPOCHREALTIME
  "$cli" --dir "$work/$mode" --site "http://127.0.0.1:$site_port/" --token sample-token --depth 5 --quota 300 \
    --no-filter-indexed "${args[@]}" >"$work/$mode.out"
  awk -v a="$start" -v b="$EPOCHREALTIME" -v n="$(grep -c '' "$work/pushed.txt")" -v m="$mode" \
    'BEGIN { printf "%s at a time: %.2f s, %d pushes\n", m, b - a, n }'
  sort "$work/pushed.txt" >"$work/$mode.pushed"
done
diff <(strip "$work/one.out") <(strip "$work/many.out") && echo "the logs are the same"
cmp "$work"/one/*推送成功日志.txt "$work"/many/*推送成功日志.txt && echo "the daily logs are the same"
cmp "$work/one.pushed" "$work/many.pushed" && echo "the same URLs were pushed"
! grep -q sample-token "$work/one.out" "$work/many.out" && echo "the token appears in neither log"
