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
sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "installing: ${missing[*]}" >&2
  $sudo apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
# The tests run the program in zh_CN.UTF-8 as a Chinese desktop does; a
# fresh machine has the locales package but not that locale generated.
if [[ ${#groups[@]} -eq 0 || " ${groups[*]} " == *" tests "* ]] && ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
  echo "generating the zh_CN.UTF-8 locale" >&2
  $sudo sed -i 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -qx 'zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen >&2
fi
