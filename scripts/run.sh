#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window program. Arguments
# are passed to it. Without a display it says so and ends with status 2.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "run.sh: no display (DISPLAY/WAYLAND_DISPLAY unset): use the console front end build/quillcast-cli (built by scripts/build.sh; README section \"Console front end\")." >&2
  exit 2
fi
bash scripts/build.sh
exec build/quillcast "$@"
