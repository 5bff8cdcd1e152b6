#!/usr/bin/env bash
# Renders the main window offscreen into DIR (default: screenshots/): one
# PNG per tab page for each locale and scale a user may have (LOCALE-scaleS/,
# on a 1920x1080 screen; SCREEN=WxH for another), then the settings page
# once per colour preset (preset-N/). The window runs on a fresh run
# directory holding the default settings file, so it shows default settings
# and the start-up lines. QUILLCAST=path uses that program instead of
# building build/quillcast.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-screenshots}
program=${QUILLCAST:-build/quillcast}
[[ -n ${QUILLCAST:-} ]] || bash scripts/build.sh
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
printf '[Api]\r\nSite=\r\nToken=\r\nremain=\r\n[filter]\r\nregular=href+%%2A%%3D+%%2A%%5B%%27%%22%%5D%%2A%%28%%5CS%%2B%%29%%5B%%22%%27%%5D\r\nContent_type=javascript%%2Cimage%%2Ccss%%2Cfont%%2Cwoff%%2Cxml%%2Cjson\r\nIncluded=True\r\n' \
  > "$run/Bd_Config.ini"
# The offscreen platform's screen: its "configfile" option reads the screens
# from a JSON file.
screen=${SCREEN:-1920x1080}
printf '{"screens":[{"name":"screen","x":0,"y":0,"width":%s,"height":%s,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]}\n' \
  "${screen%x*}" "${screen#*x}" > "$run/screen.json"
export QT_QPA_PLATFORM="offscreen:configfile=$run/screen.json"
quiet() { grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR >&2; }
for locale in zh_CN C; do
  for scale in 1 1.25 1.5 2; do
    LANG=$locale.UTF-8 LC_ALL=$locale.UTF-8 QT_SCALE_FACTOR=$scale \
      "$program" --dir "$run" --screenshots "$out/$locale-scale$scale" 2> >(quiet)
  done
done
for preset in 1 2 3 4 5; do
  LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 "$program" --dir "$run" --skin-preset "$preset" --screenshots "$out/preset-$preset" \
    2> >(quiet) | head -1
  rm -f "$out/preset-$preset"/quillcast-[23]-*.png
done
