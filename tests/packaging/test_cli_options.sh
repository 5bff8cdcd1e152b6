#!/usr/bin/env bash
# test_cli_options.sh CLI COMPLETION MANPAGE: the long options CLI --help
# names, those the completion offers for "--" and those the manual page
# describes are the same set. With the bash-completion package present the
# completion runs as it does in a shell; without it, on its own.
set -euo pipefail
cli=$1 completion=$2 manpage=$3

from_help=$("$cli" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
[[ -n $from_help ]] || { echo "no options in: $cli --help" >&2; exit 1; }

# What the completion offers for the last of WORDS on the line
# "quillcast-cli WORDS".
offers() {
  bash --norc --noprofile -c '
    [[ -r /usr/share/bash-completion/bash_completion ]] && source /usr/share/bash-completion/bash_completion
    source "$1"
    shift
    fn=$(complete -p quillcast-cli | sed -E "s/.* -F ([^ ]+) .*/\1/")
    COMP_WORDS=(quillcast-cli "$@")
    COMP_CWORD=$#
    COMP_LINE="quillcast-cli $*"
    COMP_POINT=${#COMP_LINE}
    "$fn" quillcast-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"
  ' offers "$completion" "$@"
}
# The run's options, and those of the commands (history has them all).
from_completion=$( (offers --; offers history --) | sort -u)

# The OPTIONS section (other sections quote other programs' options);
# roff writes a minus as "\-".
from_manpage=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$manpage" | sed 's/\\-/-/g' | grep -oE -- '--[a-z][a-z-]*' | sort -u)

status=0
compare() {
  local name=$1 theirs=$2
  local missing extra
  missing=$(comm -23 <(echo "$from_help") <(echo "$theirs"))
  extra=$(comm -13 <(echo "$from_help") <(echo "$theirs"))
  if [[ -n $missing ]]; then
    echo "$name lacks options of --help:" $missing >&2
    status=1
  fi
  if [[ -n $extra ]]; then
    echo "$name names options --help does not:" $extra >&2
    status=1
  fi
}
compare "the completion" "$from_completion"
compare "the manual page" "$from_manpage"

# A value option's word is completed as its value, not as another option.
depth_values=$(offers --depth '')
if grep -q -- '^--' <<<"$depth_values" || [[ -z $depth_values ]]; then
  echo "the completion offers for --depth: "$depth_values >&2
  status=1
fi
# A URL option's word is completed with a scheme, not with another option.
for option in --site --indexnow-key-location --indexnow-endpoint; do
  if ! grep -qx 'https://' <<<"$(offers "$option" '')"; then
    echo "the completion offers no scheme for $option" >&2
    status=1
  fi
done
# The commands are offered as the first word.
if [[ $(offers '' | grep -cE '^(sites|history)$') != 2 ]]; then
  echo "the completion does not offer the commands sites and history" >&2
  status=1
fi
exit $status
