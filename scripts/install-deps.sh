#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing: of
# the groups named (console, window, tests, package), or of all of them.
# Its output goes to stderr, so that a program run after it owns stdout.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
groups=("$@")
for group in "${groups[@]}"; do
  grep -qx "\[$group\]" "$here/packages.txt" || { echo "install-deps.sh: no group [$group] in packages.txt" >&2; exit 2; }
done
missing=()
wanted=true
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  if [[ $pkg == \[*\] ]]; then
    group=${pkg:1:-1}
    wanted=$([[ ${#groups[@]} -eq 0 || " ${groups[*]} " == *" $group "* ]] && echo true || echo false)
    continue
  fi
  $wanted || continue
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done < "$here/packages.txt"
[[ ${#missing[@]} -eq 0 ]] && exit 0
sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
echo "installing: ${missing[*]}" >&2
$sudo apt-get update -qq >&2
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
