#!/usr/bin/env bash
# The desktop entry's StartupWMClass is the class the running window gives itself, so that
# the desktop matches the window to the entry and its icon. Runs the program under a
# private X server, with an office that cannot start (the window then waits at its
# question, which is a window of it too).
# Usage: check-window-class.sh DESKTOP_ENTRY PROGRAM
set -uo pipefail
entry=$1 program=$2
wanted=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ -n "$wanted" ] || { echo "the desktop entry names no StartupWMClass"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/.config XDG_CACHE_HOME=$work/.cache \
  XDG_DATA_HOME=$work/.local/share TESSALY_OFFICE=/bin/false
unset QT_QPA_PLATFORM
classes=$(timeout -k 5 120 xvfb-run -a bash -c '
  "$1" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 300); do
    for id in $(xdotool search --pid "$pid" 2>/dev/null); do
      xprop -id "$id" WM_CLASS 2>/dev/null | sed -n "s/^WM_CLASS(STRING) = //p"
    done | sort -u | grep . && break
    sleep 0.2
  done
  # Asked to end while at its question, the window may take its time: it is not under test.
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  true' bash "$program")
[ -n "$classes" ] || { echo "no window of $program appeared"; exit 1; }
# WM_CLASS is "instance", "class"; the desktop matches StartupWMClass against either.
if ! grep -qE "(^|, )\"$wanted\"(,|$)" <<<"$classes"; then
  echo "StartupWMClass=$wanted, but the window's WM_CLASS is: $classes"
  exit 1
fi
