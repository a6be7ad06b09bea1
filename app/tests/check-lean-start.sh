#!/usr/bin/env bash
# The program maps only what the command asked for uses: no window libraries (Qt Widgets
# and Gui, X, GL, fonts), no office runtime (UNO) and no TLS for --version, the command
# line's answers and a file sent to a running service. The dynamic loader's own record
# (LD_DEBUG=files) names every library mapped, those loaded with dlopen too. The window's
# usage error and the service's offices must show the libraries that the others must not,
# so that a check that finds nothing cannot pass by looking in the wrong place.
# Usage: check-lean-start.sh PROGRAM SAMPLE.ods
set -uo pipefail
program=$1
sample=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-lean-start.XXXXXX")
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill -TERM "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
status=0

window='libQt6(Widgets|Gui)|libX11|libxcb|libGL|libEGL|libfontconfig|libfreetype'
uno='libuno_|libreglo|libunoidl'
tls='libgnutls|libssl|libcrypto|libcurl|libkrb5|libgssapi'

# The libraries the command's process mapped, one name a line.
mapped() {
  local record=$work/loader.$1
  shift
  LD_DEBUG=files LD_DEBUG_OUTPUT=$record "$@" >"$work/output" 2>&1
  cat "$record".* | sed -nE 's|.*file=([^ ]*/)?([^ /]+)[ ]+\[0\];[ ]+generating link map.*|\2|p' | sort -u
  rm -f "$record".*
}

# check NAME FORBIDDEN-PATTERN COMMAND...: the command maps nothing the pattern matches.
check() {
  local name=$1 forbidden=$2 found
  shift 2
  found=$(mapped "$name" "$@" | grep -E "$forbidden")
  if [ -n "$found" ]; then
    echo "FAIL $name maps: $(echo $found)"
    status=1
  else
    echo "ok   $name"
  fi
}

# needs NAME WANTED-PATTERN COMMAND...: the command maps what the pattern matches.
needs() {
  local name=$1 wanted=$2
  shift 2
  if mapped "$name" "$@" | grep -qE "$wanted"; then
    echo "ok   $name"
  else
    echo "FAIL $name maps nothing of $wanted (is the loader's record read right?)"
    status=1
  fi
}

check "--version" "$window|$uno|$tls|libQt6Core" "$program" --version
check "--help" "$window|$uno|$tls|libQt6Core" "$program" --help
check "convert --help" "$window|$uno|$tls" "$program" convert --help
# The service's HTTP library brings its own TLS; the office runtime comes with the offices.
check "serve --help" "$window|$uno" "$program" serve --help
needs "window's usage error" "libQt6Widgets" env -u DISPLAY -u WAYLAND_DISPLAY "$program" --bogus

# A running service with its office, and a file sent to it.
export TESSALY_OFFICE_PROFILES=$work/profiles
socket=$work/service.sock
TMPDIR=$work "$program" serve --socket "$socket" --jobs 1 >"$work/service.log" 2>&1 &
server_pid=$!
for ((tries = 0; tries < 1200; tries++)); do
  curl -s --max-time 5 --unix-socket "$socket" http://localhost/health 2>/dev/null |
    grep -q '"offices_up":1' && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -qE '/libuno_cppu' "/proc/$server_pid/maps" 2>/dev/null; then
  echo "FAIL the service's office is not up over UNO; its log:"
  cat "$work/service.log"
  exit 1
fi
echo "ok   the service drives its office over UNO"
mkdir -p "$work/out"
check "convert --server" "$window|$uno|$tls" \
  "$program" convert --quiet --server="$socket" --out "$work/out" "$sample"
if [ ! -s "$work/out/$(basename "${sample%.*}").html" ]; then
  echo "FAIL convert --server wrote no page; it said: $(cat "$work/output")"
  status=1
fi
exit $status
