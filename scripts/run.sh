#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window program; without a
# display (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM) the console
# program instead, built alone. Arguments are passed to the program, which
# runs in the caller's directory (relative paths in them mean what they say).
# Without a display and without arguments it prints the console program's
# usage.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" || -n "${QT_QPA_PLATFORM:-}" ]]; then
  bash "$root/scripts/build.sh"
  exec "$root/build/quillcast" "$@"
fi

# Only the program's own output on stdout: the set-up says what it does on
# stderr, and the build's lines go to a log shown when it fails.
bash "$root/scripts/install-deps.sh" console
mkdir -p "$root/build"
log=$root/build/build-cli.log
[[ -x $root/build/quillcast-cli ]] ||
  echo "run.sh: building build/quillcast-cli (a few minutes the first time)" >&2
if ! bash "$root/scripts/build.sh" cli >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "run.sh: the build failed; the whole log: $log" >&2
  exit 1
fi
if [[ $# -eq 0 ]]; then
  "$root/build/quillcast-cli" --help
  cat <<'TEXT'

No display here, so this is the console program. Run it with options, e.g.
  mkdir -p ~/mysite
  bash scripts/run.sh --dir ~/mysite --site https://www.example.com/ --token-file ~/token --quota 100
(or build/quillcast-cli with the same options). On a desktop, where DISPLAY or
WAYLAND_DISPLAY is set, bash scripts/run.sh builds and starts the window instead.
TEXT
  exit 0
fi
exec "$root/build/quillcast-cli" "$@"
