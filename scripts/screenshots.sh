#!/usr/bin/env bash
# Renders the main window offscreen into DIR (default: screenshots/): one
# PNG per tab page, then the settings page once per colour preset
# (preset-N/). The window runs on a fresh run directory holding the default
# settings file, so it shows default settings and the start-up lines.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-screenshots}
bash scripts/build.sh
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
printf '[Api]\r\nSite=\r\nToken=\r\nremain=\r\n[filter]\r\nregular=href+%%2A%%3D+%%2A%%5B%%27%%22%%5D%%2A%%28%%5CS%%2B%%29%%5B%%22%%27%%5D\r\nContent_type=javascript%%2Cimage%%2Ccss%%2Cfont%%2Cwoff%%2Cxml%%2Cjson\r\nIncluded=True\r\n' \
  > "$run/Bd_Config.ini"
quiet() { grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR >&2; }
QT_QPA_PLATFORM=offscreen build/quillcast --dir "$run" --screenshots "$out" 2> >(quiet)
for preset in 1 2 3 4 5; do
  QT_QPA_PLATFORM=offscreen build/quillcast --dir "$run" --skin-preset "$preset" --screenshots "$out/preset-$preset" \
    2> >(quiet) | head -1
  rm -f "$out/preset-$preset"/quillcast-[23]-*.png
done
