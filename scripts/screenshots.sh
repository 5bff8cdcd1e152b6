#!/usr/bin/env bash
# Renders the main window offscreen, one PNG per tab page, into DIR
# (default: screenshots/). The window runs on a fresh run directory, so it
# shows the first start: default settings and the start-up lines.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-screenshots}
bash scripts/build.sh
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
QT_QPA_PLATFORM=offscreen build/quillcast --dir "$run" --screenshots "$out" 2> >(grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR >&2)
