#!/usr/bin/env bash
# Runs a window test program on a real X server with a window manager, as a
# user's desktop has one: Xvfb with one screen of WxH, openbox on it, then
# PROGRAM on the xcb platform. The window manager frames the window after
# it is shown, so the test sees the frame a user sees.
# usage: with_window_manager.sh WxH PROGRAM [ARGS...]
set -euo pipefail
screen=$1
shift
work=$(mktemp -d)
xvfb=""
wm=""
cleanup() {
  [[ -n $wm ]] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# Xvfb picks a free display number itself and writes it to fd 5.
Xvfb -displayfd 5 -screen 0 "${screen}x24" -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
  [[ -s $work/display ]] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.05
done
export DISPLAY=":$(head -1 "$work/display")"
# The window is shown only once openbox has taken the screen: a window
# mapped before that may stay unframed under load.
openbox --sm-disable --startup "touch $work/wm-ready" >"$work/openbox.log" 2>&1 &
wm=$!
for _ in $(seq 400); do
  [[ -e $work/wm-ready ]] && break
  kill -0 "$wm" 2>/dev/null || { cat "$work/openbox.log" >&2; exit 1; }
  sleep 0.05
done
[[ -e $work/wm-ready ]] || { echo "openbox did not start within 20 s" >&2; cat "$work/openbox.log" >&2; exit 1; }
export QT_QPA_PLATFORM=xcb QC_TEST_WINDOW_MANAGER=1
# libxkbcommon-x11 hands strndup names that are not zero-terminated (legal
# for strndup); AddressSanitizer's strict string checks read past them. The
# fault would be in the X libraries, not in the program under test.
if [[ -n ${ASAN_OPTIONS:-} ]]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$0")/x_libraries.supp"
unset QC_TEST_SCREEN
"$@"
