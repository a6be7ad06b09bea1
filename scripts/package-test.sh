#!/usr/bin/env bash
# Builds the Debian package from build/, installs it with dpkg, uses it as a user would
# (no display), then removes it and checks that nothing of it is left.
# It changes the system, so it runs only as root with CI=true (a throw-away machine) or
# with TESSALY_PACKAGE_TEST=1; otherwise it says so and does nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ] || { [ "${CI:-}" != true ] && [ "${TESSALY_PACKAGE_TEST:-}" != 1 ]; }; then
  echo "package test skipped: it installs the package system-wide; run as root with CI=true or TESSALY_PACKAGE_TEST=1"
  exit 0
fi
if dpkg-query -W -f='${Status}' tessaly 2>/dev/null | grep -q "install ok installed"; then
  echo "package test: tessaly is installed already; remove it first (dpkg -r tessaly)" >&2
  exit 1
fi

work=$(mktemp -d)
installed=false
cleanup() {
  if $installed; then dpkg -r tessaly >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }
step() { echo "package test: $*"; }

step "building the package"
rm -rf build/packages
cpack --config build/CPackConfig.cmake -G DEB >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
version=$(sed -nE 's/^project\(Tessaly VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
deb=build/packages/tessaly_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $deb"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in "libreoffice-calc | libreoffice-calc-nogui" "ure" "libqt6widgets6"; do
  [[ ", $depends," == *", $needed"[\ ,\(]* ]] || fail "Depends lacks $needed: $depends"
done

step "lintian"
# No error, and none of the findings a package of ours has had (copyright file, changelog,
# maintainer's address, the library search path, which the package's own override
# explains and lintian must take).
lintian --tag-display-limit 0 --show-overrides "$deb" >"$work/lintian.log" 2>&1 || true
if grep -q '^E: ' "$work/lintian.log"; then cat "$work/lintian.log"; fail "lintian finds errors"; fi
for tag in no-copyright-file no-changelog malformed-contact bogus-mail-host \
  custom-library-search-path; do
  if grep -qE "^[EW]: tessaly: $tag" "$work/lintian.log"; then
    cat "$work/lintian.log"
    fail "lintian: $tag"
  fi
done
grep -q '^O: tessaly: custom-library-search-path' "$work/lintian.log" ||
  { cat "$work/lintian.log"; fail "lintian does not take the package's override"; }

step "installing $deb"
dpkg -i "$deb" || fail "dpkg -i failed"
installed=true
mapfile -t files < <(dpkg -L tessaly | while read -r f; do [ -f "$f" ] && echo "$f"; done)

# A user's session without a display, with a home of its own.
home=$work/home
mkdir -p "$home" "$work/out"
as_user() { env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"; }

step "tessaly --version without a display"
[ "$(as_user tessaly --version)" = "tessaly $version" ] || fail "--version says '$(as_user tessaly --version)'"
as_user tessaly --bogus >/dev/null 2>&1 && fail "an unknown option was accepted"

step "converting the installed samples"
as_user tessaly convert --quiet --out "$work/out" /usr/share/tessaly/Samples || fail "convert failed"
samples=$(find /usr/share/tessaly/Samples -name '*.ods' | wc -l)
results=$(find "$work/out" -name '*.html' -size +0 | wc -l)
[ "$samples" -gt 0 ] && [ "$results" -eq "$samples" ] || fail "$results results for $samples samples"

step "the installed service converts a sample; its user units are there, not enabled"
# Not through as_user: a function run in the background is a shell of its own, and the
# signal below must reach the service itself.
env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 \
  tessaly serve --jobs 1 --socket "$work/service.sock" >"$work/service.log" 2>&1 &
service=$!
for _ in $(seq 1 300); do [ -S "$work/service.sock" ] && break; sleep 0.1; done
answer=$(curl -sf --max-time 120 --unix-socket "$work/service.sock" \
  --data-binary @/usr/share/tessaly/Samples/price-list.ods 'http://localhost/convert?name=price-list.ods' |
  grep -c '<table' || true)
kill -TERM "$service"
wait "$service" || fail "the service did not end in order: $(cat "$work/service.log")"
[ "$answer" -ge 1 ] || fail "the service gave no page: $(cat "$work/service.log")"
for unit in tessaly.socket tessaly.service; do
  [ -f "/usr/lib/systemd/user/$unit" ] || fail "no user unit $unit"
  [ ! -e "/etc/systemd/user/sockets.target.wants/$unit" ] || fail "$unit is enabled"
done
verified=$(systemd-analyze verify --man=no /usr/lib/systemd/user/tessaly.socket \
  /usr/lib/systemd/user/tessaly.service 2>&1) || fail "the user units do not verify: $verified"

step "the window's first start copies the samples into the user's folder"
# The office cannot start here, so the window waits at its question until it is ended;
# the copy is made before that.
copy=$home/.local/share/Tessaly/Samples
as_user TESSALY_OFFICE=/bin/false xvfb-run -a timeout -k 5 15 tessaly >"$work/window.log" 2>&1 || true
copies=$(find "$copy" -name '*.ods' 2>/dev/null | wc -l)
[ "$copies" -eq "$samples" ] || { cat "$work/window.log"; fail "$copies samples copied into $copy"; }

step "validating the desktop entry, the metainfo and the manual page"
id=io.github.tessaly.Tessaly
desktop-file-validate "/usr/share/applications/$id.desktop" || fail "desktop entry"
appstreamcli validate --no-net "/usr/share/metainfo/$id.metainfo.xml" || fail "metainfo"
[ -f "/usr/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no icon"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l /usr/share/man/man1/tessaly.1.gz 2>&1 >/dev/null) ||
  fail "man -l failed"
[ -z "$warnings" ] || fail "man: $warnings"
[ "$(man -w tessaly)" = /usr/share/man/man1/tessaly.1.gz ] || fail "man does not find tessaly(1)"

step "removing the package"
dpkg -r tessaly || fail "dpkg -r failed"
installed=false
left=()
for f in "${files[@]}"; do [ -e "$f" ] && left+=("$f"); done
[ ${#left[@]} -eq 0 ] || fail "left after removal: ${left[*]}"
[ ! -e /usr/share/tessaly ] || fail "/usr/share/tessaly is left"
step "passed"
