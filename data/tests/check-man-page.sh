#!/usr/bin/env bash
# The manual page names every option the program's --help, "convert --help" and "serve --help"
# name, and
# man renders it without a warning.
# Usage: check-man-page.sh PROGRAM PAGE
set -euo pipefail
program=$1 page=$2
status=0
options=$({ "$program" --help; "$program" convert --help; "$program" serve --help; } |
  sed -nE 's/^  (-[A-Za-z?], )?(--[A-Za-z0-9-]+).*/\2/p' | sort -u)
[ -n "$options" ] || { echo "no options found in the help"; exit 1; }
for option in $options; do
  if ! grep -qF -- "\\fB${option//-/\\-}" "$page"; then
    echo "the manual page lacks $option"
    status=1
  fi
done
version=$("$program" --version)
grep -qF "\"$version\"" "$page" || { echo "the manual page is not of $version"; status=1; }
# Every exit status the convert command's help names has its entry under EXIT STATUS.
statuses=$("$program" convert --help | sed -n '/^Exit status:/,/^$/p' | tr '\n' ' ' |
  grep -oE '(^|[ (,])[0-9]+( \+ N)? (when|for)' | grep -oE '[0-9]+( \+ N)?' | tr ' ' '_')
[ -n "$statuses" ] || { echo "the help names no exit status"; status=1; }
section=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$page" 2>/dev/null | sed -n '/^EXIT STATUS/,/^[A-Z]/p')
for code in $statuses; do
  code=${code//_/ }
  grep -qE "^ {7}${code//+/\\+}( |$)" <<<"$section" || { echo "EXIT STATUS lacks $code"; status=1; }
done
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || echo "man failed")
if [ -n "$warnings" ]; then
  echo "man: $warnings"
  status=1
fi
exit $status
