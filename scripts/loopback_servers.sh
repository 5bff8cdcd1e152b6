# Sourced by the whole-run scripts (bench/crawl_vs_wget.sh,
# scripts/compare_parallel.sh): a scratch directory `work`, removed on exit,
# and one server process for the site and the push interface, killed on exit.

# require_tools TOOL...: ends the script when one is missing.
require_tools() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
  done
}

work=$(mktemp -d)
server_pid=
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# start_servers PORTS_FILE COMMAND...: runs COMMAND in the background; once
# it has written "SITE_PORT PUSH_PORT" to PORTS_FILE, sets site_port and
# push_port.
start_servers() {
  local ports=$1
  shift
  "$@" &
  server_pid=$!
  for _ in $(seq 50); do [[ -s $ports ]] && break; sleep 0.1; done
  read -r site_port push_port <"$ports"
}
