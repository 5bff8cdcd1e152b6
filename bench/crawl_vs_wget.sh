#!/usr/bin/env bash
# Crawls the same generated site (2,000 pages in a tree five levels deep,
# the site of bench_engine_task) with quillcast-cli at depth 5 and with
# `wget --spider -r -l 5`, both against one loopback server, timed with
# hyperfine; twice: the plain loopback site, then the same site with a
# server that waits 10 ms before every reply (site and push interface), as
# a near network would. quillcast-cli also checks every URL and pushes it
# to a second loopback server that answers like the push interface. The
# servers count requests and connections (distinct client ports).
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

for tool in python3 wget hyperfine cmake curl; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQC_BUILD_WINDOW=OFF >/dev/null
cmake --build "$build" --target quillcast-cli -j2 >/dev/null
cli=$PWD/$build/quillcast-cli

work=$(mktemp -d)
server_pid=
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The site: "/" and /p1.html ... /p<PAGES-1>.html; page i links to the
# home page, its parent and its children i*5+1 .. i*5+5 (BRANCHING).
mkdir -p "$work/site" "$work/run" "$work/wget"
python3 - "$work/site" "$pages" "$branching" <<'PY'
import sys
root, pages, branching = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def path(i):
    return "/" if i == 0 else f"/p{i}.html"
for i in range(pages):
    body = [f"<html><head><title>Page {i}</title></head><body>", '<a href="/">首页</a>']
    if i > 0:
        body.append(f'<a href="{path((i - 1) // branching)}">上一级</a>')
    for c in range(i * branching + 1, min(i * branching + branching, pages - 1) + 1):
        body.append(f"<p>第{c}篇 some text about the article</p>")
        body.append(f'<a href="{path(c)}">article {c}</a>')
    body.append("</body></html>")
    name = "index.html" if i == 0 else f"p{i}.html"
    with open(f"{root}/{name}", "w", encoding="utf-8") as f:
        f.write("\n".join(body) + "\n")
PY

# Two servers in one process: the site (static files, keep-alive) and the
# push interface (POST /urls). GET /__delay?ms=N sets the wait before every
# reply of both; GET /__reset and /__stats (on either) reset and read the
# counts. Control requests are not counted.
python3 - "$work/site" "$work/ports" <<'PY' &
import http.server, json, socketserver, sys, threading, time
from urllib.parse import urlparse, parse_qs
root, port_file = sys.argv[1], sys.argv[2]
lock = threading.Lock()
state = {"delay": 0.0}
stats = {}
def reset():
    for name in ("site", "push"):
        stats[name] = {"requests": 0, "connections": set()}
reset()
def control(handler):
    url = urlparse(handler.path)
    if not url.path.startswith("/__"):
        return False
    with lock:
        if url.path == "/__delay":
            state["delay"] = float(parse_qs(url.query)["ms"][0]) / 1000
        elif url.path == "/__reset":
            reset()
        body = json.dumps({k: {"requests": v["requests"], "connections": len(v["connections"])}
                           for k, v in stats.items()}).encode()
    handler.send_response(200)
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    handler.wfile.write(body)
    return True
def count(handler, name):
    with lock:
        stats[name]["requests"] += 1
        stats[name]["connections"].add(handler.client_address)
        delay = state["delay"]
    if delay:
        time.sleep(delay)
class Site(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    def __init__(self, *a, **k):
        super().__init__(*a, directory=root, **k)
    def guess_type(self, path):
        t = super().guess_type(path)
        return t + "; charset=utf-8" if t == "text/html" else t
    def log_message(self, *a):
        pass
    def do_GET(self):
        if control(self):
            return
        count(self, "site")
        super().do_GET()
    def do_HEAD(self):
        count(self, "site")
        super().do_HEAD()
class Push(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    remain = 1000000
    def log_message(self, *a):
        pass
    def do_GET(self):
        if not control(self):
            self.send_error(404)
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        count(self, "push")
        with lock:
            Push.remain -= 1
            remain = Push.remain
        body = json.dumps({"remain": remain, "success": 1}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    request_queue_size = 128
site = Server(("127.0.0.1", 0), Site)
push = Server(("127.0.0.1", 0), Push)
threading.Thread(target=push.serve_forever, daemon=True).start()
with open(port_file + ".tmp", "w") as f:
    f.write(f"{site.server_address[1]} {push.server_address[1]}\n")
import os
os.rename(port_file + ".tmp", port_file)
site.serve_forever()
PY
server_pid=$!
for _ in $(seq 50); do [[ -s $work/ports ]] && break; sleep 0.1; done
read -r site_port push_port <"$work/ports"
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
