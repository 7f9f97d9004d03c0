#!/usr/bin/env bash
# Every command and option that varniskii-cli --help names is in the man
# page's source and in the bash completion, and every option the man page
# names is one the program takes: neither can drift from the program
# unnoticed. With scdoc at hand the page must also render.
# Usage: help_matches_man_page_test.sh CLI MAN_SOURCE BASH_COMPLETION
set -euo pipefail
cli=$1 page=$2 completion=$3
help=$("$cli" --help)

# Options: -x or --long-name, not inside a word (UTF-8, --jobs=2's value).
options_in() {
  grep -oE -- '(^|[^A-Za-z0-9-])--?[A-Za-z][A-Za-z-]*' | grep -oE -- '--?[A-Za-z][A-Za-z-]*$' |
    grep -vE -- '^-[A-Za-z][A-Za-z]' | sort -u
}
help_options=$(options_in <<<"$help")
commands=$(sed -n '/^Commands:/,/^$/p' <<<"$help" |
  grep -oE '^  (db [a-z]+|[a-z]+)' | sed 's/^  //' | sort -u)
[ -n "$help_options" ] && [ -n "$commands" ] || { echo "nothing read from --help"; exit 1; }

failed=0
missing() { echo "$1"; failed=1; }
for o in $help_options; do
  grep -qF -- "*$o*" "$page" || missing "man page lacks option $o"
  grep -qE -- "(^|[ '\"|(])$o([ '\"|)]|$)" "$completion" || missing "completion lacks option $o"
done
while read -r c; do
  grep -qF -- "*$c*" "$page" || missing "man page lacks command $c"
  for word in $c; do
    grep -qw -- "$word" "$completion" || missing "completion lacks command word $word"
  done
done <<<"$commands"
# Backwards: an option in the page's bold text that the program lacks.
for o in $(grep -oE -- '\*--?[A-Za-z][A-Za-z-]*\*' "$page" | tr -d '*' | sort -u); do
  grep -qxF -- "$o" <<<"$help_options" || missing "man page names $o, which --help lacks"
done
if command -v scdoc >/dev/null; then
  scdoc <"$page" >/dev/null || missing "scdoc cannot render $page"
fi
exit "$failed"
