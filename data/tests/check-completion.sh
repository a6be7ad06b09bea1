#!/usr/bin/env bash
# Completes "tessaly convert --", "tessaly convert --out " and the other values the way
# bash would.
# Usage: check-completion.sh COMPLETION_SCRIPT PROGRAM_FOLDER
set -uo pipefail
script=$1
export PATH="$2:$PATH"
source /usr/share/bash-completion/bash_completion || { echo "bash-completion is missing"; exit 1; }
source "$script"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && mkdir folder && touch sheet.ods notes.txt

complete_line() {
  COMP_LINE=$1
  COMP_POINT=${#COMP_LINE}
  read -r -a COMP_WORDS <<<"$COMP_LINE"
  [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _tessaly tessaly "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}

status=0
expect() {
  local got
  got=$(complete_line "$1")
  if [[ " $got" != *" $2 "* ]]; then
    echo "'$1' offers '$got', not '$2'"
    status=1
  fi
  if [[ -n ${3:-} && " $got" == *" $3 "* ]]; then
    echo "'$1' offers '$3'"
    status=1
  fi
}
# Nothing at all: a value the user names.
expect_nothing() {
  local got
  got=$(complete_line "$1")
  if [[ -n ${got// /} ]]; then
    echo "'$1' offers '$got', not nothing"
    status=1
  fi
}
expect "tessaly convert --" "--out"
expect "tessaly convert --" "--version"
expect "tessaly convert --out " "folder" "sheet.ods"
expect "tessaly convert --images " "files" "sheet.ods"
expect "tessaly convert --images " "skip" "folder"
expect "tessaly convert --images s" "skip" "files"
expect_nothing "tessaly convert --sheet "
expect "tessaly convert --re" "--recalc"
expect "tessaly convert --csv-separator " "semicolon" "sheet.ods"
expect_nothing "tessaly convert --csv-encoding "
expect "tessaly " "convert"
expect "tessaly " "serve"
expect "tessaly serve --" "--listen" "--out"
expect "tessaly serve --token-file " "sheet.ods"
expect "tessaly " "sheet.ods" "notes.txt"
expect "tessaly --" "--version" "--out"
exit $status
