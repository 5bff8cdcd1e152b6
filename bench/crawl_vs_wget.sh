#!/usr/bin/env bash
# Crawls the same generated site (2,000 pages in a tree five levels deep,
# the site of bench_engine_task) with quillcast-cli at depth 5, with
# `wget --spider -r -l 5` and with `wget2 --spider -r -l 5` (its default
# threads), all against one loopback server, timed side by side in one
# hyperfine run; twice: the plain loopback site, then the same site with a
# server that waits 10 ms before every reply (site and push interface), as
# a near network would. quillcast-cli also checks every URL and pushes it
# to a second loopback server that answers like the push interface. The
# servers (C++, one thread per connection) count requests and connections
# (distinct client ports). Each tool is first run once to check that it
# finds every page; quillcast-cli's CPU per request (user + sys of the
# whole process / site requests and pushes) is measured on that run.
#
# BASELINE=/path/to/quillcast-cli adds a second build (the one before a
# change, say) to the same hyperfine run and to the CPU figures.
#
# On a site served by nginx instead: nginx's ETag is the modification time
# and the size, and wget2 takes a page whose ETag it has seen as known, so
# generated pages need distinct modification times or wget2 skips
# equal-sized ones. crawl_site_server sends no ETag.
#
#   bash bench/crawl_vs_wget.sh            # builds quillcast-cli in build-bench/
#   QC_BUILD_DIR=build-x RUNS=5 DELAYS="0 10" PARALLEL=8 PUSHES=8 bash bench/crawl_vs_wget.sh
#   BASELINE=/tmp/quillcast-cli-before DELAYS=0 bash bench/crawl_vs_wget.sh
#   PAGES=100000 BRANCHING=10 RSS=1 bash bench/crawl_vs_wget.sh   # one run each (quillcast-cli, BASELINE, wget2): time and peak RSS
#   WITH_NGINX=1 bash bench/crawl_vs_wget.sh   # the same pages served by nginx (not in the package list: apt-get install nginx-light)
#   DRY_RUN=1 WITH_NGINX=1 bash bench/crawl_vs_wget.sh   # also quillcast-cli --dry-run (the crawl alone, no pushes), as wget2 crawls
#   FLOOR=1 WITH_NGINX=1 bash bench/crawl_vs_wget.sh      # also curl_floor: the same GETs and pushes through libcurl alone
#   SITE=real WITH_NGINX=1 DRY_RUN=1 bash bench/crawl_vs_wget.sh       # real-sized pages (below)
#   SITE=chinese WITH_NGINX=1 RSS=1 BASELINE=... bash bench/crawl_vs_wget.sh   # 100,000 pages of Chinese text
#   PERF_OUT=/tmp/qc.perf SITE=real WITH_NGINX=1 bash bench/crawl_vs_wget.sh   # one run under perf record (cpu-clock, call graphs), nothing else
#   PERF_ARGS="--call-graph dwarf -F 2000" PERF_OUT=... # the same with call graphs through code built without frame pointers
#
# SITE=real (with WITH_NGINX=1) serves bench/generate_site.py's pages instead
# of crawl_site_server's: 2,000 pages (PAGES) of 20-300 KB with about 100
# links each, Chinese and English text and code, every fourth page in GBK
# (nginx labels its folder charset=gbk): the bytes of a documentation site,
# where the default site's pages are 5 KB with a dozen links. SITE=chinese:
# 100,000 pages (PAGES) of about 1,500 Chinese characters in a tree of ten
# children a page.
#
# WITH_NGINX=1 copies the generated site into static files, each with its own
# modification time, and serves them with nginx (keep-alive, one worker);
# the push interface stays crawl_site_server's, and the site's requests and
# connections are counted from nginx's access log. No delay in that mode.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QC_BUILD_DIR:-build-bench}
runs=${RUNS:-3}
delays=${DELAYS:-"0 10"}
parallel=${PARALLEL:-}   # requests to the site at a time; empty: the setting's default
pushes=${PUSHES:-}       # pushes at a time; empty: the setting's default
site_kind=${SITE:-}
case $site_kind in
  "") pages=${PAGES:-2000} ;;
  real) pages=${PAGES:-2000} ;;
  chinese) pages=${PAGES:-100000} ;;
  *) echo "SITE is real or chinese" >&2; exit 1 ;;
esac
[[ -z $site_kind || -n ${WITH_NGINX:-} ]] || { echo "SITE=$site_kind needs WITH_NGINX=1" >&2; exit 1; }
branching=${BRANCHING:-5}

source scripts/loopback_servers.sh
require_tools python3 wget wget2 hyperfine cmake curl  # python3 reads the figures
baseline=${BASELINE:-}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQC_BUILD_WINDOW=OFF -DQC_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target quillcast-cli crawl_site_server curl_floor -j2 >/dev/null
cli=$PWD/$build/quillcast-cli
server=$PWD/$build/bench/crawl_site_server
floor=$PWD/$build/bench/curl_floor

# One process serves the site and the push interface (bench/crawl_site_server.cpp).
mkdir -p "$work/run" "$work/wget"
# With a generated site of static files it serves only the push interface
# (and the counts): its own site then has one page.
start_servers "$work/ports" "$server" "$([[ -n $site_kind ]] && echo 1 || echo "$pages")" "$branching" "$work/ports"
base=http://127.0.0.1:$site_port
control=$base   # where requests are counted and reset, and the delay set

# site_stats: the servers' counts as JSON; with nginx the site's from its log.
site_stats() {
  local stats
  stats=$(curl -fsS "$control/__stats")
  if [[ -z ${WITH_NGINX:-} ]]; then
    echo "$stats"
    return
  fi
  python3 - "$stats" "$work/nginx/access.log" <<'PY'
import json, sys
s = json.loads(sys.argv[1])
lines = open(sys.argv[2]).read().split()
s["site"] = {"requests": len(lines), "connections": len(set(lines))}
print(json.dumps(s))
PY
}
reset_stats() {
  curl -fsS "$control/__reset" >/dev/null
  if [[ -n ${WITH_NGINX:-} ]]; then : >"$work/nginx/access.log"; fi
}

if [[ -n ${WITH_NGINX:-} ]]; then
  require_tools nginx
  mkdir -p "$work/www" "$work/nginx"
  chmod a+rx "$work"   # nginx's worker runs as another user
  if [[ -n $site_kind ]]; then
    python3 bench/generate_site.py "$site_kind" "$work/www" "$pages"
  else
    wget -q -r -l inf -nH -e robots=off -P "$work/www" "$base/"
    # nginx's ETag is mtime and size: equal-sized pages with one mtime would
    # look alike to wget2, which then takes them as known.
    # One process for every file (a touch each took minutes for 100,000 pages).
    python3 - "$work/www" <<'PY'
import os, sys, time
stamp = int(time.time())
for root, _, files in os.walk(sys.argv[1]):
    for name in files:
        stamp -= 1
        os.utime(os.path.join(root, name), (stamp, stamp))
PY
  fi
  nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  log_format counts '\$connection';
  access_log $work/nginx/access.log counts;
  keepalive_requests 1000000;
  types { text/html html; }
  default_type text/html;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  server {
    listen 127.0.0.1:$nginx_port; root $work/www; index index.html; charset utf-8;
    location /gbk/ { charset gbk; }
  }
}
CONF
  : >"$work/nginx/access.log"
  nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" -e "$work/nginx/error.log" </dev/null >/dev/null 2>&1 &
  nginx_pid=$!
  trap 'kill $nginx_pid 2>/dev/null; wait $nginx_pid 2>/dev/null; cleanup' EXIT
  base=http://127.0.0.1:$nginx_port
  for _ in $(seq 50); do curl -fsS -o /dev/null "$base/" 2>/dev/null && break; sleep 0.1; done
  : >"$work/nginx/access.log"
  delays=0
fi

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

# qc_command CLI: the command line of one quillcast-cli build.
qc_command() {
  echo "$1 --dir $work/run --site $base/ --token t --depth 5 --quota $quota --no-filter-indexed $parallel_arg"
}
cli_cmd=$(qc_command "$cli")

# The floor: the site's pages from nginx's copy, the home page first (it is
# not pushed), fetched and pushed by curl_floor at the same widths.
floor_cmd=
if [[ -n ${FLOOR:-} ]]; then
  [[ -n ${WITH_NGINX:-} ]] || { echo "FLOOR=1 needs WITH_NGINX=1 (the pages are listed from its copy)" >&2; exit 1; }
  { echo /; (cd "$work/www" && find . -type f ! -path ./index.html | sed 's|^\.||' | sort); } >"$work/paths"
  floor_cmd="$floor $base $work/paths http://127.0.0.1:$push_port/urls?site=127.0.0.1 ${parallel:-6} ${pushes:-6}"
fi

if [[ -n ${PERF_OUT:-} ]]; then
  require_tools perf
  rm -f "$work"/run/*推送成功日志.txt
  perf record -q -e cpu-clock ${PERF_ARGS:--g} -o "$PERF_OUT" $cli_cmd | tail -4
  site_stats
  exit 0
fi

if [[ -n ${RSS:-} ]]; then
  echo "== $pages pages, one run: peak RSS"
  for build in "$cli" $baseline; do
    rm -f "$work"/run/*推送成功日志.txt
    /usr/bin/time -f "$build: %e s wall, %U s user, %S s sys, peak RSS %M kB" $(qc_command "$build") | tail -4
  done
  site_stats
  # wget2 on the same site, once: its time and memory beside ours.
  rm -rf "$work/wget"
  /usr/bin/time -o "$work/wget2-time" -f "wget2 --spider: %e s wall, %U s user, %S s sys, peak RSS %M kB" \
    wget2 --spider -r -l 5 -e robots=off -P "$work/wget" "$base/" 2>&1 |
    grep -oE "(URL:|HTTP response 200 OK \[)[[:space:]]*http[^] ]*" | grep -oE "http[^] ]*" | sort -u | wc -l >"$work/wget2-found"
  echo "$(cat "$work/wget2-time"); $(cat "$work/wget2-found") of $pages pages found"
  [[ -n $floor_cmd ]] && /usr/bin/time -f "libcurl floor: %e s wall, %U s user, %S s sys, peak RSS %M kB" $floor_cmd
  exit 0
fi
wget_cmd="wget --spider -r -l 5 -nv -e robots=off -P $work/wget $base/"
wget2_cmd="wget2 --spider -r -l 5 -e robots=off -P $work/wget $base/"

# check_quillcast NAME CLI: one run; what it pushed, its requests, and its
# CPU per request.
check_quillcast() {
  rm -f "$work"/run/*推送成功日志.txt
  reset_stats
  local out
  out=$( { /usr/bin/time -f "%U %S" -o "$work/cpu" $(qc_command "$2") | tail -4; } )
  echo "$out"
  local stats pushed
  stats=$(site_stats)
  pushed=$(grep -c '' "$work"/run/*推送成功日志.txt || true)
  pushed=$((pushed - 1))   # the file starts with a line break
  python3 - "$1" "$stats" "$pushed" "$(cat "$work/cpu")" "$work/requests-$1" <<'PY'
import json, sys
name, s, pushed, cpu = sys.argv[1], json.loads(sys.argv[2]), int(sys.argv[3]), sys.argv[4].split()
site, push = s["site"], s["push"]
requests = site["requests"] + push["requests"]
open(sys.argv[5], "w").write(str(requests))
print(f"{name}: {pushed} URLs pushed; site requests {site['requests']}, pushes {push['requests']}; "
      f"{requests / max(pushed, 1):.3f} requests per pushed URL; "
      f"connections: site {site['connections']}, push interface {push['connections']}")
print(f"{name}: CPU {float(cpu[0]) + float(cpu[1]):.2f} s (user {cpu[0]}, sys {cpu[1]}), "
      f"{(float(cpu[0]) + float(cpu[1])) / max(requests, 1) * 1e6:.0f} us per request")
PY
}

# check_wget NAME COMMAND: one run; the distinct pages it found.
check_wget() {
  reset_stats
  rm -rf "$work/wget"
  local found stats
  found=$($2 2>&1 | grep -oE "(URL:|HTTP response 200 OK \[)[[:space:]]*http[^] ]*" | grep -oE "http[^] ]*" | sort -u | wc -l)
  stats=$(site_stats)
  python3 - "$1" "$stats" "$found" "$pages" <<'PY'
import json, sys
name, s, found, pages = sys.argv[1], json.loads(sys.argv[2])["site"], int(sys.argv[3]), int(sys.argv[4])
print(f"{name}: {found} of {pages} pages found; {s['requests']} requests, {s['connections']} connections"
      + ("" if found >= pages else "  <-- NOT EVERY PAGE"))
PY
}

for delay in $delays; do
  curl -fsS "$control/__delay?ms=$delay" >/dev/null
  echo "== site and push interface answering after ${delay} ms"
  check_quillcast quillcast-cli "$cli"
  [[ -n $baseline ]] && check_quillcast baseline "$baseline"
  check_wget "wget --spider" "$wget_cmd"
  check_wget "wget2 --spider" "$wget2_cmd"
  [[ -n $floor_cmd ]] && $floor_cmd
  commands=(-n quillcast-cli "$cli_cmd")
  [[ -n $baseline ]] && commands+=(-n baseline "$(qc_command "$baseline")")
  if [[ -n ${DRY_RUN:-} ]]; then
    # The crawl alone, as wget2 does it: site requests only, no pushes.
    commands+=(-n "dry run" "$cli_cmd --dry-run")
    [[ -n $baseline ]] && commands+=(-n "baseline dry run" "$(qc_command "$baseline") --dry-run")
  fi
  [[ -n $floor_cmd ]] && commands+=(-n "libcurl floor" "$floor_cmd")
  commands+=(-n "wget --spider" "$wget_cmd" -n "wget2 --spider" "$wget2_cmd")
  hyperfine --runs "$runs" --style basic --export-json "$work/times.json" \
    --prepare "rm -f $work/run/*推送成功日志.txt; rm -rf $work/wget" "${commands[@]}"
  python3 - "$work/times.json" "$delay" "$work" "$pages" <<'PY'
import json, os, sys
results = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
w, w2 = results["wget --spider"]["mean"], results["wget2 --spider"]["mean"]
pages = int(sys.argv[4])
for name in ("quillcast-cli", "baseline", "dry run", "baseline dry run", "libcurl floor"):
    if name in results:
        q = results[name]["mean"]
        # A dry run makes one request per page and pushes nothing; the
        # floor fetches every page and pushes all but the first.
        if name.endswith("dry run"):
            requests = pages
        elif name == "libcurl floor":
            requests = 2 * pages - 1
        else:
            requests = int(open(os.path.join(sys.argv[3], "requests-" + name)).read())
        cpu = results[name]["user"] + results[name]["system"]
        print(f"-- {sys.argv[2]} ms per reply: {name} {q:.3f} s; wget {w:.3f} s, ratio {q / w:.2f}; "
              f"wget2 {w2:.3f} s, ratio {q / w2:.2f}; CPU {cpu * 1e6 / requests:.0f} us per request (mean of the runs)")
PY
done
