#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and checks it as a user
# would meet it: lintian finds no error and no warning, and the packaged
# console program runs (its --help) from the unpacked package.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/package.sh
deb=$(ls -t build-pkg/quillcast_*_amd64.deb | head -n 1)
# Root is how CI runs; lintian only advises against it.
status=0
lintian --fail-on error,warning "$deb" >build-pkg/lintian.txt 2>&1 || status=$?
grep -v '^running with root privileges' build-pkg/lintian.txt || true
if [[ $status -ne 0 ]]; then
  echo "lintian: $deb has errors or warnings (exit status $status)" >&2
  exit 1
fi
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
"$unpacked/usr/bin/quillcast-cli" --help >"$unpacked/help.txt"
grep -q -- '--depth' "$unpacked/help.txt" || {
  echo "the packaged quillcast-cli --help does not list its options" >&2
  exit 1
}
echo "package checked: $deb (lintian clean, quillcast-cli --help runs)"
