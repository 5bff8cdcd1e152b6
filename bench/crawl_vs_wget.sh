#!/usr/bin/env bash
# Crawls the same generated site (2,000 pages in a tree five levels deep,
# the site of bench_engine_task) with quillcast-cli at depth 5 and with
# `wget --spider -r -l 5`, both against one loopback server, timed with
# hyperfine; twice: the plain loopback site, then the same site with a
# server that waits 10 ms before every reply (site and push interface), as
# a near network would. quillcast-cli also checks every URL and pushes it
# to a second loopback server that answers like the push interface. The
# servers (C++, one thread per connection) count requests and connections
# (distinct client ports).
#
#   bash bench/crawl_vs_wget.sh            # builds quillcast-cli in build-bench/
#   QC_BUILD_DIR=build-x RUNS=5 DELAYS="0 10" PARALLEL=8 PUSHES=8 bash bench/crawl_vs_wget.sh
#   PAGES=100000 BRANCHING=10 RSS=1 bash bench/crawl_vs_wget.sh   # one run, peak RSS only
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QC_BUILD_DIR:-build-bench}
runs=${RUNS:-3}
delays=${DELAYS:-"0 10"}
parallel=${PARALLEL:-}   # requests to the site at a time; empty: the setting's default
pushes=${PUSHES:-}       # pushes at a time; empty: the setting's default
pages=${PAGES:-2000}
branching=${BRANCHING:-5}

source scripts/loopback_servers.sh
require_tools python3 wget hyperfine cmake curl  # python3 reads the figures

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQC_BUILD_WINDOW=OFF -DQC_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target quillcast-cli crawl_site_server -j2 >/dev/null
cli=$PWD/$build/quillcast-cli
server=$PWD/$build/bench/crawl_site_server

# One process serves the site and the push interface (bench/crawl_site_server.cpp).
mkdir -p "$work/run" "$work/wget"
start_servers "$work/ports" "$server" "$pages" "$branching" "$work/ports"
base=http://127.0.0.1:$site_port

{
  printf '[Api]\r\nSite=\r\nToken=\r\nremain=\r\n[filter]\r\n'
  printf 'regular=href+%%2A%%3D+%%2A%%5B%%27%%22%%5D%%2A%%28%%5CS%%2B%%29%%5B%%22%%27%%5D\r\n'
  printf 'Content_type=javascript%%2Cimage%%2Ccss%%2Cfont%%2Cwoff%%2Cxml%%2Cjson\r\nIncluded=False\r\n'
  printf '[Endpoints]\r\nPushApi=http://127.0.0.1:%s\r\nSearch=http://127.0.0.1:1\r\n' "$push_port"
} >"$work/run/Bd_Config.ini"

parallel_arg=
[[ -n $parallel ]] && parallel_arg="--parallel $parallel"
[[ -n $pushes ]] && parallel_arg="$parallel_arg --parallel-pushes $pushes"
quota=$((pages * 5 / 2))
cli_cmd="$cli --dir $work/run --site $base/ --token t --depth 5 --quota $quota --no-filter-indexed $parallel_arg"

if [[ -n ${RSS:-} ]]; then
  echo "== $pages pages, one run: peak RSS"
  /usr/bin/time -f "quillcast-cli: %e s wall, peak RSS %M kB" $cli_cmd | tail -4
  curl -fsS "$base/__stats"; echo
  exit 0
fi
wget_cmd="wget --spider -r -l 5 -nv -e robots=off -P $work/wget $base/"

for delay in $delays; do
  curl -fsS "$base/__delay?ms=$delay" >/dev/null
  echo "== site and push interface answering after ${delay} ms"
  rm -f "$work"/run/*推送成功日志.txt
  curl -fsS "$base/__reset" >/dev/null
  out=$($cli_cmd | tail -4)
  echo "$out"
  stats=$(curl -fsS "$base/__stats")
  pushed=$(grep -c '' "$work"/run/*推送成功日志.txt || true)
  pushed=$((pushed - 1))   # the file starts with a line break
  python3 - "$stats" "$pushed" <<'PY'
import json, sys
s, pushed = json.loads(sys.argv[1]), int(sys.argv[2])
site, push = s["site"], s["push"]
print(f"quillcast-cli: {pushed} URLs pushed; site requests {site['requests']}, pushes {push['requests']}; "
      f"{(site['requests'] + push['requests']) / max(pushed, 1):.3f} requests per pushed URL; "
      f"connections: site {site['connections']}, push interface {push['connections']}")
PY
  curl -fsS "$base/__reset" >/dev/null
  rm -rf "$work/wget"
  logged=$($wget_cmd 2>&1 | grep -c ' URL:' || true)
  stats=$(curl -fsS "$base/__stats")
  python3 - "$stats" "$logged" <<'PY'
import json, sys
s = json.loads(sys.argv[1])["site"]
print(f"wget --spider: {sys.argv[2]} URLs logged; {s['requests']} requests, {s['connections']} connections")
PY
  hyperfine --runs "$runs" --style basic --export-json "$work/times.json" \
    --prepare "rm -f $work/run/*推送成功日志.txt; rm -rf $work/wget" \
    -n quillcast-cli "$cli_cmd" \
    -n "wget --spider" "$wget_cmd"
  python3 - "$work/times.json" "$delay" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
q, w = r["quillcast-cli"], r["wget --spider"]
print(f"-- {sys.argv[2]} ms per reply: quillcast-cli {q:.3f} s, wget {w:.3f} s, ratio {q / w:.2f}")
PY
done
